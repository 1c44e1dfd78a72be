#pragma once
// A user's style sheet packed into the e-book with everything it refers to:
// the sheets it imports (and theirs), its fonts and its pictures. Every
// relative reference is rewritten to the packed copy, so that the sheets and
// their files sit side by side in the package whatever folders they came
// from.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qx::epub {

struct PackedFile {
    std::string href;       // in the package, relative to OEBPS: "styles/user.css", "styles/r002-font.ttf"
    std::string id;         // manifest id
    std::string mediaType;  // text/css, font/ttf, image/png, …
    std::string bytes;
};

struct PackedStyles {
    std::vector<PackedFile> files;  // the user's sheet first, then what it refers to in order of reference
    std::vector<std::string> missing;  // UTF-8 paths of referenced files that cannot be read
};

// `sheet` (its bytes already read from `file`) with every relative url()
// and @import followed, imported sheets recursively and each file once.
// References with a scheme (http:, data:), absolute paths and fragments of
// the sheet itself are left as they are.
PackedStyles PackStyleSheet(const std::filesystem::path& file, std::string_view sheet);

// The relative references of a sheet, in order: `url(…)` and `@import "…"`,
// outside comments. `imports` is true for an @import.
struct CssReference {
    std::size_t begin = 0, end = 0;  // the reference's text in the sheet, quotes included
    std::string target;              // without quotes and escapes
    bool import = false;
};
std::vector<CssReference> CssReferences(std::string_view sheet);

}  // namespace qx::epub
