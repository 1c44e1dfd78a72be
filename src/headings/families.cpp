#include "headings/families.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace qx::headings {
namespace {

// A forward jump this small still follows on (a chapter or two missing).
constexpr int kSmallGap = 3;
// At least so many lines run in sequence...
constexpr int kFewestChained = 4;
// ...and they are this share of the lines of the shape (the others are
// lines that happen to begin so)...
constexpr double kChainedShare = 0.6;
// ...from within this share of the text of its start to as near its end...
constexpr double kSpread = 0.5;
// ...with this many lines of text between one and the next, as a rule
// (a list has its items on neighbouring lines).
constexpr std::int64_t kChapterLines = 3;
// A sequence this long over this share of the text is chapters however
// close its lines stand.
constexpr int kLongRun = 50;
constexpr double kLongRunSpread = 0.8;
// (A list of contents before it, or volumes, start it again at one now and then.)
constexpr int kLongRunSegment = 20;

}  // namespace

NumberChain FollowNumbers(const std::vector<int>& numbers) {
    // The longest chain, found over the whole list: a greedy walk from the
    // first number would follow a stray line at the start (a list of
    // contents' last entry, a number in the front matter) and miss the book.
    struct Link {
        int length = 0;
        int inOrder = 0;
        int restarts = 0;
        std::ptrdiff_t previous = -1;
        bool Beats(const Link& o) const {
            return length != o.length ? length > o.length : inOrder > o.inOrder;
        }
    };
    std::vector<Link> links(numbers.size());
    std::unordered_map<int, std::size_t> bestEndingAt;  // a value -> the link that ends the best chain with it
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const int n = numbers[k];
        Link link{1, 0, 0, -1};
        for (int step = 1; step <= kSmallGap; ++step) {
            const auto it = bestEndingAt.find(n - step);
            if (it == bestEndingAt.end())
                continue;
            const Link& from = links[it->second];
            const Link candidate{from.length + 1, from.inOrder + (step == 1 ? 1 : 0), from.restarts,
                                 static_cast<std::ptrdiff_t>(it->second)};
            if (candidate.Beats(link))
                link = candidate;
        }
        if (n == 1 && best && numbers[*best] > 1) {
            const Link& from = links[*best];
            const Link candidate{from.length + 1, from.inOrder + 1, from.restarts + 1,
                                 static_cast<std::ptrdiff_t>(*best)};
            if (candidate.Beats(link))
                link = candidate;
        }
        links[k] = link;
        const auto [it, fresh] = bestEndingAt.try_emplace(n, k);
        if (!fresh && link.Beats(links[it->second]))
            it->second = k;
        if (!best || link.Beats(links[*best]))
            best = k;
    }
    NumberChain c;
    if (!best)
        return c;
    c.inOrder = links[*best].inOrder;
    c.restarts = links[*best].restarts;
    for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(*best); k >= 0; k = links[static_cast<std::size_t>(k)].previous)
        c.chain.push_back(static_cast<std::size_t>(k));
    std::reverse(c.chain.begin(), c.chain.end());
    return c;
}

namespace {

// How many of `members` (lines of one shape) run in sequence as chapters
// do, or nothing when they do not.
std::optional<int> ChainedAsChapters(const std::vector<ShapeLine>& lines, const std::vector<std::size_t>& members,
                                     std::int64_t textBytes) {
    if (members.size() < static_cast<std::size_t>(kFewestChained))
        return std::nullopt;
    std::vector<int> numbers;
    numbers.reserve(members.size());
    for (const std::size_t i : members)
        numbers.push_back(*lines[i].shape.number);
    const NumberChain chain = FollowNumbers(numbers);
    const auto chained = static_cast<int>(chain.chain.size());
    if (chained < kFewestChained || chain.inOrder + 1 < kChainedShare * static_cast<double>(members.size()))
        return std::nullopt;
    // Lists that start again at one in every chapter are no chapters.
    if (chain.restarts * 3 > chained)
        return std::nullopt;
    const ShapeLine& first = lines[members[chain.chain.front()]];
    const ShapeLine& last = lines[members[chain.chain.back()]];
    const auto spread = static_cast<double>(last.lineStart - first.lineStart);
    if (spread < kSpread * static_cast<double>(textBytes))
        return std::nullopt;
    std::vector<std::int64_t> gaps;
    for (std::size_t k = 1; k < chain.chain.size(); ++k)
        gaps.push_back(lines[members[chain.chain[k]]].ordinal - lines[members[chain.chain[k - 1]]].ordinal - 1);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    // Most chapters empty (a crawler's output: heading after heading)
    // still make a pattern when the one sequence runs through the whole
    // book, as no list does.
    const bool longRun = chained >= kLongRun && chain.restarts * kLongRunSegment <= chained &&
                         spread >= kLongRunSpread * static_cast<double>(textBytes);
    if (gaps[gaps.size() / 2] < kChapterLines && !longRun)
        return std::nullopt;
    return chained;
}

}  // namespace

std::vector<LearnedFamily> LearnFamilies(const std::vector<ShapeLine>& lines, std::int64_t textBytes) {
    std::map<std::string, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineShape& s = lines[i].shape;
        // A typo in the number or the unit fills a gap at most; it makes no pattern.
        if (!s.number || (s.di && !s.unit.empty() && !s.knownUnit))
            continue;
        // A row of a list of contents in columns is no heading.
        if (s.secondHeading)
            continue;
        byKey[s.key].push_back(i);
    }
    std::vector<LearnedFamily> out;
    for (auto& [key, members] : byKey) {
        auto chained = ChainedAsChapters(lines, members, textBytes);
        if (!chained) {
            // Lines of the shape on neighbouring lines are a list of
            // contents, or the items of lists inside chapters: judged
            // without them, the rest may still run as chapters do.
            std::vector<std::size_t> apart;
            for (std::size_t k = 0; k < members.size(); ++k) {
                const std::int64_t at = lines[members[k]].ordinal;
                const bool before = k > 0 && lines[members[k - 1]].ordinal + 1 == at;
                const bool after = k + 1 < members.size() && lines[members[k + 1]].ordinal == at + 1;
                if (!before && !after)
                    apart.push_back(members[k]);
            }
            if (apart.size() < members.size())
                chained = ChainedAsChapters(lines, apart, textBytes);
        }
        if (!chained)
            continue;
        LearnedFamily f;
        f.key = key;
        f.base = lines[members.front()].shape.base;
        f.lines = members;
        f.chained = *chained;
        out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(),
              [](const LearnedFamily& a, const LearnedFamily& b) { return a.chained > b.chained; });
    return out;
}

}  // namespace qx::headings
