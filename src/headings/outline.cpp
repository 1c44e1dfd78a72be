#include "headings/outline.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "headings/candidates.h"
#include "headings/families.h"
#include "headings/shape.h"
#include "runtime/encoding.h"
#include "runtime/gbk_text.h"
#include "runtime/threads.h"

namespace qx::headings {
namespace {

std::string FamilyOf(const LineMatch& m) {
    if (m.userRule)
        return "rule" + std::to_string(m.rule);
    return m.unit;
}

// Calls `visit(lineStart, line)` for every line, the line without its end.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        std::size_t lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == '\r')
            --lineEnd;
        visit(pos, text.substr(pos, lineEnd - pos));
        pos = end + 1;
    }
}

// GBK text without its blanks (half-width, tabs, ideographic spaces).
std::string WithoutBlanks(std::string_view gbk) {
    std::string out;
    for (std::size_t at = 0; at < gbk.size();) {
        const std::size_t n = runtime::CharLengthAt(gbk, at);
        const bool blank = (n == 1 && (gbk[at] == ' ' || gbk[at] == '\t')) ||
                           (n == 2 && gbk[at] == '\xA1' && gbk[at + 1] == '\xA1');
        if (!blank)
            out.append(gbk.substr(at, n));
        at += n;
    }
    return out;
}

// The text of a line before its heading, trimmed.
std::string PrefixOf(std::string_view line, std::size_t prefixEnd) {
    const std::size_t indent = IndentOf(line);
    if (prefixEnd <= indent)
        return {};
    return std::string(runtime::Trim(line.substr(indent, prefixEnd - indent)));
}

// The lines with a heading's shape that no rule accepted, with what the
// candidates made of them need.
struct ShapeLines {
    std::vector<ShapeLine> lines;
    std::vector<std::int64_t> bodyStart;
    std::vector<std::string> title, rest, prefix;  // GBK
    std::vector<std::size_t> headLength;
};

// The candidates and shape lines of one stretch of the text (from a line's
// start to a line's start), with their places in the whole text; ordinals
// count the stretch's own non-blank lines.
struct Stretch {
    std::vector<Candidate> out;
    ShapeLines shapes;
    std::int64_t nonBlank = 0;
};

// The lines of a stretch that may be headings: room for their candidates is
// made before they are found, since a book of a million short chapters
// would otherwise move its candidates some twenty times and hold them twice
// while it does. (A rule of the user's may match any line: then no more than
// a heading for every 24 bytes, which no book comes near.)
std::size_t RoomFor(std::string_view text, std::size_t from, std::size_t to, const Matcher& matcher) {
    std::size_t mayBe = 0;
    ForEachLine(text.substr(from, to - from),
                [&](std::size_t, std::string_view line) { mayBe += matcher.MayMatch(line) ? 1 : 0; });
    return std::min(mayBe, (to - from) / 24 + 16);
}

void ScanStretch(std::string_view text, std::size_t from, std::size_t to, const Matcher& matcher, Stretch& stretch) {
    std::int64_t ordinal = 0;
    ForEachLine(text.substr(from, to - from), [&](std::size_t offset, std::string_view line) {
        const std::size_t start = from + offset;
        if (IsBlankLine(line))
            return;
        const std::size_t next = std::min(
            text.size(), start + line.size() +
                             (text.size() > start + line.size() && text[start + line.size()] == '\r' ? 2 : 1));
        std::optional<LineMatch> m;
        const bool mayMatch = matcher.MayMatch(line);
        if (mayMatch)
            m = matcher.Match(line, true);
        if (m) {
            Candidate c;
            c.lineStart = c.blockStart = static_cast<std::int64_t>(start);
            c.ordinal = ordinal;
            c.kind = m->kind;
            c.number = m->number;
            c.family = FamilyOf(*m);
            c.title = std::string(line.substr(m->headingBegin, m->headingEnd - m->headingBegin));
            c.headLength = std::min(m->headingEnd, std::max(m->titleBegin, m->headingBegin)) - m->headingBegin;
            c.rest = WithoutBlanks(line.substr(m->titleBegin, m->headingEnd - std::min(m->headingEnd, m->titleBegin)));
            c.rule = m->rule;
            c.userRule = m->userRule;
            c.weak = m->weak;
            c.contentsRow = m->secondHeading;
            c.indented = m->headingBegin > 0 && IndentOf(line) > 0;
            if (m->prefixEnd > 0) {
                c.prefix = PrefixOf(line, m->prefixEnd);
                c.weak = true;
            }
            const std::size_t bodyAt = m->chapterOnSameLine ? *m->chapterOnSameLine : m->bodyBegin;
            // A heading that fills its line: the body starts on the next line.
            c.bodyStart = bodyAt >= line.size() ? static_cast<std::int64_t>(next)
                                                : static_cast<std::int64_t>(start + bodyAt);
            stretch.out.push_back(std::move(c));
            if (m->chapterOnSameLine) {
                // The chapter heading that shares the volume's line.
                const std::string_view rest = line.substr(*m->chapterOnSameLine);
                if (const auto chapter = matcher.Match(rest, true)) {
                    Candidate ch = stretch.out.back();
                    ch.kind = chapter->kind;
                    ch.number = chapter->number;
                    ch.family = FamilyOf(*chapter);
                    ch.title =
                        std::string(rest.substr(chapter->headingBegin, chapter->headingEnd - chapter->headingBegin));
                    ch.headLength = std::min(chapter->headingEnd, std::max(chapter->titleBegin, chapter->headingBegin)) -
                                    chapter->headingBegin;
                    ch.rest = WithoutBlanks(rest.substr(
                        chapter->titleBegin, chapter->headingEnd - std::min(chapter->headingEnd, chapter->titleBegin)));
                    ch.rule = chapter->rule;
                    ch.userRule = chapter->userRule;
                    ch.weak = chapter->weak || ch.weak;
                    ch.prefix.clear();
                    const bool chapterWhole = chapter->bodyBegin >= rest.size();
                    ch.bodyStart = chapterWhole ? static_cast<std::int64_t>(next)
                                                : static_cast<std::int64_t>(start + *m->chapterOnSameLine +
                                                                            chapter->bodyBegin);
                    stretch.out.back().bodyStart = static_cast<std::int64_t>(start + *m->chapterOnSameLine);
                    stretch.out.push_back(std::move(ch));
                }
            }
        } else if (mayMatch ? MayHaveShape(line) : MayHaveShapeWithoutDi(line)) {
            if (auto s = ShapeOf(line)) {
                stretch.shapes.title.emplace_back(line.substr(s->headingBegin, s->headingEnd - s->headingBegin));
                stretch.shapes.headLength.push_back(std::min(s->titleBegin, s->headingEnd) - s->headingBegin);
                stretch.shapes.rest.push_back(WithoutBlanks(line.substr(s->titleBegin, s->headingEnd - s->titleBegin)));
                stretch.shapes.prefix.push_back(s->prefixEnd ? PrefixOf(line, s->prefixEnd) : std::string());
                stretch.shapes.bodyStart.push_back(static_cast<std::int64_t>(next));
                stretch.shapes.lines.push_back({ordinal, static_cast<std::int64_t>(start), std::move(*s)});
            }
        }
        ++ordinal;
    });
    stretch.nonBlank = ordinal;
}

// Every line tried: the text in one stretch per core (the matcher may be
// used by several threads at once), the stretches joined in order.
std::vector<Candidate> Scan(std::string_view text, const Matcher& matcher, ShapeLines& shapes) {
    constexpr std::size_t kStretchBytes = 1 << 20;
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(runtime::WorkerCount(), text.size() / kStretchBytes + 1));
    std::vector<std::size_t> bounds{0};
    for (std::size_t w = 1; w < workers; ++w) {
        const std::size_t lf = text.find('\n', std::max(bounds.back(), text.size() / workers * w));
        if (lf == std::string_view::npos) break;
        bounds.push_back(lf + 1);
    }
    bounds.push_back(text.size());
    std::vector<Stretch> stretches(bounds.size() - 1);
    auto onEach = [&](auto&& work) {
        std::vector<std::thread> threads;
        for (std::size_t k = 1; k < stretches.size(); ++k)
            threads.emplace_back([&, k] { work(k); });
        work(0);
        for (auto& t : threads)
            t.join();
    };
    // The first stretch has room for all (the others are joined to it), the
    // others for their own.
    std::vector<std::size_t> room(stretches.size());
    onEach([&](std::size_t k) { room[k] = RoomFor(text, bounds[k], bounds[k + 1], matcher); });
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        std::size_t total = 0;
        for (std::size_t j = 0; j < room.size(); ++j)
            total += j == k || k == 0 ? room[j] : 0;
        stretches[k].out.reserve(total);
    }
    onEach([&](std::size_t k) { ScanStretch(text, bounds[k], bounds[k + 1], matcher, stretches[k]); });

    std::vector<Candidate> out = std::move(stretches[0].out);
    shapes = std::move(stretches[0].shapes);
    std::int64_t ordinals = stretches[0].nonBlank;
    for (std::size_t k = 1; k < stretches.size(); ++k) {
        Stretch& st = stretches[k];
        for (auto& c : st.out) {
            c.ordinal += ordinals;
            out.push_back(std::move(c));
        }
        st.out = {};
        for (auto& line : st.shapes.lines)
            line.ordinal += ordinals;
        auto append = [](auto& into, auto& from) {
            into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
            from = {};
        };
        append(shapes.lines, st.shapes.lines);
        append(shapes.bodyStart, st.shapes.bodyStart);
        append(shapes.title, st.shapes.title);
        append(shapes.rest, st.shapes.rest);
        append(shapes.prefix, st.shapes.prefix);
        append(shapes.headLength, st.shapes.headLength);
        ordinals += st.nonBlank;
    }
    return out;
}

Candidate FromShape(const ShapeLines& shapes, std::size_t k, const std::string& family) {
    const ShapeLine& line = shapes.lines[k];
    Candidate c;
    c.lineStart = c.blockStart = line.lineStart;
    c.bodyStart = shapes.bodyStart[k];
    c.ordinal = line.ordinal;
    c.kind = Kind::Chapter;
    c.number = line.shape.number;
    c.family = family;
    c.title = shapes.title[k];
    c.headLength = shapes.headLength[k];
    c.rest = shapes.rest[k];
    c.prefix = shapes.prefix[k];
    c.learned = true;
    c.weak = !c.prefix.empty();
    c.contentsRow = line.shape.secondHeading;
    return c;
}

// The book's own pattern and the lines that may fill a gap in the main
// sequence join the candidates, in text order.
void AddShapeCandidates(std::vector<Candidate>& cs, const ShapeLines& shapes,
                        const std::vector<LearnedFamily>& learned) {
    std::vector<bool> used(shapes.lines.size(), false);
    std::vector<Candidate> added;
    for (const auto& f : learned) {
        for (const std::size_t k : f.lines) {
            if (used[k])
                continue;
            used[k] = true;
            added.push_back(FromShape(shapes, k, "#" + f.key));
        }
    }
    // Lines that differ from a family only in their separator ("20 远征"
    // among "19.三体"): a heading where the family's numbering expects it.
    for (const auto& f : learned) {
        for (std::size_t k = 0; k < shapes.lines.size(); ++k) {
            if (used[k] || shapes.lines[k].shape.base != f.base || !shapes.lines[k].shape.number)
                continue;
            used[k] = true;
            Candidate c = FromShape(shapes, k, "#" + f.key);
            c.weak = true;
            added.push_back(std::move(c));
        }
    }
    // 第两百而十二章, 第1009张: a heading with a typo, for a gap of one.
    for (std::size_t k = 0; k < shapes.lines.size(); ++k) {
        const LineShape& s = shapes.lines[k].shape;
        if (used[k] || !s.di || s.prefixEnd || (s.number && (s.knownUnit || s.unit.empty())))
            continue;
        Candidate c = FromShape(shapes, k, std::string());
        c.learned = false;
        c.slotOnly = true;
        added.push_back(std::move(c));
    }
    if (added.empty())
        return;
    cs.insert(cs.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::stable_sort(cs.begin(), cs.end(),
                     [](const Candidate& a, const Candidate& b) { return a.lineStart < b.lineStart; });
}

// A prefix that the book puts before (nearly) every heading is its own
// name: no heading is weak for it.
void AcceptTheBooksPrefix(std::vector<Candidate>& cs) {
    std::map<std::string, int> count;
    int numbered = 0;
    for (const auto& c : cs) {
        if (c.kind != Kind::Chapter || !c.number || c.dropped)
            continue;
        ++numbered;
        if (!c.prefix.empty())
            ++count[c.prefix];
    }
    for (auto& c : cs) {
        const auto it = c.prefix.empty() ? count.end() : count.find(c.prefix);
        if (it != count.end() && it->second >= 3 && it->second * 2 > numbered) {
            c.weak = false;
            c.prefix.clear();
        }
    }
}

// Text before a heading that is a site's mark, not a volume's name.
bool IsSiteMark(std::string_view gbk) {
    std::string utf8 = runtime::GbkToUtf8(gbk);
    std::size_t ascii = 0;
    for (char& ch : utf8) {
        if (static_cast<unsigned char>(ch) < 0x80) {
            ++ascii;
            ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        }
    }
    for (const char* mark : {"www", "http", ".com", ".net", ".org", "txt", "小说", "书网", "下载", "首发", "手机",
                             "电子书", "阅读", "更新", "vip"}) {
        if (utf8.find(mark) != std::string::npos)
            return true;
    }
    return ascii * 2 > utf8.size();
}

// How a heading looks, to show: its number written as one ("第一章",
// "【01】", "Chapter 1"), and "标题" for a title after it. `head` is the
// heading's number, unit and separator (GBK).
std::string ShapeDisplay(std::string_view head, bool titled) {
    // Three UTF-8 bytes each.
    static const std::string_view kChineseDigits = "零〇○一二两兩三四五六七八九十百千万萬廿卅壹贰貳叁參肆伍陆陸柒捌玖拾佰仟";
    const std::string utf8 = runtime::GbkToUtf8(head);
    std::string out;
    char last = 0;         // the kind of the number character just shown: '1', 'w', 'c'
    bool padding = false;  // the number so far is zeros: 00 of 001
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t n;
        const auto lead = static_cast<unsigned char>(utf8[at]);
        n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view ch = std::string_view(utf8).substr(at, n);
        at += n;
        char kind = 0;
        if (n == 1 && ch[0] >= '0' && ch[0] <= '9') {
            kind = '1';
        } else if (ch >= "０" && ch <= "９" && n == 3) {
            kind = 'w';
        } else if (n == 3) {
            for (std::size_t d = 0; d < kChineseDigits.size(); d += 3) {
                if (kChineseDigits.substr(d, 3) == ch)
                    kind = 'c';
            }
        }
        if (kind) {
            const bool zero = ch == "0" || ch == "０";
            if (kind != last) {
                out += kind == '1' ? "1" : kind == 'w' ? "１" : "一";
                padding = zero;
            } else if (padding && kind != 'c') {  // zero-padded: 001
                out.insert(out.size() - (kind == 'w' ? 3 : 1), kind == 'w' ? "０" : "0");
                padding = zero;
            }
            last = kind;
            continue;
        }
        last = 0;
        out += ch;
    }
    if (!titled) {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }
    const char end = out.empty() ? ' ' : out.back();
    return out + (std::isalnum(static_cast<unsigned char>(end)) ? " 标题" : "标题");
}

FoundHeading ToFound(Candidate&& c) {
    FoundHeading h;
    h.lineStart = c.blockStart;
    h.bodyStart = c.bodyStart;
    h.volume = c.kind == Kind::Volume;
    h.special = c.kind == Kind::Special || (c.kind == Kind::Chapter && !c.number);
    h.title = std::move(c.title);
    h.headLength = c.headLength;
    h.number = c.number;
    h.sequenceNumber = c.sequenceNumber ? c.sequenceNumber : c.number;
    h.family = std::move(c.family);
    h.rule = c.rule;
    h.userRule = c.userRule;
    h.learned = c.learned;
    return h;
}

FoundHeading VolumeBefore(const FoundHeading& chapter, std::string title, int number, bool synthetic) {
    FoundHeading v;
    v.volume = true;
    v.synthetic = synthetic;
    v.lineStart = chapter.lineStart;
    v.bodyStart = chapter.lineStart;
    v.number = v.sequenceNumber = number;
    v.title = std::move(title);
    v.family = "volume";
    return v;
}

// Volumes where the text has no heading of its own for them: a chapter
// line that begins with a volume's name, at a chapter numbered from one
// again ("张三传2－水龙吟 第一回"), or, in a book without volume headings,
// chapter numbering that starts again at one (generated titles).
// `prefixes` holds, for each heading, the text before it on its line.
void AddVolumes(const std::vector<std::string>& prefixes, Outline& outline) {
    const bool volumeHeadings = std::any_of(outline.headings.begin(), outline.headings.end(),
                                            [](const FoundHeading& h) { return h.volume; });
    std::map<std::string, int> last;
    std::vector<bool> restart(outline.headings.size(), false);
    bool firstNumbered = true;
    int restarts = 0;
    for (std::size_t i = 0; i < outline.headings.size(); ++i) {
        const auto& h = outline.headings[i];
        if (h.volume || !h.sequenceNumber)
            continue;
        const auto it = last.find(h.family);
        if (firstNumbered || (it != last.end() && *h.sequenceNumber == 1 && it->second > 1)) {
            restart[i] = true;
            restarts += firstNumbered ? 0 : 1;
        }
        firstNumbered = false;
        last[h.family] = *h.sequenceNumber;
    }
    // The volumes to add, each before the heading it names; the headings
    // are moved only when there are any.
    std::vector<std::pair<std::size_t, FoundHeading>> added;
    int volume = 0;
    std::string lastPrefix;
    for (std::size_t i = 0; i < outline.headings.size(); ++i) {
        if (!restart[i])
            continue;
        const FoundHeading& h = outline.headings[i];
        const std::string& prefix = prefixes[i];
        const bool named = !prefix.empty() && !IsSiteMark(prefix);
        const bool afterVolume = i > 0 && outline.headings[i - 1].volume;
        if (!afterVolume) {
            if (named && prefix != lastPrefix) {
                added.emplace_back(i, VolumeBefore(h, prefix, ++volume, false));
                lastPrefix = prefix;
            } else if (!volumeHeadings && restarts > 0) {
                ++volume;
                added.emplace_back(
                    i, VolumeBefore(h, runtime::Utf8ToGbk("第" + ChineseNumeral(volume) + "卷"), volume, true));
            }
        }
    }
    if (added.empty())
        return;
    std::vector<FoundHeading> with;
    with.reserve(outline.headings.size() + added.size());
    auto next = added.begin();
    for (std::size_t i = 0; i < outline.headings.size(); ++i) {
        if (next != added.end() && next->first == i)
            with.push_back(std::move((next++)->second));
        with.push_back(std::move(outline.headings[i]));
    }
    outline.headings = std::move(with);
}

void ReportFamilies(Outline& outline) {
    std::map<std::string, HeadingFamily> byFamily;
    std::vector<std::string> order;
    for (const auto& h : outline.headings) {
        // Volumes made of a name before a chapter are no kind of heading.
        if (h.synthetic || !h.number || h.userRule || (h.rule < 0 && !h.learned))
            continue;
        auto [it, fresh] = byFamily.try_emplace(h.family);
        HeadingFamily& f = it->second;
        if (fresh) {
            order.push_back(h.family);
            f.volume = h.volume;
            f.learned = h.learned;
            f.shape = ShapeDisplay(std::string_view(h.title).substr(0, std::min(h.headLength, h.title.size())),
                                   h.headLength < h.title.size());
        }
        ++f.lines;
    }
    for (const auto& family : order)
        outline.families.push_back(byFamily[family]);
    std::stable_sort(outline.families.begin(), outline.families.end(),
                     [](const HeadingFamily& a, const HeadingFamily& b) { return a.lines > b.lines; });
}

// The text a dropped line of a list of contents stands for: its line, what
// stands under it up to the next entry, and the line under the last entry
// of a list whose entries have one. Ranges that touch are joined.
void AddContentsRange(std::string_view text, const Candidate& c,
                      std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    const auto size = static_cast<std::int64_t>(text.size());
    auto lineEndAfter = [&](std::int64_t at) {
        const auto lf = text.find('\n', static_cast<std::size_t>(at));
        return lf == std::string_view::npos ? size : static_cast<std::int64_t>(lf) + 1;
    };
    std::int64_t lineEnd = lineEndAfter(c.lineStart);
    if (c.contentsLineUnder) {
        std::int64_t next = lineEnd;
        while (next < size &&
               IsBlankLine(text.substr(static_cast<std::size_t>(next), static_cast<std::size_t>(lineEndAfter(next) - next))))
            next = lineEndAfter(next);
        if (next < size)
            lineEnd = lineEndAfter(next);
    }
    const std::int64_t end = std::max(lineEnd, c.contentsUntil);
    if (!ranges.empty() && ranges.back().second >= c.lineStart)
        ranges.back().second = std::max(ranges.back().second, end);
    else
        ranges.emplace_back(c.lineStart, end);
}

}  // namespace

Outline FindHeadings(std::string_view text, const Matcher& matcher) {
    ShapeLines shapes;
    std::vector<Candidate> cs = Scan(text, matcher, shapes);
    std::vector<LearnedFamily> learned;
    if (matcher.LearnsBookPattern())
        learned = LearnFamilies(shapes.lines, static_cast<std::int64_t>(text.size()));
    AddShapeCandidates(cs, shapes, learned);
    AcceptTheBooksPrefix(cs);
    ResolveParts(cs);
    DropContentsLists(cs);
    DropIndentedSpecials(cs);
    DropShadowFamilies(cs);
    const std::string main = MainFamily(cs);
    DropSecondaryFamilies(cs, main);
    CheckSequences(cs, main);

    Outline outline;
    std::vector<std::string> prefixes;  // of the headings, for the volumes they may name
    // Room for exactly the headings: the candidates are still held, and a
    // book may have a million of each.
    const auto kept = static_cast<std::size_t>(
        std::count_if(cs.begin(), cs.end(), [](const Candidate& c) { return !c.dropped; }));
    outline.headings.reserve(kept);
    prefixes.reserve(kept);
    for (auto& c : cs) {
        if (c.dropped) {
            if (!c.slotOnly)
                ++outline.rejected;
            if (c.contents)
                AddContentsRange(text, c, outline.contents);
        } else {
            prefixes.push_back(std::move(c.prefix));
            outline.headings.push_back(ToFound(std::move(c)));
        }
    }
    cs = {};
    AddVolumes(prefixes, outline);
    ReportFamilies(outline);
    return outline;
}

std::vector<int> CountPerRule(std::string_view text, const Matcher& matcher) {
    std::vector<int> counts(matcher.RuleCount(), 0);
    ForEachLine(text, [&](std::size_t, std::string_view line) {
        if (!matcher.MayMatch(line))
            return;
        if (const auto m = matcher.Match(line)) {
            if (m->rule >= 0 && static_cast<std::size_t>(m->rule) < counts.size())
                ++counts[static_cast<std::size_t>(m->rule)];
        }
    });
    return counts;
}

std::string ChineseNumeral(int value) {
    static const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    if (value <= 0)
        return kDigits[0];
    if (value >= 10000)
        return std::to_string(value);
    std::string out;
    const int thousands = value / 1000, hundreds = value / 100 % 10, tens = value / 10 % 10, ones = value % 10;
    bool zero = false;  // a 零 is owed before the next digit
    if (thousands)
        out += std::string(kDigits[thousands]) + "千";
    if (hundreds) {
        out += std::string(kDigits[hundreds]) + "百";
    } else if (thousands && (tens || ones)) {
        zero = true;
    }
    if (tens) {
        if (zero)
            out += kDigits[0];
        zero = false;
        if (!(tens == 1 && value < 20))
            out += kDigits[tens];
        out += "十";
    } else if ((thousands || hundreds) && ones) {
        zero = true;
    }
    if (ones) {
        if (zero)
            out += kDigits[0];
        out += kDigits[ones];
    }
    return out;
}

SequenceVerdict JudgeSequence(const Outline& outline) {
    SequenceVerdict v;
    std::map<std::string, int> last;
    bool userHeadings = false;
    for (const auto& h : outline.headings) {
        if (h.volume)
            continue;
        ++v.chapters;
        userHeadings = userHeadings || h.userRule;
        if (!h.sequenceNumber)
            continue;
        ++v.numbered;
        if (v.firstTitle.empty())
            v.firstTitle = h.title;
        const auto it = last.find(h.family);
        if (it == last.end() || *h.sequenceNumber == it->second + 1 || *h.sequenceNumber == 1)
            ++v.inOrder;
        last[h.family] = *h.sequenceNumber;
    }
    // The user's own rules are what the user asks for, numbered or not.
    v.consistent = (v.numbered >= 3 && v.inOrder * 10 >= v.numbered * 7) || userHeadings;
    return v;
}

}  // namespace qx::headings
