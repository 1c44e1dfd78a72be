/*
 * Identifies a picture from its bytes. SniffPicture checks the JPEG, PNG, GIF and WebP signatures
 * in turn, and otherwise tests the start for an SVG document. It returns the media type, the
 * extension and, where the header shows it, the pixel size, with 0 meaning unknown. The readers
 * below return 0 past the end, so short files give no size instead of reading out of bounds.
 * WebpToPng decodes WebP with libwebp and rebuilds the pixels as a PNG with zlib.
 */
#include "epub/pictures.h"

#include <webp/decode.h>
#include <zlib.h>

#include <cstdint>
#include <regex>

namespace qx::epub {
namespace {

unsigned Byte(std::string_view s, std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }
unsigned Big16(std::string_view s, std::size_t i) { return Byte(s, i) << 8 | Byte(s, i + 1); }
std::uint32_t Big32(std::string_view s, std::size_t i) { return Big16(s, i) << 16 | Big16(s, i + 2); }
unsigned Little16(std::string_view s, std::size_t i) { return Byte(s, i) | Byte(s, i + 1) << 8; }
// The `n` bytes at `at`, fewer (or none) past the end.
std::string_view At(std::string_view s, std::size_t at, std::size_t n) { return at < s.size() ? s.substr(at, n) : std::string_view(); }

// A JPEG's size is in its first start-of-frame segment.
void JpegSize(std::string_view s, PictureKind& kind) {
    // The scan starts after the two-byte start-of-image marker. Any byte other than 0xFF where a
    // marker belongs ends the search with no size.
    std::size_t i = 2;
    while (i + 4 <= s.size()) {
        if (Byte(s, i) != 0xFF) return;
        const unsigned marker = Byte(s, i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next marker at 20.
        const unsigned length = Big16(s, i + 2);
        // C4, C8 and CC lie in the start-of-frame range but carry no frame header.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the length comes one precision byte, then the height at i+5 and the width at i+7,
        // so bytes up to i+8 must exist.
        if (frame && i + 9 <= s.size()) {
            kind.height = static_cast<int>(Big16(s, i + 5));
            kind.width = static_cast<int>(Big16(s, i + 7));
            return;
        }
        // A length below 2 cannot be valid, so the scan stops with no size.
        if (length < 2) return;
        i += 2 + length;
    }
}

// An SVG document: XML whose first element is <svg>, after an optional
// byte-order mark, declaration, comments and doctype.
bool LooksLikeSvg(std::string_view s, PictureKind& kind) {
    std::size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        if (s.substr(i, 4) == "<!--") {
            const auto end = s.find("-->", i + 4);
            if (end == std::string_view::npos) return false;
            i = end + 3;
        } else if (s.substr(i, 2) == "<?" || s.substr(i, 2) == "<!") {
            const auto end = s.find('>', i);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else {
            break;
        }
    }
    if (s.substr(i, 4) != "<svg" && s.substr(i, 8) != "<svg:svg") return false;
    const auto close = s.find('>', i);
    // Only the opening tag is searched, up to its '>', or 4096 bytes when there is none.
    const std::string tag(s.substr(i, close == std::string_view::npos ? 4096 : close - i));
    std::smatch m;
    // The third and fourth viewBox numbers are the size: viewBox="0 0 600 800" gives 600 by 800.
    static const std::regex viewBox(R"re(\sviewBox\s*=\s*["']\s*[-+\d.eE]+[\s,]+[-+\d.eE]+[\s,]+([\d.eE+]+)[\s,]+([\d.eE+]+))re");
    static const std::regex width(R"re(\swidth\s*=\s*["']\s*([\d.]+)\s*(px)?\s*["'])re");
    static const std::regex height(R"re(\sheight\s*=\s*["']\s*([\d.]+)\s*(px)?\s*["'])re");
    auto number = [](const std::string& text) {
        try {
            const double v = std::stod(text);
            // Values from 1 up to a million round to the nearest pixel, so "799.6" gives 800.
            // Anything else, or text that stod rejects, gives 0.
            return v >= 1 && v < 1e6 ? static_cast<int>(v + 0.5) : 0;
        } catch (...) {
            return 0;
        }
    };
    if (std::regex_search(tag, m, viewBox)) {
        kind.width = number(m[1]);
        kind.height = number(m[2]);
    }
    std::smatch w, h;
    // The width and height attributes, plain or in px, are read only when the viewBox gave no
    // usable size, and both must match.
    if ((kind.width == 0 || kind.height == 0) && std::regex_search(tag, w, width) && std::regex_search(tag, h, height)) {
        kind.width = number(w[1]);
        kind.height = number(h[1]);
    }
    // A size with one side unknown is dropped whole.
    if (kind.width == 0 || kind.height == 0) kind.width = kind.height = 0;
    // The document still counts as SVG when no size is found.
    return true;
}

void AppendChunk(std::string& png, std::string_view type, std::string_view data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((n >> shift) & 0xFF);
    std::string body(type);
    body += data;
    png += body;
    // The CRC covers the type and the data but not the length, as PNG chunks require.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
}

}  // namespace

std::optional<PictureKind> SniffPicture(std::string_view s) {
    PictureKind kind;
    if (s.substr(0, 3) == "\xFF\xD8\xFF") {
        kind = {"image/jpeg", ".jpg"};
        JpegSize(s, kind);
        return kind;
    }
    if (s.substr(0, 8) == "\x89PNG\r\n\x1A\n") {
        kind = {"image/png", ".png"};
        // IHDR follows the 8-byte signature and its own 4-byte length, with the width at 16 and
        // the height at 20.
        if (At(s, 12, 4) == "IHDR") {
            kind.width = static_cast<int>(Big32(s, 16));
            kind.height = static_cast<int>(Big32(s, 20));
        }
        return kind;
    }
    if (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a") {
        // GIF stores its screen width and height little-endian at offsets 6 and 8.
        kind = {"image/gif", ".gif", static_cast<int>(Little16(s, 6)), static_cast<int>(Little16(s, 8))};
        return kind;
    }
    if (s.substr(0, 4) == "RIFF" && At(s, 8, 4) == "WEBP") {
        kind = {"image/webp", ".webp"};
        int w = 0, h = 0;
        // A header that WebPGetInfo cannot read leaves the size at 0, but the file is still named
        // WebP.
        if (WebPGetInfo(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), &w, &h)) {
            kind.width = w;
            kind.height = h;
        }
        return kind;
    }
    kind = {"image/svg+xml", ".svg"};
    // Only the first 64 KiB are searched for SVG; anything that is not SVG is no picture.
    if (LooksLikeSvg(s.substr(0, 64 << 10), kind)) return kind;
    return std::nullopt;
}

// The decoded pixels written as the simplest PNG there is: 8-bit RGBA, no
// filtering, one IDAT chunk deflated by zlib.
std::optional<std::string> WebpToPng(std::string_view webp) {
    int width = 0, height = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width, &height);
    if (!rgba) return std::nullopt;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::string raw;
    // Each row is one filter byte plus four bytes per pixel: 100 by 50 gives 50 × 401 = 20050
    // bytes.
    raw.reserve(h * (w * 4 + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw += '\0';  // filter type None
        raw.append(reinterpret_cast<const char*>(rgba) + y * w * 4, w * 4);
    }
    // Freed once the rows are copied, before compression, which can still fail.
    WebPFree(rgba);
    // compressBound is zlib's worst case; the buffer is cut to the real size afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    // The IHDR data is the width and height as big-endian 32-bit words, then the five bytes below:
    // 13 bytes in all.
    for (const auto v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
    }
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace qx::epub
