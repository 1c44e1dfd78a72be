/*
 * Writes each text file of the EPUB as a string: container.xml, the package document, the EPUB 3
 * navigation document, the NCX, and the title, cover, contents, volume and chapter pages, plus a
 * default style sheet. Every writer takes BookFacts and the Plan built in book_plan. Plan ids,
 * hrefs and labels are written as they are, with labels and titles XML-escaped. NavTree rebuilds
 * the volume and chapter nesting from volumePage for the navigation document and the NCX. Contents
 * pages take their entry lists from the caller, and ContentsHref names those pages the same way in
 * the manifest, spine and landmarks.
 */
#include "epub/documents.h"

#include "epub/xml_text.h"

#include <vector>

namespace qx::epub {
namespace {

// The start of an XHTML content document; the pages sit in OEBPS/text
// (`inText`), the navigation document, the style sheets and the pictures
// one level up.
std::string Head(const BookFacts& book, std::string_view title, bool inText, std::string_view bodyClass = {}) {
    // The language goes in unescaped. An empty title falls back to the book's title. Style sheet
    // hrefs get "../" only for pages inside text/.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"";
    out += book.language + "\" lang=\"" + book.language + "\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>";
    AppendEscapedXml(out, title.empty() ? std::string_view(book.title) : title);
    out += "</title>\n";
    for (const std::string& sheet : book.styleSheets) {
        out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"";
        if (inText) out += "../";
        out += sheet + "\"/>\n";
    }
    out += "</head>\n<body";
    if (!bodyClass.empty()) out += " class=\"" + std::string(bodyClass) + "\"";
    out += ">\n";
    return out;
}

const char* const kTail = "</body>\n</html>\n";

// A heading's picture and text: <img> for a picture title (the caption as
// its alternative text), then the text.
// A heading without text and without its picture shows the page's label
// ("插图", "（无题）"), not an empty line.
void AppendHeading(std::string& out, const Plan& plan, const Heading& h, const char* element, std::string_view label) {
    // The picture's src gets "../" because pages sit in text/. Its alternative text is the
    // caption, or "插图" without one. A picture title without a caption stops after the image, so no
    // empty heading follows.
    if (h.picture) {
        const Picture& p = plan.pictures[*h.picture];
        out += "<div class=\"picture\"><img src=\"../" + p.href + "\" alt=\"";
        AppendEscapedXml(out, h.text.empty() ? std::string_view("插图") : std::string_view(h.text));
        out += "\"/></div>\n";
        if (h.text.empty()) return;
    }
    out += "<";
    out += element;
    out += ">";
    AppendEscapedXml(out, h.text.empty() ? label : std::string_view(h.text));
    out += "</";
    out += element;
    out += ">\n";
}

// The contents as a tree: the top level (volumes and chapters of volume 0)
// and the chapters of each volume page, in book order.
struct NavTree {
    // `children` has one slot per page, so children[i] is valid for every page; only volume pages
    // get entries. Continuation pages are left out, as in ContentsPages.
    std::vector<std::size_t> top;
    std::vector<std::vector<std::size_t>> children;  // by page index
    explicit NavTree(const Plan& plan) : children(plan.pages.size()) {
        for (std::size_t i = 0; i < plan.pages.size(); ++i) {
            if (plan.pages[i].continuation) continue;
            const int parent = plan.pages[i].volumePage;
            (parent >= 0 ? children[static_cast<std::size_t>(parent)] : top).push_back(i);
        }
    }
};

// A page with children gets a nested <ol> inside its <li>. Indentation grows by four spaces per
// level, since depth rises by 2 and each unit is two spaces.
void AppendNavItems(std::string& out, const Plan& plan, const NavTree& tree, const std::vector<std::size_t>& items,
                    int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += indent + "<ol>\n";
    for (const std::size_t i : items) {
        const Page& p = plan.pages[i];
        out += indent + "  <li><a href=\"" + p.href + "\">";
        AppendEscapedXml(out, p.label);
        out += "</a>";
        if (!tree.children[i].empty()) {
            out += "\n";
            AppendNavItems(out, plan, tree, tree.children[i], depth + 2);
            out += indent + "  ";
        }
        out += "</li>\n";
    }
    out += indent + "</ol>\n";
}

// `order` is shared across the recursion and incremented before each point, so playOrder runs 1,
// 2, 3… in document order: a volume with two chapters gives 1, 2, 3, with the volume first.
void AppendNavPoints(std::string& out, const Plan& plan, const NavTree& tree, const std::vector<std::size_t>& items,
                     int depth, int& order) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const std::size_t i : items) {
        const Page& p = plan.pages[i];
        out += indent + "<navPoint id=\"np-" + p.id + "\" playOrder=\"" + std::to_string(++order) + "\">\n";
        out += indent + "  <navLabel><text>";
        AppendEscapedXml(out, p.label);
        out += "</text></navLabel>\n" + indent + "  <content src=\"" + p.href + "\"/>\n";
        AppendNavPoints(out, plan, tree, tree.children[i], depth + 1, order);
        out += indent + "</navPoint>\n";
    }
}

}  // namespace

// The rootfile path is kPackagePath, so the container points to wherever the package document is
// declared to live.
std::string ContainerXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"" + std::string(kPackagePath) + "\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

// Numbers are padded to three digits: 1 gives text/contents-001.xhtml, while 1234 stays four
// digits.
std::string ContentsHref(std::size_t n) {
    std::string number = std::to_string(n);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    return "text/contents-" + number + ".xhtml";
}

std::string PackageDocument(const BookFacts& book, const Plan& plan) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" xml:lang=\"" +
                      book.language + "\">\n  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    out += "    <dc:identifier id=\"book-id\">" + EscapeXml(book.identifier) + "</dc:identifier>\n";
    out += "    <dc:title>" + EscapeXml(book.title) + "</dc:title>\n";
    out += "    <dc:creator id=\"author\">" + EscapeXml(book.author) + "</dc:creator>\n";
    out += "    <meta refines=\"#author\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
    out += "    <dc:language>" + book.language + "</dc:language>\n";
    if (!book.date.empty()) out += "    <dc:date>" + EscapeXml(book.date) + "</dc:date>\n";
    out += "    <meta property=\"dcterms:modified\">" + book.modified + "</meta>\n";
    // What the book offers readers who cannot see it: text throughout, the
    // pictures with their captions as alternative text.
    const bool pictures = book.hasCover || !plan.pictures.empty();
    out += "    <meta property=\"schema:accessMode\">textual</meta>\n";
    if (pictures) out += "    <meta property=\"schema:accessMode\">visual</meta>\n";
    out += "    <meta property=\"schema:accessModeSufficient\">textual</meta>\n";
    if (pictures) out += "    <meta property=\"schema:accessModeSufficient\">textual,visual</meta>\n";
    for (const char* feature : {"tableOfContents", "readingOrder", "structuralNavigation"})
        out += "    <meta property=\"schema:accessibilityFeature\">" + std::string(feature) + "</meta>\n";
    out += "    <meta property=\"schema:accessibilityHazard\">none</meta>\n";
    out += "    <meta property=\"schema:accessibilitySummary\">";
    out += pictures ? "A novel in text, with its volumes and chapters as the table of contents and headings; "
                      "pictures carry their captions as alternative text."
                    : "A novel in text, with its volumes and chapters as the table of contents and headings.";
    out += "</meta>\n";
    if (book.hasCover) out += "    <meta name=\"cover\" content=\"cover-image\"/>\n";
    out += "  </metadata>\n  <manifest>\n";
    out += "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    out += "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    // Only a sheet named style.css gets an item here; other packed files come from styleFiles.
    for (const std::string& sheet : book.styleSheets)
        if (sheet == "style.css") out += "    <item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    for (const PackedFile& f : book.styleFiles) {
        out += "    <item id=\"" + f.id + "\" href=\"" + EscapeXml(f.href) + "\" media-type=\"" + f.mediaType + "\"/>\n";
    }
    if (book.hasCover) {
        out += "    <item id=\"cover-image\" href=\"" + book.coverHref + "\" media-type=\"" + book.coverMediaType +
               "\" properties=\"cover-image\"/>\n";
        out += "    <item id=\"cover\" href=\"text/cover.xhtml\" media-type=\"application/xhtml+xml\" properties=\"svg\"/>\n";
    }
    out += "    <item id=\"title-page\" href=\"text/title.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    for (std::size_t n = 1; n <= book.contentsPages; ++n) {
        // The id is the href without "text/" (5 characters) and ".xhtml" (6):
        // text/contents-001.xhtml gives contents-001.
        const std::string href = ContentsHref(n);
        out += "    <item id=\"" + href.substr(5, href.size() - 11) + "\" href=\"" + href +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (const Picture& p : plan.pictures) {
        out += "    <item id=\"" + p.id + "\" href=\"" + p.href + "\" media-type=\"" + p.mediaType + "\"/>\n";
    }
    // Every plan page, continuations included, goes in the manifest and the spine; only the
    // navigation leaves continuations out.
    for (const Page& p : plan.pages) {
        out += "    <item id=\"" + p.id + "\" href=\"" + p.href + "\" media-type=\"application/xhtml+xml\"/>\n";
    }
    out += "  </manifest>\n  <spine toc=\"ncx\">\n";
    // Spine order: cover if any, title page, contents pages, then the plan's pages in book order.
    if (book.hasCover) out += "    <itemref idref=\"cover\"/>\n";
    out += "    <itemref idref=\"title-page\"/>\n";
    for (std::size_t n = 1; n <= book.contentsPages; ++n) {
        const std::string href = ContentsHref(n);
        out += "    <itemref idref=\"" + href.substr(5, href.size() - 11) + "\"/>\n";
    }
    for (const Page& p : plan.pages) out += "    <itemref idref=\"" + p.id + "\"/>\n";
    out += "  </spine>\n</package>\n";
    return out;
}

std::string NavigationDocument(const BookFacts& book, const Plan& plan) {
    std::string out = Head(book, "目录", false);
    out += "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n";
    // With no pages, the contents list the title page, so the toc nav is never empty.
    if (plan.pages.empty()) {
        out += "<ol>\n  <li><a href=\"text/title.xhtml\">";
        AppendEscapedXml(out, book.title);
        out += "</a></li>\n</ol>\n";
    } else {
        const NavTree tree(plan);
        AppendNavItems(out, plan, tree, tree.top, 0);
    }
    out += "</nav>\n<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<ol>\n";
    if (book.hasCover) out += "  <li><a epub:type=\"cover\" href=\"text/cover.xhtml\">封面</a></li>\n";
    out += "  <li><a epub:type=\"titlepage\" href=\"text/title.xhtml\">书名页</a></li>\n";
    // The toc landmark points to the first contents page, and only when there is one.
    if (book.contentsPages > 0) out += "  <li><a epub:type=\"toc\" href=\"" + ContentsHref(1) + "\">目录</a></li>\n";
    if (!plan.pages.empty()) {
        out += "  <li><a epub:type=\"bodymatter\" href=\"" + plan.pages.front().href + "\">正文</a></li>\n";
    }
    out += "</ol>\n</nav>\n";
    out += kTail;
    return out;
}

std::string Ncx(const BookFacts& book, const Plan& plan) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                      book.language + "\">\n<head>\n";
    bool volumes = false;
    // dtb:depth is 2 when any volume page exists, otherwise 1.
    for (const Page& p : plan.pages) volumes = volumes || p.kind == Page::Kind::Volume;
    out += "  <meta name=\"dtb:uid\" content=\"" + EscapeXml(book.identifier) + "\"/>\n";
    out += "  <meta name=\"dtb:depth\" content=\"" + std::string(volumes ? "2" : "1") + "\"/>\n";
    out += "  <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n  <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n";
    out += "</head>\n<docTitle><text>" + EscapeXml(book.title) + "</text></docTitle>\n";
    out += "<docAuthor><text>" + EscapeXml(book.author) + "</text></docAuthor>\n<navMap>\n";
    int order = 0;
    if (plan.pages.empty()) {
        out += "<navPoint id=\"np-title\" playOrder=\"1\"><navLabel><text>" + EscapeXml(book.title) +
               "</text></navLabel><content src=\"text/title.xhtml\"/></navPoint>\n";
    } else {
        const NavTree tree(plan);
        // Starts at depth 1, only for indentation under <navMap>. With no pages, a single navPoint
        // for the title page is written instead.
        AppendNavPoints(out, plan, tree, tree.top, 1, order);
    }
    out += "</navMap>\n</ncx>\n";
    return out;
}

std::string TitlePage(const BookFacts& book) {
    std::string out = Head(book, book.title, true, "title-page");
    out += "<section epub:type=\"titlepage\">\n<h1 class=\"book-title\">" + EscapeXml(book.title) + "</h1>\n";
    out += "<p class=\"book-author\">" + EscapeXml(book.author) + "</p>\n</section>\n";
    out += kTail;
    return out;
}

// The cover fills the screen at its own proportions: an SVG frame of the
// picture's size that readers scale as a whole.
std::string CoverPage(const BookFacts& book) {
    // Both dimensions must be positive to be used; otherwise 600×800 is used. The viewBox and
    // image share these numbers, so the picture keeps its proportions when the frame is scaled.
    const int w = book.coverWidth > 0 && book.coverHeight > 0 ? book.coverWidth : 600;
    const int h = book.coverWidth > 0 && book.coverHeight > 0 ? book.coverHeight : 800;
    const std::string width = std::to_string(w), height = std::to_string(h);
    std::string out = Head(book, book.title, true, "cover");
    out += "<section epub:type=\"cover\" class=\"cover-frame\">\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
           "width=\"100%\" height=\"100%\" viewBox=\"0 0 " + width + " " + height +
           "\" preserveAspectRatio=\"xMidYMid meet\" role=\"img\" aria-label=\"" + EscapeXml(book.title) + "\">\n"
           "<image width=\"" + width + "\" height=\"" + height + "\" xlink:href=\"../" + book.coverHref + "\"/>\n"
           "</svg>\n</section>\n";
    out += kTail;
    return out;
}

// `n` of `count` numbers this contents page; only pages after the first show "（n/count）" in the
// heading. `entries` are plan-page indices, in book order.
std::string ContentsPage(const BookFacts& book, const Plan& plan, const std::vector<std::size_t>& entries,
                         std::size_t n, std::size_t count) {
    std::string out = Head(book, "目录", true, "contents");
    out += "<section class=\"contents\">\n";
    out += n == 1 ? "<h1>目录</h1>\n" : "<h1>目录（" + std::to_string(n) + "/" + std::to_string(count) + "）</h1>\n";
    auto link = [&](std::string& o, const Page& p) {
        // substr(5) drops "text/", since this page sits in text/ beside its targets.
        o += "<a href=\"" + p.href.substr(5) + "\">";  // beside this page in text/
        AppendEscapedXml(o, p.label);
        o += "</a>";
    };
    bool open = false;  // a list of entries is open
    // Starting at -2, which no parent value can equal, makes the first entry always open a list.
    int group = -2;     // the volume page whose chapters the open list holds; -1: the top level
    for (const std::size_t i : entries) {
        const Page& p = plan.pages[i];
        const int parent = p.kind == Page::Kind::Volume ? static_cast<int>(i) : p.volumePage;
        // Each volume, and each change of group, closes the open list and opens a new one. A
        // chapter whose volume page sits on an earlier contents page repeats that volume's link
        // marked "（续）". A top-level chapter after a volume opens a list without a heading.
        if (parent != group || p.kind == Page::Kind::Volume) {
            if (open) out += "</ol>\n";
            if (parent >= 0) {
                const Page& volume = plan.pages[static_cast<std::size_t>(parent)];
                out += "<h2 class=\"contents-volume\">";
                link(out, volume);
                if (p.kind != Page::Kind::Volume) out += "（续）";
                out += "</h2>\n";
            }
            out += "<ol class=\"contents-list\">\n";
            open = true;
            group = parent;
            // A volume is shown as the heading, not as a list item.
            if (p.kind == Page::Kind::Volume) continue;
        }
        out += "  <li>";
        link(out, p);
        out += "</li>\n";
    }
    if (open) out += "</ol>\n";
    out += "</section>\n";
    out += kTail;
    return out;
}

// The volume's heading is an h1, with the label in place of empty text.
std::string VolumePage(const BookFacts& book, const Plan& plan, const Page& page) {
    std::string out = Head(book, page.label, true, "volume");
    out += "<section epub:type=\"part\">\n";
    AppendHeading(out, plan, page.heading, "h1", page.label);
    out += "</section>\n";
    out += kTail;
    return out;
}

std::string ChapterPage(const BookFacts& book, const Plan& plan, const Page& page, std::string_view gbkBody) {
    std::string out = Head(book, page.label, true);
    // Reserves about 1.5 times the GBK body size, the growth of two-byte characters into UTF-8,
    // plus some room for markup.
    out.reserve(out.size() + gbkBody.size() * 3 / 2 + 256);
    out += "<section epub:type=\"chapter\">\n";
    // Continuation pages carry no heading; only the first part of a chapter shows it.
    if (!page.continuation) AppendHeading(out, plan, page.heading, "h2", page.label);
    AppendParagraphs(out, gbkBody);
    out += "</section>\n";
    out += kTail;
    return out;
}

std::string DefaultStyleSheet(std::string_view language) {
    // The CJK faces before the generic family: without them quotes, digits
    // and punctuation fall back to a Latin face beside the Chinese.
    std::string fonts;
    // Any language other than zh-TW, ja or ko gets the Simplified Chinese font list.
    if (language == "zh-TW")
        fonts = "\"Noto Serif CJK TC\", \"Source Han Serif TC\", \"Songti TC\", PMingLiU, MingLiU, serif";
    else if (language == "ja")
        fonts = "\"Noto Serif CJK JP\", \"Source Han Serif JP\", \"Hiragino Mincho ProN\", \"Yu Mincho\", serif";
    else if (language == "ko")
        fonts = "\"Noto Serif CJK KR\", \"Source Han Serif KR\", AppleMyungjo, Batang, serif";
    else
        fonts = "\"Noto Serif CJK SC\", \"Source Han Serif SC\", \"Songti SC\", SimSun, serif";
    // Centred elements say so themselves (and have no indent), so that
    // readers that force justified paragraphs still centre them.
    return "/* QX e-book maker: a plain style for Chinese novels. */\n"
           "body { margin: 0 4%; line-height: 1.8; text-align: justify; font-family: " + fonts + "; }\n"
           "h1, h2 { text-align: center; text-indent: 0; font-weight: bold; line-height: 1.4; margin: 1.6em 0 1.2em; }\n"
           "h1 { font-size: 1.5em; }\n"
           "h2 { font-size: 1.25em; }\n"
           "p { text-indent: 2em; margin: 0 0 0.5em; }\n"
           ".picture { text-align: center; margin: 1em 0; text-indent: 0; }\n"
           ".picture img { max-width: 100%; max-height: 95vh; }\n"
           ".volume h1 { margin-top: 35%; font-size: 1.8em; text-align: center; text-indent: 0; }\n"
           ".title-page { text-align: center; }\n"
           ".title-page .book-title { margin-top: 30%; font-size: 2em; text-align: center; text-indent: 0; }\n"
           ".title-page .book-author { margin-top: 2em; font-size: 1.2em; text-align: center; text-indent: 0; }\n"
           ".cover { margin: 0; padding: 0; text-align: center; }\n"
           ".cover-frame { margin: 0; padding: 0; height: 100vh; text-align: center; text-indent: 0; }\n"
           ".cover-frame svg { display: block; width: 100%; height: 100%; }\n"
           ".contents h2.contents-volume { text-align: left; font-size: 1.1em; margin: 1em 0 0.4em; }\n"
           ".contents ol, nav ol { list-style: none; padding-left: 1em; margin: 0; }\n"
           ".contents li { text-indent: 0; margin: 0.2em 0; }\n"
           ".contents a { color: inherit; text-decoration: none; }\n";
}

}  // namespace qx::epub
