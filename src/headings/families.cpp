#include "headings/families.h"

#include <algorithm>
#include <map>
#include <optional>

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

}  // namespace

NumberChain FollowNumbers(const std::vector<int>& numbers) {
    NumberChain c;
    std::optional<int> last;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const int n = numbers[k];
        bool take = false;
        if (!last) {
            take = true;
        } else if (n == *last + 1) {
            take = true;
            ++c.inOrder;
        } else if (n == 1 && *last > 1) {
            take = true;
            ++c.inOrder;
            ++c.restarts;
        } else if (n > *last && n <= *last + kSmallGap) {
            take = true;
        }
        if (take) {
            c.chain.push_back(k);
            last = n;
        }
    }
    return c;
}

std::vector<LearnedFamily> LearnFamilies(const std::vector<ShapeLine>& lines, std::int64_t textBytes) {
    std::map<std::string, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineShape& s = lines[i].shape;
        // A typo in the number or the unit fills a gap at most; it makes no pattern.
        if (!s.number || (s.di && !s.unit.empty() && !s.knownUnit))
            continue;
        byKey[s.key].push_back(i);
    }
    std::vector<LearnedFamily> out;
    for (auto& [key, members] : byKey) {
        if (members.size() < static_cast<std::size_t>(kFewestChained))
            continue;
        std::vector<int> numbers;
        numbers.reserve(members.size());
        for (const std::size_t i : members)
            numbers.push_back(*lines[i].shape.number);
        const NumberChain chain = FollowNumbers(numbers);
        const auto chained = static_cast<int>(chain.chain.size());
        if (chained < kFewestChained || chain.inOrder + 1 < kChainedShare * static_cast<double>(members.size()))
            continue;
        // Lists that start again at one in every chapter are no chapters.
        if (chain.restarts * 3 > chained)
            continue;
        const ShapeLine& first = lines[members[chain.chain.front()]];
        const ShapeLine& last = lines[members[chain.chain.back()]];
        if (static_cast<double>(last.lineStart - first.lineStart) < kSpread * static_cast<double>(textBytes))
            continue;
        std::vector<std::int64_t> gaps;
        for (std::size_t k = 1; k < chain.chain.size(); ++k)
            gaps.push_back(lines[members[chain.chain[k]]].ordinal - lines[members[chain.chain[k - 1]]].ordinal - 1);
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        if (gaps[gaps.size() / 2] < kChapterLines)
            continue;
        LearnedFamily f;
        f.key = key;
        f.base = first.shape.base;
        f.display = first.shape.display;
        f.lines = members;
        f.chained = chained;
        out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(),
              [](const LearnedFamily& a, const LearnedFamily& b) { return a.chained > b.chained; });
    return out;
}

}  // namespace qx::headings
