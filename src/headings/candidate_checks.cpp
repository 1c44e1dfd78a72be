#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "headings/candidates.h"
#include "headings/families.h"

namespace qx::headings {
namespace {

// How many non-blank lines may stand between a chapter's heading and a line
// that repeats its number for that line still to count as the title shown
// again (sites often repeat it as the first line of the text).
constexpr int kRepeatWindow = 2;
// A run of headings with (almost) nothing between them, this long or longer, that the
// book numbers again elsewhere with the same titles: a list of contents...
constexpr std::size_t kContentsRun = 3;
// (An entry may have a line of its own under it: a date, a word count.)
constexpr std::int64_t kContentsLineBetween = 1;
constexpr std::int64_t kContentsLineBytes = 80;
// (A list may leave out an entry or two that the book has.)
constexpr int kContentsSkip = 3;
// ...when this share of its entries is found again.
constexpr double kContentsFoundAgain = 0.6;
// A number line this close to a heading of the same number belongs to it.
constexpr std::int64_t kShadowLines = 2;
// A heading whose number does not follow on still stays one with at least
// this many lines of text on either side (or a quarter of the usual chapter).
constexpr std::int64_t kChapterLines = 3;

bool Strong(const Candidate& c) {
    return !c.dropped && !c.weak && !c.slotOnly;
}

bool StrongNumberedChapter(const Candidate& c) {
    return Strong(c) && c.kind == Kind::Chapter && c.number.has_value();
}

// Two titles that a list of contents and the text share: the same, one
// cut short, or one of them without a title.
bool RestsAgree(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty() || a == b)
        return true;
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    return shorter.size() >= 4 && longer.compare(0, shorter.size(), shorter) == 0;
}

}  // namespace

bool IsNumberedChapter(const Candidate& c) {
    return !c.dropped && c.kind == Kind::Chapter && c.number;
}

void ResolveParts(std::vector<Candidate>& cs) {
    const auto chapters = std::count_if(cs.begin(), cs.end(), StrongNumberedChapter);
    for (auto& c : cs) {
        if (c.kind == Kind::Part)
            c.kind = chapters >= 2 ? Kind::Volume : Kind::Chapter;
    }
}

void DropContentsLists(std::vector<Candidate>& cs) {
    // Rows of two headings, and a heading alone on the line right after
    // such rows (the last row of an odd count).
    const Candidate* lastRow = nullptr;
    for (auto& c : cs) {
        const bool oddLast = lastRow && c.ordinal == lastRow->ordinal + 1 && c.number && lastRow->number &&
                             c.family == lastRow->family && *c.number > *lastRow->number;
        if (c.contentsRow || oddLast) {
            c.dropped = c.contents = true;
            lastRow = &c;
        }
    }
    // Where each numbered heading stands, by kind, family and number. Weak
    // candidates count here: a list of contents repeats a glued title that
    // reads like a sentence as it stands.
    auto listed = [](const Candidate& c) { return !c.dropped && !c.slotOnly; };
    std::unordered_map<std::string, std::uint64_t> familyIds;
    auto keyOf = [&](const Candidate& c) {
        const std::uint64_t family = familyIds.try_emplace(c.family, familyIds.size()).first->second;
        return family << 36 | static_cast<std::uint64_t>(c.kind) << 32 | static_cast<std::uint32_t>(*c.number);
    };
    // One sorted table of (key, candidate) rather than a list per key: a
    // book may have a million headings, each of its own number.
    std::vector<std::pair<std::uint64_t, std::size_t>> where;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (listed(cs[k]) && cs[k].number)
            where.emplace_back(keyOf(cs[k]), k);
    }
    std::sort(where.begin(), where.end());
    // Runs of heading lines with nothing between them, each family numbered
    // one after the other within it.
    struct Run {
        std::vector<std::size_t> members;
        std::size_t begin = 0, end = 0;  // candidates [begin, end) it spans
        std::size_t entries = 0;         // numbered members
    };
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < cs.size()) {
        if (!listed(cs[i])) {
            ++i;
            continue;
        }
        Run run;
        run.members.push_back(i);
        std::map<std::string, int> lastOf;
        if (cs[i].number)
            lastOf[cs[i].family] = *cs[i].number;
        std::int64_t lastOrdinal = cs[i].ordinal;
        std::int64_t lastBody = cs[i].bodyStart;
        std::size_t j = i + 1;
        for (; j < cs.size(); ++j) {
            const Candidate& c = cs[j];
            if (c.dropped)
                continue;
            // The line between two entries is short; a chapter of one line is no entry's note.
            if (c.ordinal > lastOrdinal + 1 + kContentsLineBetween ||
                (c.ordinal > lastOrdinal + 1 && c.lineStart - lastBody > kContentsLineBytes))
                break;
            lastOrdinal = c.ordinal;
            lastBody = c.bodyStart;
            if (!listed(c))
                continue;
            if (c.number) {
                // One after the other, or an entry or two left out.
                const auto it = lastOf.find(c.family);
                if (it != lastOf.end() && (*c.number <= it->second || *c.number > it->second + kContentsSkip))
                    break;
                lastOf[c.family] = *c.number;
            }
            run.members.push_back(j);
        }
        run.begin = i;
        run.end = j;
        for (const std::size_t m : run.members)
            run.entries += cs[m].number ? 1 : 0;
        if (run.entries >= kContentsRun)
            runs.push_back(std::move(run));
        i = j;
    }
    // The longest runs first: a list of contents lists the whole book, and
    // the chapters it lists (empty ones stand in runs too, in a crawler's
    // output) are not found "again" in it once it is known for a list.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.entries > b.entries; });
    std::vector<bool> inContents(cs.size(), false);
    for (const Run& run : runs) {
        std::size_t foundAgain = 0;
        std::vector<bool> again(run.members.size(), false);
        for (std::size_t r = 0; r < run.members.size(); ++r) {
            const Candidate& c = cs[run.members[r]];
            if (!c.number)
                continue;
            const std::uint64_t key = keyOf(c);
            for (auto at = std::lower_bound(where.begin(), where.end(), std::pair{key, std::size_t{0}});
                 at != where.end() && at->first == key; ++at) {
                const std::size_t other = at->second;
                if ((other < run.begin || other >= run.end) && !inContents[other] &&
                    RestsAgree(c.rest, cs[other].rest)) {
                    again[r] = true;
                    break;
                }
            }
            foundAgain += again[r] ? 1 : 0;
        }
        if (static_cast<double>(foundAgain) < kContentsFoundAgain * static_cast<double>(run.entries))
            continue;
        for (std::size_t r = 0; r < run.members.size(); ++r) {
            const std::size_t k = run.members[r];
            inContents[k] = true;
            // The volume whose own contents follow its heading.
            if (r == 0 && cs[k].kind == Kind::Volume && !again[r])
                continue;
            cs[k].dropped = cs[k].contents = true;
            if (r + 1 < run.members.size())
                cs[k].contentsUntil = cs[run.members[r + 1]].lineStart;
            else
                cs[k].contentsLineUnder = run.members.size() > 1 && cs[k].ordinal > cs[run.members[r - 1]].ordinal + 1;
        }
    }
}

void DropIndentedSpecials(std::vector<Candidate>& cs) {
    std::size_t numbered = 0, flush = 0;
    for (const auto& c : cs) {
        if (!StrongNumberedChapter(c))
            continue;
        ++numbered;
        if (!c.indented)
            ++flush;
    }
    if (numbered < 3 || flush * 10 < numbered * 8)
        return;
    for (auto& c : cs) {
        if (c.kind == Kind::Special && c.indented)
            c.dropped = true;
    }
}

void DropShadowFamilies(std::vector<Candidate>& cs) {
    if (std::none_of(cs.begin(), cs.end(), [](const Candidate& c) { return c.learned; }))
        return;
    std::map<std::string, std::vector<std::size_t>> learned;
    std::map<int, std::vector<std::size_t>> byNumber;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (!StrongNumberedChapter(cs[k]))
            continue;
        if (cs[k].learned)
            learned[cs[k].family].push_back(k);
        byNumber[*cs[k].number].push_back(k);
    }
    for (const auto& [family, members] : learned) {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;  // number line, its heading
        for (const std::size_t m : members) {
            for (const std::size_t g : byNumber[*cs[m].number]) {
                if (cs[g].family != family && std::abs(cs[g].ordinal - cs[m].ordinal) <= kShadowLines) {
                    pairs.emplace_back(m, g);
                    break;
                }
            }
        }
        if (pairs.size() * 2 < members.size())
            continue;
        for (auto& c : cs) {
            if (c.family == family)
                c.dropped = true;
        }
        for (const auto& [m, g] : pairs) {
            if (cs[g].lineStart > cs[m].lineStart)
                cs[g].blockStart = std::min(cs[g].blockStart, cs[m].lineStart);
        }
    }
}

std::string MainFamily(const std::vector<Candidate>& cs) {
    std::map<std::string, int> count;
    std::map<std::string, bool> learned;
    for (const auto& c : cs) {
        if (StrongNumberedChapter(c)) {
            ++count[c.family];
            learned[c.family] = c.learned;
        }
    }
    std::string main;
    int most = 0;
    for (const auto& [family, n] : count) {
        // On a tie a rule's family comes before the book's own pattern.
        if (n > most || (n == most && learned[main] && !learned[family])) {
            main = family;
            most = n;
        }
    }
    // Numbering that starts again at one right under another family's
    // headings lives inside that family's chapters.
    for (const auto& [family, n] : count) {
        if (family == main || n < 2)
            continue;
        int restartsUnder = 0;
        for (std::size_t k = 0; k < cs.size(); ++k) {
            if (!StrongNumberedChapter(cs[k]) || cs[k].family != family)
                continue;
            for (std::size_t next = k + 1; next < cs.size(); ++next) {
                if (!StrongNumberedChapter(cs[next]))
                    continue;
                if (cs[next].family == main && cs[next].number == 1)
                    ++restartsUnder;
                break;
            }
        }
        if (restartsUnder >= 2)
            return family;
    }
    return main;
}

void DropSecondaryFamilies(std::vector<Candidate>& cs, const std::string& main) {
    std::map<std::string, std::vector<std::size_t>> families;
    std::vector<std::int64_t> mainAt;  // lines of the main family's headings
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (!StrongNumberedChapter(cs[k]))
            continue;
        if (cs[k].family == main) {
            mainAt.push_back(cs[k].ordinal);
        } else if (!cs[k].userRule) {
            families[cs[k].family].push_back(k);
        }
    }
    for (const auto& [family, members] : families) {
        std::vector<int> numbers;
        std::size_t inside = 0;
        for (const std::size_t k : members) {
            numbers.push_back(*cs[k].number);
            const auto after = std::upper_bound(mainAt.begin(), mainAt.end(), cs[k].ordinal);
            if (after != mainAt.begin() && after != mainAt.end())
                ++inside;
        }
        const NumberChain chain = FollowNumbers(numbers);
        const bool ownSequence =
            chain.chain.size() >= 3 && static_cast<double>(chain.inOrder + 1) >= 0.6 * static_cast<double>(members.size());
        const bool nested = mainAt.size() >= 3 && inside * 2 > members.size();
        if (ownSequence && !nested)
            continue;
        for (auto& c : cs) {
            if (c.family == family && c.kind == Kind::Chapter)
                c.dropped = true;
        }
    }

    // Volumes: a family other than the one with the most volumes stays only
    // when it counts on (第二部 in a book of 第N卷 is a line of text).
    std::map<std::string, std::vector<std::size_t>> volumes;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (Strong(cs[k]) && cs[k].kind == Kind::Volume && cs[k].number && !cs[k].userRule)
            volumes[cs[k].family].push_back(k);
    }
    std::string mainVolumes;
    for (const auto& [family, members] : volumes) {
        if (mainVolumes.empty() || members.size() > volumes[mainVolumes].size())
            mainVolumes = family;
    }
    for (const auto& [family, members] : volumes) {
        if (family == mainVolumes)
            continue;
        std::vector<int> numbers;
        for (const std::size_t k : members)
            numbers.push_back(*cs[k].number);
        if (FollowNumbers(numbers).inOrder >= 1)
            continue;
        for (const std::size_t k : members)
            cs[k].dropped = true;
    }
}

void CheckSequences(std::vector<Candidate>& cs, const std::string& main) {
    // The usual distance between chapters, in lines: a heading whose number
    // does not follow on is a chapter still when it stands so far from its
    // neighbours, and a line of text when it stands among them.
    std::vector<std::int64_t> gaps;
    std::optional<std::int64_t> previous;
    for (const auto& c : cs) {
        if (!StrongNumberedChapter(c) || c.family != main)
            continue;
        if (previous)
            gaps.push_back(c.ordinal - *previous - 1);
        previous = c.ordinal;
    }
    std::int64_t chapterLines = kChapterLines;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        chapterLines = std::max(chapterLines, gaps[gaps.size() / 2] / 4);
    }

    struct State {
        std::optional<int> last;
        std::optional<std::size_t> lastIndex;
    };
    std::map<std::string, State> families;
    std::map<std::string, std::optional<int>> volumeLast;
    std::optional<std::size_t> lastAccepted;
    std::optional<int> volumeNumber;
    std::string volumeTitle;
    bool afterVolume = false;

    // The next candidate of `family` still standing: strong ones only, or
    // weak ones too.
    auto nextOf = [&](std::size_t i, const std::string& family, bool strongOnly) -> const Candidate* {
        for (std::size_t k = i + 1; k < cs.size(); ++k) {
            const Candidate& c = cs[k];
            if (c.dropped || c.slotOnly || c.kind != Kind::Chapter || !c.number || c.family != family)
                continue;
            if (strongOnly && c.weak)
                continue;
            return &c;
        }
        return nullptr;
    };
    auto chapterLike = [&](std::size_t i) {
        const Candidate& c = cs[i];
        const std::int64_t before = lastAccepted ? c.ordinal - cs[*lastAccepted].ordinal - 1 : c.ordinal;
        std::int64_t after = chapterLines;
        for (std::size_t k = i + 1; k < cs.size(); ++k) {
            if (!cs[k].dropped) {
                after = cs[k].ordinal - c.ordinal - 1;
                break;
            }
        }
        return before >= chapterLines && after >= chapterLines;
    };
    auto accept = [&](std::size_t i, int sequence) {
        Candidate& c = cs[i];
        c.afterVolume = afterVolume;
        c.sequenceNumber = sequence;
        afterVolume = false;
        State& s = families[c.family];
        s.last = sequence;
        s.lastIndex = i;
        lastAccepted = i;
    };

    // Lines of the book's own pattern on neighbouring lines that do not go
    // on with the book's numbering are the items of a list inside a chapter
    // (1、物理学, 2、化学), not chapters: only the last of them may still be
    // the chapter that the numbering expects. (Neighbouring lines that go on
    // with it are empty chapters, as a crawler leaves them.)
    std::vector<bool> runStart(cs.size(), false), inRun(cs.size(), false), runGoesOn(cs.size(), false);
    {
        std::optional<std::size_t> before;
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (cs[i].dropped)
                continue;
            if (before && cs[i].learned && cs[*before].learned && cs[i].family == cs[*before].family &&
                cs[i].ordinal == cs[*before].ordinal + 1) {
                runStart[*before] = !inRun[*before];
                inRun[i] = inRun[*before] = true;
                runGoesOn[*before] = true;
            }
            before = i;
        }
    }
    bool inList = false;

    for (std::size_t i = 0; i < cs.size(); ++i) {
        Candidate& c = cs[i];
        if (c.dropped)
            continue;
        if (runStart[i]) {
            // A run that does not go on from the numbering before it is a
            // list, unless the book goes on from the run rather than from
            // what came before it (then what came before was astray).
            const State& s = families[c.family];
            inList = s.last && (!c.number || *c.number != *s.last + 1);
            if (inList) {
                std::size_t end = i;
                while (runGoesOn[end]) {
                    std::size_t k = end + 1;
                    while (k < cs.size() && cs[k].dropped)
                        ++k;
                    if (k >= cs.size())
                        break;
                    end = k;
                }
                const Candidate* next = nextOf(end, c.family, true);
                if (next && cs[end].number && *next->number == *cs[end].number + 1 && *next->number != *s.last + 1)
                    inList = false;
            }
        }
        if (inRun[i] && inList) {
            const State& s = families[c.family];
            if (runGoesOn[i] || !c.number || !s.last || *c.number != *s.last + 1) {
                c.dropped = true;
                continue;
            }
        }
        if (c.kind == Kind::Volume) {
            // The same volume heading again (a site repeating it before every
            // chapter) starts no new volume; it stays in the text.
            if (lastAccepted && c.number == volumeNumber && c.title == volumeTitle) {
                c.dropped = true;
                continue;
            }
            auto& last = volumeLast[c.family];
            if (c.weak && !(c.number && (last ? *c.number == *last + 1 : *c.number == 1))) {
                c.dropped = true;
                continue;
            }
            if (c.number)
                last = c.number;
            volumeNumber = c.number;
            volumeTitle = c.title;
            afterVolume = true;
            lastAccepted = i;
            continue;
        }
        if (c.slotOnly) {
            // A typo in the number or the unit, where the main sequence lacks
            // exactly one number.
            const State& s = families[main];
            const Candidate* next = nextOf(i, main, true);
            const bool fills = s.last && next && *next->number == *s.last + 2 && (!c.number || *c.number == *s.last + 1);
            if (!fills) {
                c.dropped = true;
                continue;
            }
            c.family = main;
            accept(i, *s.last + 1);
            continue;
        }
        if (!c.number) {  // special headings, and user rules without a number
            if (c.weak) {
                c.dropped = true;
                continue;
            }
            lastAccepted = i;
            continue;
        }
        State& s = families[c.family];
        const int n = *c.number;
        bool ok = true;
        int sequence = n;
        if (c.weak) {
            // Only where the numbering expects it, and not where the heading
            // of that number comes next.
            const Candidate* next = nextOf(i, c.family, false);
            if (!s.last) {
                ok = next && *next->number == n + 1;
            } else if (n == *s.last + 1) {
                ok = !(next && *next->number == n);
            } else if (n == 1 && afterVolume) {
                ok = true;
            } else if (n == 1 && *s.last > 1 && !c.prefix.empty()) {
                // A volume's name merged into its first chapter's line.
                ok = next && *next->number == 2;
            } else {
                ok = false;
            }
        } else if (s.last) {
            const int last = *s.last;
            const Candidate* next = nextOf(i, c.family, true);
            if (n == last + 1 || (afterVolume && n == 1)) {
                ok = true;
            } else if (n == last) {
                const std::int64_t between = lastAccepted ? c.ordinal - cs[*lastAccepted].ordinal - 1 : 0;
                // The title shown again right under the heading.
                ok = !(lastAccepted && lastAccepted == s.lastIndex && between <= kRepeatWindow);
            } else if (next && *next->number == last + 2 && n != last + 2) {
                // 433, 424, 435: the book goes on as if this were 434.
                sequence = last + 1;
            } else if (n < last) {
                ok = n == 1 || (next && *next->number == n + 1) || chapterLike(i);
            } else {
                ok = !(next && *next->number == last + 1) || chapterLike(i);
            }
        }
        if (!ok) {
            c.dropped = true;
            continue;
        }
        accept(i, sequence);
    }
}

}  // namespace qx::headings
