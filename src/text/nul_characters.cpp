/*
 * Removes NUL units from a text in place and reports how many there were, in how many runs, and
 * the line of the first one. It first finds the first all-zero unit, using memchr for byte text
 * and a unit-by-unit scan otherwise. If there is none, it returns an empty report and leaves the
 * bytes untouched. Otherwise it counts the line feeds before that unit to get the line number. It
 * then compacts everything from that unit onward: byte text a stretch at a time, wider units one
 * by one.
 */
#include "text/nul_characters.h"

#include <algorithm>
#include <cstring>

namespace qx::text {
namespace {

bool IsZero(const char* p, std::size_t unit) {
    for (std::size_t k = 0; k < unit; ++k) {
        if (p[k] != 0) return false;
    }
    return true;
}

// A line feed of either byte order: the unit holds 0A and zeros.
bool IsLineFeed(const char* p, std::size_t unit) {
    std::size_t feeds = 0, zeros = 0;
    for (std::size_t k = 0; k < unit; ++k) {
        feeds += p[k] == '\n';
        zeros += p[k] == 0;
    }
    // For unit 1 this reduces to the byte being '\n'. For unit 2, "0A 00" and "00 0A" both pass,
    // while "0A 0A" fails.
    return feeds == 1 && zeros == unit - 1;
}

}  // namespace

NulReport DropNulCharacters(std::string& bytes, std::size_t unit) {
    NulReport report;
    // A unit of 0 returns the empty report before the modulo below could divide by zero.
    if (unit == 0) return report;
    // Example: 7 bytes with unit 2 gives whole 6; the seventh byte is never examined and is kept
    // as the tail.
    const std::size_t whole = bytes.size() - bytes.size() % unit;
    // Most books have none: one pass of memchr finds that out for byte text.
    std::size_t first = 0;
    if (unit == 1) {
        const void* zero = std::memchr(bytes.data(), 0, bytes.size());
        if (!zero) return report;
        first = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data());
    } else {
        while (first < whole && !IsZero(bytes.data() + first, unit)) first += unit;
        if (first >= whole) return report;
    }
    if (unit == 1) {
        // Example: "a\nb\0" gives first 3 and one '\n' before it, so firstLine is 2.
        report.firstLine = static_cast<std::uint64_t>(std::count(bytes.data(), bytes.data() + first, '\n')) + 1;
    } else {
        report.firstLine = 1;
        for (std::size_t at = 0; at < first; at += unit) report.firstLine += IsLineFeed(bytes.data() + at, unit);
    }
    if (unit == 1) {
        // Zeros and the text between them, a stretch at a time.
        char* d = bytes.data();
        const std::size_t n = bytes.size();
        std::size_t write = first, at = first;
        // Each pass starts on a zero: first is one, and each memchr stops at the next one or at n.
        // So places rises once per run. Example: "a\0\0b\0c" gives count 3, places 2 and the
        // result "abc".
        while (at < n) {
            const std::size_t runStart = at;
            while (at < n && d[at] == 0) ++at;
            report.count += at - runStart;
            ++report.places;
            const void* zero = std::memchr(d + at, 0, n - at);
            const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - d) : n;
            std::memmove(d + write, d + at, end - at);
            write += end - at;
            at = end;
        }
        bytes.resize(write);
        return report;
    }
    std::size_t write = first;
    bool inRun = false;
    for (std::size_t at = first; at < whole; at += unit) {
        if (IsZero(bytes.data() + at, unit)) {
            ++report.count;
            if (!inRun) ++report.places;
            inRun = true;
            continue;
        }
        inRun = false;
        if (write != at) std::memmove(bytes.data() + write, bytes.data() + at, unit);
        write += unit;
    }
    // The tail, shorter than a unit, is moved to sit after the compacted units so that it survives
    // the resize.
    const std::size_t tail = bytes.size() - whole;
    if (tail > 0) std::memmove(bytes.data() + write, bytes.data() + whole, tail);
    bytes.resize(write + tail);
    return report;
}

}  // namespace qx::text
