#pragma once
// The texts of an EPUB 3 package: container, package document, navigation
// document and NCX, the pages, the style sheet. All UTF-8.

#include <string>
#include <string_view>

#include <vector>

#include "epub/book_plan.h"
#include "epub/style_sheets.h"

namespace qx::epub {

// What every document of a book shares.
struct BookFacts {
    std::string title;       // UTF-8, not escaped
    std::string author;
    std::string language;    // "zh-CN" or "zh-TW"
    std::string identifier;  // "urn:uuid:…"
    std::string modified;    // "2026-12-09T04:00:00Z"
    std::string date;        // dc:date, when the book's date is known ("2026-12-09"); empty: none
    bool hasCover = false;
    std::string coverHref;       // "images/cover.jpg"
    std::string coverMediaType;  // "image/jpeg"
    int coverWidth = 0, coverHeight = 0;  // the picture's size, for the cover page's frame
    // The style sheets every page links to, in order (relative to OEBPS):
    // the built-in "style.css" unless the user's sheet replaces it, then the user's.
    std::vector<std::string> styleSheets{"style.css"};
    std::vector<PackedFile> styleFiles;  // the user's sheets and what they refer to
    std::size_t contentsPages = 0;       // in-book contents pages ("text/contents-001.xhtml" …)
};

// The href of the n-th (from 1) in-book contents page.
std::string ContentsHref(std::size_t n);

inline constexpr std::string_view kMimetype = "application/epub+zip";
inline constexpr const char* kPackagePath = "OEBPS/content.opf";

std::string ContainerXml();
std::string PackageDocument(const BookFacts& book, const Plan& plan);
std::string NavigationDocument(const BookFacts& book, const Plan& plan);
std::string Ncx(const BookFacts& book, const Plan& plan);
std::string TitlePage(const BookFacts& book);
std::string CoverPage(const BookFacts& book);
// A volume's page: its title (and picture).
std::string VolumePage(const BookFacts& book, const Plan& plan, const Page& page);
// A chapter's page: its heading (not on a continuation) and the paragraphs of `gbkBody`.
std::string ChapterPage(const BookFacts& book, const Plan& plan, const Page& page, std::string_view gbkBody);
// One page of the in-book contents (`n` from 1 of `count`): the entries of
// ContentsPages, grouped by volume; a volume begun on an earlier page is
// named again at the top.
std::string ContentsPage(const BookFacts& book, const Plan& plan, const std::vector<std::size_t>& entries,
                         std::size_t n, std::size_t count);
// The built-in sheet, with the font families for the book's language.
std::string DefaultStyleSheet(std::string_view language = "zh-CN");

}  // namespace qx::epub
