/*
 * Builds the Plan for an EPUB from a chapter index. MakePlan walks the chapters in order and adds
 * a chapter page for each, inserting a volume page first whenever the volume number changes to a
 * nonzero one. PlanBuilder turns each GBK title into a Heading and records each picture name once,
 * so its Picture is shared by every title naming it and a missing one is reported once.
 * SplitLongChapters must run after MakePlan: it sets each chapter page's body range, cuts long
 * bodies into continuation pages and renumbers volumePage links. ContentsPages then groups the
 * pages that are not continuations into contents pages.
 */
#include "epub/book_plan.h"

#include <map>

#include "runtime/encoding.h"
#include "text/chapters.h"

namespace qx::epub {
namespace {

namespace fs = std::filesystem;

// Zeros are added on the left up to `width`, and longer numbers are kept whole: Padded(7, 4) is
// "0007", Padded(12345, 4) is "12345".
std::string Padded(std::size_t n, std::size_t width) {
    std::string s = std::to_string(n);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

std::string Lower(std::string s) {
    // Only ASCII A-Z change, so the bytes of multibyte UTF-8 characters pass through and the
    // length stays the same.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// Titles come from the working text, where every backslash is doubled (an
// odd run was typed into the tree): the reader sees half, rounded up.
std::string HalveBackslashes(std::string s) {
    if (s.find('\\') == std::string::npos) return s;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] == '\\') ++j;
        // Each run of backslashes is handled as a whole: 4 become (4+1)/2 = 2, 3 become 2, and a
        // single one stays 1.
        out.append((j - i + 1) / 2, '\\');
        i = j;
    }
    return out;
}

// Holds the plan under construction, the book's folder, and a cache from picture name to picture
// index. Pictures are numbered in the order their names are first met.
class PlanBuilder {
public:
    PlanBuilder(const fs::path& inputFile) : m_folder(inputFile.parent_path()) {}

    // A title (GBK) as the reader sees it; a picture title brings its picture in.
    Heading HeadingOf(const runtime::Text& gbk) {
        Heading h;
        if (!text::IsPictureTitle(gbk)) {
            h.text = HalveBackslashes(runtime::GbkToUtf8(gbk));
            return h;
        }
        const std::string utf8 = runtime::GbkToUtf8(gbk);
        // The tag is everything before the first '>', or the whole title if there is none. The
        // caption is what follows it, without leading spaces. With no '>', the caption is empty.
        const auto close = utf8.find('>');
        const std::string tag = utf8.substr(0, close);
        h.text = close == std::string::npos ? std::string() : HalveBackslashes(utf8.substr(close + 1));
        while (!h.text.empty() && h.text.front() == ' ') h.text.erase(0, 1);
        // `src=` is searched in a lowered copy but cut from the original tag, so "SRC=" is found
        // and the name keeps its case. The offsets agree because Lower keeps the length.
        const auto src = Lower(tag).find("src=");
        if (src == std::string::npos) return h;
        std::string name = tag.substr(src + 4);
        // A quoted value runs to the matching quote, or to the tag's end if that quote is
        // unclosed: for `<img src="pic\1.jpg"` the name is pic\1.jpg.
        if (!name.empty() && (name.front() == '"' || name.front() == '\'')) {
            const auto end = name.find(name.front(), 1);
            name = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else {
            name = name.substr(0, name.find_first_of(" \t>"));
            if (!name.empty() && name.back() == '/') name.pop_back();  // <img src=a.jpg/>
        }
        // Backslashes become slashes before the lookup, so pic\1.jpg and pic/1.jpg share one cache
        // entry and one picture.
        for (char& c : name) c = c == '\\' ? '/' : c;
        if (name.empty()) return h;
        h.picture = PictureFor(name);
        return h;
    }

    // Public, so that MakePlan can append pages to it and move it out when done.
    Plan plan;

private:
    // On a cache hit, the earlier answer is returned, a missing one included. Otherwise the name
    // is tried relative to the folder, then only its file name under "pic": "art/1.jpg" falls back
    // to <folder>/pic/1.jpg.
    std::optional<std::size_t> PictureFor(const std::string& name) {
        if (const auto known = m_byName.find(name); known != m_byName.end()) return known->second;
        fs::path file = m_folder / fs::path(name);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) file = m_folder / "pic" / fs::path(name).filename();
        const auto type = PictureMediaType(file);
        // A picture needs both an existing file and a known media type. Filesystem errors land in
        // `ec` instead of throwing, and count as not found.
        if (!fs::is_regular_file(file, ec) || !type) {
            plan.missingPictures.push_back(name);
            m_byName[name] = std::nullopt;
            return std::nullopt;
        }
        // The next index gives the id and href: the first picture, 1.JPG, becomes id img0001 and
        // href images/img0001.jpg, with the extension lowered.
        const std::size_t i = plan.pictures.size();
        Picture p;
        p.source = file;
        p.id = "img" + Padded(i + 1, 4);
        p.href = "images/" + p.id + Lower(file.extension().string());
        p.mediaType = *type;
        plan.pictures.push_back(p);
        m_byName[name] = i;
        return i;
    }

    fs::path m_folder;
    std::map<std::string, std::optional<std::size_t>> m_byName;
};

// Falls back to `fallback` when the heading has no text, so a label is never empty.
std::string LabelOf(const Heading& h, const char* fallback) {
    if (!h.text.empty()) return h.text;
    return fallback;
}

}  // namespace

// The extension is matched case-insensitively, so ".JPEG" gives image/jpeg. Any other extension
// gives nothing, which PictureFor treats as a missing picture.
std::optional<std::string> PictureMediaType(const fs::path& file) {
    const std::string ext = Lower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".gif") return "image/gif";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".webp") return "image/webp";
    return std::nullopt;
}

// Estimates each line's XHTML size and starts a new part before the line that would push the
// running total past `limit`. The offsets are relative to the start of `gbk`.
std::vector<std::size_t> SplitPoints(std::string_view gbk, std::size_t limit) {
    std::vector<std::size_t> points;
    std::size_t partStart = 0;  // offset of the current part
    std::size_t size = 0;       // its estimated XHTML bytes so far
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        auto lf = gbk.find('\n', pos);
        // A last line without a line feed runs to the end of the text.
        lf = lf == std::string_view::npos ? gbk.size() : lf + 1;
        // A GBK character of two bytes is three in UTF-8 (four-byte
        // GB18030 ones stay four); a paragraph adds <p></p> and a line end,
        // and the few characters XML escapes grow into entities.
        std::size_t ascii = 0, other = 0;
        for (std::size_t i = pos; i < lf; ++i) {
            const char c = gbk[i];
            // Each byte of 0x80 or above counts 1.5 output bytes, so a two-byte character counts
            // three.
            if (static_cast<unsigned char>(c) >= 0x80) ++other;
            else ascii += c == '&' || c == '\'' ? 5 : c == '<' || c == '>' ? 4 : c == '"' ? 6 : 1;
        }
        // The 8 covers <p></p> and the line end. For "ab&", two two-byte characters and "\n":
        // ascii = 1+1+5+1 = 8 and other = 4, so line = 8 + 8 + (12+1)/2 = 22.
        const std::size_t line = 8 + ascii + (other * 3 + 1) / 2;
        // A cut needs a non-empty current part, so a single line larger than the limit becomes its
        // own part and is never split. With limit 100 and lines of 60 and 50, the cut falls at the
        // start of the second line.
        if (size > 0 && size + line > limit && pos > partStart) {
            points.push_back(pos);
            partStart = pos;
            size = 0;
        }
        size += line;
        pos = lf;
    }
    return points;
}

// Builds a new page list, with `moved` mapping old indices to new ones. A page's volumePage is
// remapped as the page is copied, which works because MakePlan always puts a volume page before
// its chapters.
void SplitLongChapters(Plan& plan, const text::ChapterIndex& index, std::string_view text, std::size_t limit) {
    std::vector<Page> pages;
    pages.reserve(plan.pages.size());
    // Pages after a split move: the volume pages their chapters point to move with them.
    std::vector<int> moved(plan.pages.size(), -1);
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        Page page = plan.pages[i];
        moved[i] = static_cast<int>(pages.size());
        if (page.volumePage >= 0) page.volumePage = moved[static_cast<std::size_t>(page.volumePage)];
        if (page.kind != Page::Kind::Chapter) {
            pages.push_back(std::move(page));
            continue;
        }
        const auto k = static_cast<std::size_t>(page.chapter);
        // The range is clamped to the text. An empty or reversed range leaves textBegin ==
        // textEnd, which the Page comment defines as the whole body as the Index gives it.
        const auto start = static_cast<std::size_t>(std::max<std::int64_t>(0, index.ChapterStart[k]));
        const auto end = std::min(static_cast<std::size_t>(std::max<std::int64_t>(index.ChapterEnd[k + 1], 0)), text.size());
        page.textBegin = page.textEnd = start;
        if (start >= end) {
            pages.push_back(std::move(page));
            continue;
        }
        page.textEnd = end;
        std::vector<std::size_t> cuts;
        // The scan is skipped when the body's size times six fits the limit; six is the largest
        // growth SplitPoints gives one character, a double quote.
        if ((end - start) * 6 > limit) {
            // Room for the page's head and heading besides its paragraphs.
            cuts = SplitPoints(text.substr(start, end - start), limit > 8192 ? limit - 4096 : limit);
        }
        if (cuts.empty()) {
            pages.push_back(std::move(page));
            continue;
        }
        // Appending the body length turns `cuts` into consecutive boundaries. The first part keeps
        // the page's id and heading. With two cuts, c00012 is followed by c00012-2 and c00012-3,
        // at text/c00012-2.xhtml and text/c00012-3.xhtml.
        cuts.push_back(end - start);
        Page first = page;
        first.textEnd = start + cuts.front();
        pages.push_back(first);
        for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
            Page next = page;
            next.continuation = true;
            next.id = page.id + "-" + std::to_string(part + 2);
            next.href = "text/" + next.id + ".xhtml";
            next.textBegin = start + cuts[part];
            next.textEnd = start + cuts[part + 1];
            pages.push_back(std::move(next));
        }
    }
    plan.pages = std::move(pages);
}

// Continuations are left out, and a perPage of 0 acts as 1. With 250 entries and perPage 100, the
// pages hold 100, 100 and 50 plan-page indices.
std::vector<std::vector<std::size_t>> ContentsPages(const Plan& plan, std::size_t perPage) {
    std::vector<std::vector<std::size_t>> pages;
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        if (plan.pages[i].continuation) continue;
        if (pages.empty() || pages.back().size() >= std::max<std::size_t>(perPage, 1)) pages.emplace_back();
        pages.back().push_back(i);
    }
    return pages;
}

Plan MakePlan(const text::ChapterIndex& index, const fs::path& inputFile) {
    PlanBuilder b(inputFile);
    const int n = index.ChapterCount();
    // Chapter ids take at least five digits, and more for larger counts: 123456 chapters give six.
    const std::size_t width = std::max<std::size_t>(5, std::to_string(n).size());
    std::string lastVolume = "0";
    int volumePage = -1;
    int volumes = 0;
    for (int k = 0; k < n; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        // Chapters beyond volumeNumbers count as volume "0".
        const std::string volume = uk < index.volumeNumbers.size() ? index.volumeNumbers[uk] : "0";
        const int node = index.NodeOfChapter(k);
        // A volume page needs the chapter's tree node, whose parent holds the volume title;
        // without a node, no volume page is made here.
        if (volume != "0" && volume != lastVolume && node >= 0) {
            const int parent = index.tree.At(node).parent;
            Page v;
            v.kind = Page::Kind::Volume;
            v.id = "v" + Padded(static_cast<std::size_t>(++volumes), 4);
            v.href = "text/" + v.id + ".xhtml";
            v.heading = b.HeadingOf(parent >= 0 ? index.tree.TextOf(parent) : runtime::Text());
            v.label = LabelOf(v.heading, "插图");
            volumePage = static_cast<int>(b.plan.pages.size());
            b.plan.pages.push_back(std::move(v));
        }
        // Volume "0" chapters sit at the top level of the contents.
        if (volume == "0") volumePage = -1;
        lastVolume = volume;
        Page c;
        c.kind = Page::Kind::Chapter;
        c.id = "c" + Padded(uk + 1, width);
        c.href = "text/" + c.id + ".xhtml";
        // The title comes from the chapter's tree node when it has one, otherwise from
        // index.titles.
        c.heading = b.HeadingOf(node >= 0 ? index.tree.TextOf(node) : index.titles[uk]);
        // A picture title without a caption is labelled "插图", any other title without text "（无题）".
        c.label = LabelOf(c.heading, c.heading.picture ? "插图" : "（无题）");
        c.chapter = k;
        c.volumePage = volumePage;
        b.plan.pages.push_back(std::move(c));
    }
    return std::move(b.plan);
}

}  // namespace qx::epub
