// Compiled as GBK: the texts here are the program's own, in GBK bytes.
//
// Loading by headings: the headings that the rules find become the Index,
// built the way separate-lines mode builds it (entry and node texts, volume
// numbers, labels), so every later step works on it unchanged. A chapter's
// body runs from after its heading to the last line with text before the
// next heading; the last chapter's body runs to the end of the text.

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "headings/outline.h"
#include "runtime/encoding.h"
#include "runtime/gbk_text.h"
#include "text/chapters.h"
#include "text/index_building.h"
#include "text/messages.h"
#include "text/site_furniture.h"

namespace qx::text {
namespace {

using namespace detail;
using headings::IsBlankLine;

// The offset just after the last line in [from, to) that `leftOut` does not
// take (a line given with its line end), or `from` when there is none.
template <class LeftOut>
std::int64_t EndBefore(std::string_view text, std::int64_t from, std::int64_t to, LeftOut&& leftOut) {
    if (to > static_cast<std::int64_t>(text.size()))
        to = static_cast<std::int64_t>(text.size());
    while (to > from) {
        // The line that ends at `to` (its line end included).
        std::int64_t lineStart = from;
        if (to - 1 > from) {
            const void* lf = memrchr(text.data() + from, '\n', static_cast<std::size_t>(to - 1 - from));
            if (lf)
                lineStart = static_cast<const char*>(lf) - text.data() + 1;
        }
        if (!leftOut(text.substr(static_cast<std::size_t>(lineStart), static_cast<std::size_t>(to - lineStart))))
            return to;
        to = lineStart;
    }
    return from;
}

// The offset just after the last line with text in [from, to), or `from`
// when there is none.
std::int64_t ContentEnd(std::string_view text, std::int64_t from, std::int64_t to) {
    return EndBefore(text, from, to, [](std::string_view line) { return IsBlankLine(line); });
}

// A list of contents' own heading line: 目录, 目 录, 章节目录.
bool IsContentsCaption(std::string_view line) {
    std::string word;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t n = runtime::CharLengthAt(line, at);
        const std::string_view c = line.substr(at, n);
        if (c != " " && c != "\t" && c != "\r" && c != "　")
            word += c;
        at += n;
    }
    for (const char* caption : {"目录", "目錄", "章节目录", "章節目錄", "目次", "全书目录", "作品目录", "内容目录"}) {
        if (word == caption)
            return true;
    }
    return false;
}

// The book's own title line: 《书名》, maybe with its author after it.
bool IsBookTitleLine(std::string_view line) {
    const std::string_view t = runtime::Trim(line);
    return t.size() <= 64 && t.substr(0, 2) == "《" && t.find("》") != std::string_view::npos;
}

// Text in [from, to) that holds nothing of the book: lists of contents (the
// lines the heading checks found to be one, and their caption), the book's
// title line and card (书名：, 作者：, 状态：, and a short title line right
// above 作者：), and what download sites put around a book. The book's
// chapters and title page say all of it, so it makes no chapter of its own.
bool OnlyFurniture(std::string_view text, std::int64_t from, std::int64_t to,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& contents) {
    bool any = false;
    auto pos = static_cast<std::size_t>(from);
    const auto stop = static_cast<std::size_t>(std::min<std::int64_t>(to, static_cast<std::int64_t>(text.size())));
    std::string_view pending;  // a short line that is the title when 作者： follows it
    while (pos < stop) {
        const auto lf = text.find('\n', pos);
        const std::size_t lineEnd = lf == std::string_view::npos || lf >= stop ? stop : lf;
        std::string_view line = text.substr(pos, lineEnd - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lineEnd + 1;
        if (IsBlankLine(line)) continue;
        any = true;
        // The last list that begins at or before the line.
        const auto at = static_cast<std::int64_t>(line.data() - text.data());
        auto it = std::upper_bound(contents.begin(), contents.end(), at,
                                   [](std::int64_t p, const auto& range) { return p < range.first; });
        const bool listed = it != contents.begin() && at < std::prev(it)->second;
        if (listed || IsContentsCaption(line) || IsBookTitleLine(line) || IsSiteFurniture(line)) continue;
        if (IsBookCardLine(line)) {
            pending = {};
            continue;
        }
        if (!pending.empty()) return false;
        // A title without its marks stands above the author's line.
        if (runtime::Trim(line).size() <= 30 && runtime::Find(line, "，") < 0 && runtime::Find(line, "。") < 0) {
            pending = line;
            continue;
        }
        return false;
    }
    return any && pending.empty();
}

// Where the text in [from, to) ends once the site's lines and blank lines
// at its end are left out (the last chapter of a download ends so).
std::int64_t WithoutTrailingFurniture(std::string_view text, std::int64_t from, std::int64_t to) {
    return EndBefore(text, from, to, [](std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        return IsBlankLine(line) || IsSiteFurniture(line);
    });
}

// What the check needs to know of each chapter.
struct Facts {
    std::optional<int> number;    // as the heading writes it
    std::optional<int> sequence;  // as the book's sequence counts it (a mistyped number differs)
    std::string family;
    bool restartAllowed = false;  // first numbered chapter after a volume heading
    bool front = false;           // front matter and volume introductions: not numbered
    std::int64_t bytes = 0;
    bool hasText = false;
};

void Check(const std::vector<Facts>& facts, std::vector<ChapterWarning>& warnings) {
    struct Seen {
        std::optional<int> last;
        std::unordered_map<int, int> chapterOf;  // number → chapter index, since the last restart
    };
    std::map<std::string, Seen> families;
    for (std::size_t k = 0; k < facts.size(); ++k) {
        const Facts& f = facts[k];
        if (!f.sequence)
            continue;
        Seen& s = families[f.family];
        const int n = *f.sequence;
        const int written = f.number.value_or(n);
        // A volume, or numbering that starts again at one, begins a new
        // sequence: its numbers repeat no earlier chapter's.
        if (f.restartAllowed || n == 1)
            s.chapterOf = std::unordered_map<int, int>();  // its buckets go too: volumes may be many
        if (s.last && !(f.restartAllowed && n == 1)) {
            const int last = *s.last;
            const int chapter = static_cast<int>(k);
            const auto twin = s.chapterOf.find(n);
            if (written != n) {
                // A mistyped number where the sequence goes on as if it were right.
                warnings.push_back({chapter, written < last ? WarningKind::Backwards : WarningKind::Gap,
                                    written < last ? msg::BackwardsWarning(last, written)
                                                   : msg::GapWarning(last, written)});
            } else if (n < last) {
                warnings.push_back({chapter, WarningKind::Backwards, msg::BackwardsWarning(last, n)});
            } else if (twin != s.chapterOf.end()) {
                warnings.push_back(
                    {chapter, WarningKind::Duplicate, msg::DuplicateWarning(n, twin->second + 1)});
            } else if (n > last + 1) {
                warnings.push_back({chapter, WarningKind::Gap, msg::GapWarning(last, n)});
            }
        }
        s.last = n;
        s.chapterOf.emplace(n, static_cast<int>(k));
    }

    // Sizes: a chapter far longer than the usual one has probably swallowed
    // the next chapter's heading.
    std::vector<std::int64_t> sizes;
    for (const Facts& f : facts) {
        if (f.hasText && !f.front)
            sizes.push_back(f.bytes);
    }
    std::int64_t median = 0;
    if (sizes.size() >= 5) {
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2),
                         sizes.end());
        median = sizes[sizes.size() / 2];
    }
    for (std::size_t k = 0; k < facts.size(); ++k) {
        const Facts& f = facts[k];
        if (!f.hasText) {
            warnings.push_back({static_cast<int>(k), WarningKind::Empty, Text(msg::kEmptyWarning)});
        } else if (median > 0 && f.bytes > 4 * median && f.bytes > median + 20000) {
            warnings.push_back({static_cast<int>(k), WarningKind::Long,
                                msg::LongWarning(static_cast<int>((f.bytes + median / 2) / median))});
        }
    }
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const ChapterWarning& a, const ChapterWarning& b) { return a.chapter < b.chapter; });
}

}  // namespace

void LoadChaptersByHeadings(Book& book, const headings::RuleSet& rules, runtime::Ui& ui) {
    auto& working = book.workingText;
    if (!working.SeekStart())
        return;
    auto& index = book.index;
    ClearForLoad(index);
    index.ChapterEnd.assign(1, 0);

    const std::string_view text = working.Bytes();
    const auto end = static_cast<std::int64_t>(text.size());
    const headings::Matcher matcher(rules);
    headings::Outline outline = headings::FindHeadings(text, matcher);
    const auto& hs = outline.headings;
    const bool anyHeading = !hs.empty();
    // Room for every chapter at once: a book may have a million, and tables
    // that grow by doubling would hold up to twice that for a moment.
    const std::size_t expected = hs.size() + 1;
    index.titles.reserve(expected);
    index.sizes.reserve(expected);
    index.ChapterStart.reserve(expected);
    index.ChapterEnd.reserve(expected + 1);
    index.volumeNumbers.reserve(expected);
    index.tree.Reserve(expected);

    int volumes = 0;
    int chapterInVolume = 1;
    // Chapters before the first volume stand at the top level, each on its
    // own, rather than under the first of them.
    int volumeNode = -1;
    Text volumeName;
    Text volumeNameHalf;
    std::vector<Text> chapterLabels;
    std::vector<Facts> facts;
    facts.reserve(expected);
    chapterLabels.reserve(expected);
    bool afterVolume = false;
    // Where the last chapter ends: the end of the text, or before what a
    // site put after the book.
    std::int64_t bookEnd = end;

    auto addChapter = [&](const Text& title, std::int64_t start, std::int64_t stop, Facts f) {
        auto texts = ChapterTextsOf(title, volumeName, volumeNameHalf);
        const std::size_t k = index.titles.size();
        AddChapter(index, std::move(texts.entry), start);
        index.tree.Add(std::move(texts.node), volumeNode);
        index.volumeNumbers.push_back(std::to_string(volumes));
        ++chapterInVolume;
        std::int64_t contentEnd = ContentEnd(text, start, stop);
        // What a site put after the book's last chapter is no part of it.
        if (stop == end) {
            const std::int64_t trimmed = WithoutTrailingFurniture(text, start, contentEnd);
            if (trimmed < contentEnd) bookEnd = contentEnd = trimmed;
        }
        SetChapterEnd(index, k, std::max(start, contentEnd));
        f.bytes = contentEnd - start;
        f.hasText = contentEnd > start;
        facts.push_back(std::move(f));
    };

    // The text before the first heading: nothing of it is lost.
    const std::int64_t firstLine = hs.empty() ? end : hs.front().lineStart;
    if (ContentEnd(text, 0, firstLine) > 0 && (hs.empty() || !OnlyFurniture(text, 0, firstLine, outline.contents))) {
        Facts f;
        f.front = true;
        addChapter(Text(msg::kFrontMatterTitle), 0, firstLine, f);
    }

    for (std::size_t i = 0; i < hs.size(); ++i) {
        const auto& h = hs[i];
        const std::int64_t next = i + 1 < hs.size() ? hs[i + 1].lineStart : end;
        if (h.volume) {
            AppendSequenceNumbers(chapterInVolume - 1, chapterLabels);
            ++volumes;
            chapterInVolume = 1;
            volumeName = h.title;
            volumeNameHalf = runtime::ToHalfWidth(volumeName);
            volumeNode = index.tree.Count();
            index.tree.Add(volumeNameHalf);
            afterVolume = true;
            // Text between a volume heading and its first chapter, or a
            // volume without chapters, makes a chapter of the volume's own
            // title, so nothing is lost and no volume is empty.
            // A list of the volume's contents makes no chapter.
            const bool textFollows = h.bodyStart < next && ContentEnd(text, h.bodyStart, next) > h.bodyStart &&
                                     !OnlyFurniture(text, h.bodyStart, next, outline.contents);
            const bool chapterFollows = i + 1 < hs.size() && !hs[i + 1].volume;
            if (textFollows || !chapterFollows) {
                Facts f;
                f.front = true;
                addChapter(h.title, std::min(h.bodyStart, next), next, f);
            }
            continue;
        }
        Facts f;
        f.number = h.number;
        f.sequence = h.sequenceNumber;
        f.family = h.family;
        f.restartAllowed = afterVolume && h.sequenceNumber;
        // A 楔子 between a volume and its first chapter leaves that chapter
        // the first of the volume.
        if (h.sequenceNumber)
            afterVolume = false;
        addChapter(h.title, h.bodyStart, next, f);
    }
    // The headings are in the Index now.
    index.families = std::move(outline.families);
    outline = {};
    AppendSequenceNumbers(chapterInVolume - 1, chapterLabels);
    BuildLabels(index, chapterLabels, volumes);
    chapterLabels = {};

    const std::size_t n = index.titles.size();
    index.ChapterEnd.resize(n + 1, 0);
    if (n > 0)
        index.ChapterEnd[n] = bookEnd;
    index.cursor = n > 0 ? 0 : -1;
    Check(facts, index.warnings);
    facts = {};
    working.Seek(end);

    if (const auto slow = matcher.SetAside(); !slow.empty()) {
        std::string names;
        for (const auto& name : slow)
            names += "\r\n" + runtime::Utf8ToGbk(name);
        ui.Message(std::string(msg::kRulesSetAside) + names, runtime::Icon::Exclamation);
    }
    if (!anyHeading) {
        ui.Status(msg::kNoHeadingsFound);
        return;
    }
    // The warnings stand in chapter order: each new chapter among them is
    // one more suspicious chapter.
    int suspicious = 0;
    for (std::size_t i = 0; i < index.warnings.size(); ++i)
        suspicious += i == 0 || index.warnings[i].chapter != index.warnings[i - 1].chapter ? 1 : 0;
    ui.Status(msg::HeadingsLoaded(static_cast<int>(n), volumes, suspicious));
}

}  // namespace qx::text
