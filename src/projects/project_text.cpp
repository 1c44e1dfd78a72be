/*
 * Text helpers for the project writers: walking GBK text by whole characters, joining lines, and
 * turning paths into GBK text and back. Paths always cross through UTF-8. A path's u8string is
 * converted to GBK, and GBK is converted to UTF-8 before it becomes a path.
 */
#include "projects/project_text.h"

#include "runtime/encoding.h"
#include "runtime/gbk_text.h"

namespace qx::projects {
namespace {

std::string FromU8(const std::u8string& s) { return std::string(s.begin(), s.end()); }

}  // namespace

bool ContainsCharacter(std::string_view text, std::string_view character) {
    if (character.empty()) return false;
    // Stepping by CharLengthAt means comparisons happen only at character starts, so a two-byte
    // character is never matched from its second byte.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = runtime::CharLengthAt(text, i);
        if (text.substr(i, width) == character) return true;
        i += width;
    }
    return false;
}

Text JoinLines(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A CR directly followed by LF is consumed as one line end, so it gives a single
            // blank.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else if (text[i] == '\n') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

Text PathToGbk(const std::filesystem::path& path) { return runtime::Utf8ToGbk(FromU8(path.u8string())); }

std::filesystem::path GbkToPath(std::string_view gbk) {
    const std::string utf8 = runtime::GbkToUtf8(gbk);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToProjectBytes(const std::filesystem::path& path) {
#ifdef _WIN32
    // generic_u8string gives forward slashes on Windows too, before the conversion to GBK.
    return runtime::Utf8ToGbk(FromU8(path.generic_u8string()));
#else
    return path.generic_string();
#endif
}

std::filesystem::path ProjectTextToPath(std::string_view gbk) {
    // Backslashes are turned into slashes after the conversion: in GBK a
    // backslash byte may be the second half of a character.
    std::string utf8 = runtime::GbkToUtf8(gbk);
    for (char& c : utf8) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

Text BracketedTitle(std::string_view title) {
    Text t;
    // Each bracket is added only when missing, so a title that already has both comes back
    // unchanged.
    if (!ContainsCharacter(title, "《")) t += "《";
    t += title;
    if (!ContainsCharacter(title, "》")) t += "》";
    return t;
}

}  // namespace qx::projects
