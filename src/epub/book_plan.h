#pragma once
// What goes into an e-book's EPUB, from the Index as the user left it: a
// page per volume and per chapter in book order, the two-level contents
// (chapters of volume 0 at the top level), and the pictures that picture
// titles name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/chapter_index.h"

namespace qx::epub {

struct Picture {
    std::filesystem::path source;  // the file beside the book
    std::string href;              // in the package: "images/<name>"
    std::string id;                // manifest id
    std::string mediaType;         // image/jpeg, image/png, …
};

// A title as the reader sees it: its text, and the picture of a picture
// title ("<img src=pic\1.jpg>" followed by a caption).
struct Heading {
    std::string text;  // UTF-8, not escaped
    std::optional<std::size_t> picture;  // index into Plan::pictures
};

struct Page {
    enum class Kind { Volume, Chapter };
    Kind kind = Kind::Chapter;
    std::string id;    // manifest id: "v0001", "c00001"
    std::string href;  // "text/c00001.xhtml"
    Heading heading;
    std::string label;   // the contents' entry for it (never empty)
    int chapter = -1;    // chapter index k of a chapter page
    int volumePage = -1;  // index of its volume's page, -1 for the top level
    // A later part of a chapter too long for one page: in the spine, not
    // in the contents; its heading is shown on the first part only.
    bool continuation = false;
    // A chapter page's body in the working text, set by SplitLongChapters
    // (begin == end: the whole body as the Index gives it).
    std::size_t textBegin = 0, textEnd = 0;
};

struct Plan {
    std::vector<Page> pages;
    std::vector<Picture> pictures;
    std::vector<std::string> missingPictures;  // UTF-8 names that picture titles give and no file has
};

// Builds the plan. Pictures are looked for as the picture title names them,
// relative to the book's folder, and in its "pic" folder.
Plan MakePlan(const text::ChapterIndex& index, const std::filesystem::path& inputFile);

// Chapters whose pages would be larger than about `limit` bytes of XHTML are
// cut at line ends into several pages (older reading engines stop near
// 300 KB a page). Sets the body range of every chapter page.
inline constexpr std::size_t kPageLimit = 250 * 1024;
void SplitLongChapters(Plan& plan, const text::ChapterIndex& index, std::string_view gbkText,
                       std::size_t limit = kPageLimit);
// Where the later parts of a GBK body start: offsets just after a line
// end, so that each part holds whole paragraphs and, unless one paragraph
// alone is larger, is at most `limit` bytes of XHTML.
std::vector<std::size_t> SplitPoints(std::string_view gbkBody, std::size_t limit);

// The in-book contents in pages of at most `perPage` entries: the indices
// of the plan's pages (volumes and the first part of each chapter) each
// page lists, in book order.
std::vector<std::vector<std::size_t>> ContentsPages(const Plan& plan, std::size_t perPage = 100);

// The media type of a picture by its name, nothing for one readers do not show.
std::optional<std::string> PictureMediaType(const std::filesystem::path& file);

}  // namespace qx::epub
