/*
 * Packs a user's style sheet and every file it reaches into one flat list of package files.
 * CssReferences finds a sheet's relative url() and @import targets, skipping comments and strings.
 * Packer::Pack stores a file, and for a sheet, Rewritten resolves each target beside it, packs it
 * (recursively for sheets) and splices the packed name back in. The m_seen map, keyed by canonical
 * path, packs each file once and ends import cycles. Files land in out.files in the order they are
 * first reached; unreadable targets go to out.missing and keep their original text.
 */
#include "epub/style_sheets.h"

#include <algorithm>
#include <map>

#include "epub/pictures.h"
#include "runtime/files.h"

namespace qx::epub {
namespace {

namespace fs = std::filesystem;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `word` must be lowercase, since only the sheet's side is folded: "@IMPORT" matches "import".
bool StartsWithFolded(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (LowerAscii(s[at + i]) != word[i]) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
// Bytes of 0x80 and above count as name characters, so UTF-8 letters in identifiers and file names
// are kept together.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The end of the string that starts with the quote at `at` (past its
// closing quote, or the end of the line or sheet when it is not closed).
std::size_t StringEnd(std::string_view s, std::size_t at) {
    const char quote = s[at];
    std::size_t i = at + 1;
    while (i < s.size() && s[i] != quote && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
    return std::min(i + 1, s.size());
}

std::string Unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// A reference to a file beside the sheet: not empty, no scheme ("http:",
// "data:"), not an absolute path, not a fragment of the document itself.
bool IsRelative(std::string_view target) {
    if (target.empty() || target.front() == '#' || target.front() == '/' || target.front() == '\\') return false;
    const auto colon = target.find(':');
    if (colon == std::string_view::npos) return true;
    for (std::size_t i = 0; i < colon; ++i)
        if (!IsNameChar(target[i]) || target[i] == '_') return true;  // no scheme before it
    return false;
}

// url(…) starting at `at` (just past "url("): the reference, or nothing.
bool ReadUrl(std::string_view s, std::size_t at, CssReference& ref) {
    std::size_t i = at;
    while (i < s.size() && IsBlank(s[i])) ++i;
    // For a quoted url the reference spans just the quoted string, so "url(" and the closing
    // parenthesis stay in the sheet when it is rewritten.
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const std::size_t end = StringEnd(s, i);
        ref.begin = i;
        ref.end = end;
        ref.target = Unescaped(s.substr(i + 1, end - i - 2));
        return true;
    }
    std::size_t end = i;
    while (end < s.size() && s[end] != ')') end += s[end] == '\\' ? 2 : 1;
    end = std::min(end, s.size());
    std::size_t last = end;
    while (last > i && IsBlank(s[last - 1])) --last;
    ref.begin = i;
    ref.end = last;
    ref.target = Unescaped(s.substr(i, last - i));
    return true;
}

// Only '%' followed by two hex digits becomes one byte; any other '%' is kept: "my%20font.ttf"
// becomes "my font.ttf".
std::string PercentDecoded(std::string_view s) {
    std::string out;
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') ? LowerAscii(c) - 'a' + 10 : -1; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The sheet flag wins, fonts are known by extension and pictures by their bytes, so a JPEG named
// .png is typed image/jpeg.
std::string MediaTypeOf(const fs::path& file, std::string_view bytes, bool sheet) {
    if (sheet) return "text/css";
    std::string ext = file.extension().string();
    for (char& c : ext) c = LowerAscii(c);
    if (ext == ".ttf") return "font/ttf";
    if (ext == ".otf") return "font/otf";
    if (ext == ".woff") return "font/woff";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".css") return "text/css";
    if (const auto picture = SniffPicture(bytes)) return picture->mediaType;
    return "application/octet-stream";
}

// The name a packed file gets: a number that keeps it apart from the
// others and the plain letters of its own name.
std::string PackedName(std::size_t n, const fs::path& file) {
    std::string name;
    for (const char c : file.filename().string())
        name += IsNameChar(c) && static_cast<unsigned char>(c) < 0x80 ? c : c == '.' ? '.' : '_';
    std::string number = std::to_string(n);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    return "r" + number + "-" + name;
}

class Packer {
public:
    PackedStyles out;

    // Packs `file` (a sheet when `sheet`), returning its href within the styles folder.
    std::string Pack(const fs::path& file, std::string bytes, bool sheet, const std::string& name) {
        // The slot is reserved, then addressed by index, because packing this sheet's references
        // pushes more files and may reallocate the vector; it also puts a sheet before what it
        // refers to. Its id number, slot + 1, matches the number PackedName gets from
        // out.files.size() + 1.
        const std::size_t slot = out.files.size();
        out.files.push_back({});
        out.files[slot].href = "styles/" + name;
        out.files[slot].id = "style-" + std::to_string(slot + 1);
        out.files[slot].mediaType = MediaTypeOf(file, bytes, sheet);
        // Recorded before rewriting, so a sheet that imports itself, directly or through another,
        // resolves to its own name instead of recursing without end.
        m_seen[Key(file)] = name;
        if (sheet) bytes = Rewritten(file, bytes);
        out.files[slot].bytes = std::move(bytes);
        return name;
    }

private:
    static std::string Key(const fs::path& file) {
        std::error_code ec;
        // Canonical so that "a/../b.png" and "b.png" reached from two sheets count as one file; on
        // error the path as given is the key.
        const auto canonical = fs::weakly_canonical(file, ec);
        return (ec ? file : canonical).string();
    }

    std::string Rewritten(const fs::path& file, const std::string& sheet) {
        std::string rewritten;
        std::size_t copied = 0;
        for (const CssReference& ref : CssReferences(sheet)) {
            // Query and fragment are cut before the file is looked up; only a '#' fragment is put
            // back, a '?' query is dropped: "f.svg#icon" becomes "r002-f.svg#icon" in quotes.
            const std::size_t cut = ref.target.find_first_of("?#");
            const std::string fragment = cut == std::string::npos ? "" : ref.target.substr(cut);
            const fs::path target = file.parent_path() / fs::path(PercentDecoded(ref.target.substr(0, cut)));
            std::string name;
            if (const auto known = m_seen.find(Key(target)); known != m_seen.end()) {
                name = known->second;
            } else {
                auto bytes = runtime::ReadWholeFile(target);
                std::error_code ec;
                if (!bytes || !fs::is_regular_file(target, ec)) {
                    const std::string missing = target.lexically_normal().string();
                    // Each missing path is listed once; since `copied` does not move, the
                    // reference's original text is copied with the next span.
                    if (std::find(out.missing.begin(), out.missing.end(), missing) == out.missing.end())
                        out.missing.push_back(missing);
                    continue;  // left as it was
                }
                std::string ext = target.extension().string();
                for (char& c : ext) c = LowerAscii(c);
                // A target reached by @import or ending in .css is packed as a sheet, so its own
                // references are followed too.
                name = Pack(target, std::move(*bytes), ref.import || ext == ".css", PackedName(out.files.size() + 1, target));
            }
            rewritten.append(sheet, copied, ref.begin - copied);
            // Packed names hold only name characters and dots, so the new reference is wrapped in
            // double quotes without escaping.
            rewritten += "\"" + name + (fragment.starts_with('#') ? fragment : "") + "\"";
            copied = ref.end;
        }
        rewritten.append(sheet, copied);
        return rewritten;
    }

    std::map<std::string, std::string> m_seen;  // canonical path → packed name
};

}  // namespace

std::vector<CssReference> CssReferences(std::string_view s) {
    std::vector<CssReference> refs;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // Comments, strings and escapes are skipped whole, so a "url(" inside them is never taken;
        // an unclosed comment ends the scan.
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const auto end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            i = StringEnd(s, i);
        } else if (c == '\\') {
            i += 2;
        } else if (c == '@' && StartsWithFolded(s, i + 1, "import") && i + 7 < s.size() && !IsNameChar(s[i + 7])) {
            std::size_t j = i + 7;
            while (j < s.size() && IsBlank(s[j])) ++j;
            CssReference ref;
            ref.import = true;
            if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
                ref.begin = j;
                ref.end = StringEnd(s, j);
                ref.target = Unescaped(s.substr(j + 1, ref.end - j - 2));
                if (IsRelative(ref.target)) refs.push_back(ref);
                i = ref.end;
            } else if (StartsWithFolded(s, j, "url(") && ReadUrl(s, j + 4, ref)) {
                if (IsRelative(ref.target)) refs.push_back(ref);
                i = ref.end;
            } else {
                i = j;
            }
        } else if ((c == 'u' || c == 'U') && StartsWithFolded(s, i, "url(") && (i == 0 || !IsNameChar(s[i - 1]))) {
            CssReference ref;
            ReadUrl(s, i + 4, ref);
            if (IsRelative(ref.target)) refs.push_back(ref);
            // The max keeps the scan moving at least past "url(".
            i = std::max(ref.end, i + 4);
        } else {
            ++i;
        }
    }
    return refs;
}

PackedStyles PackStyleSheet(const fs::path& file, std::string_view sheet) {
    Packer packer;
    // The user's sheet always comes first, as "styles/user.css" with id "style-1".
    packer.Pack(file, std::string(sheet), true, "user.css");
    return std::move(packer.out);
}

}  // namespace qx::epub
