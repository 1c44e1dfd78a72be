#pragma once
// Trying the heading rules on lines of the working text (GBK). The rules
// are UTF-8 expressions, so a line that may be a heading is decoded before
// they are tried; a cheap test on the GBK bytes first skips the lines that
// no built-in rule could accept, which is nearly every line of a book.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headings/heading_rules.h"

namespace qx::headings {

struct LineMatch {
    int rule = -1;  // index into the rule set it was made from
    Kind kind = Kind::Chapter;
    bool userRule = false;
    std::optional<int> number;
    std::string unit;  // UTF-8: "章", "回", "卷", "chapter" (lower case), the word of a special heading
    // GBK byte offsets into the line: the heading text (indentation and
    // noise words before it excluded, trailing spaces too), and where the
    // rest of the line, if any, begins as body text (line size when none).
    std::size_t headingBegin = 0;
    std::size_t headingEnd = 0;
    std::size_t bodyBegin = 0;
    // Where the title after the number and unit begins (headingEnd when
    // there is none): what a list of contents and the text share.
    std::size_t titleBegin = 0;
    // For a volume heading followed on the same line by a chapter heading
    // ("第一卷 风起 第一章 少年"): where that chapter heading begins.
    std::optional<std::size_t> chapterOnSameLine;
    // The line has a heading's shape but reads as a sentence (a glued title
    // that begins with a particle or holds sentence punctuation, a volume
    // title glued to its unit): a heading only where the book's numbering
    // expects it. Only Match(line, true) gives such matches.
    bool weak = false;
    // Text before the heading that is no noise word, ended by a gap: a
    // volume's name merged into its first chapter's line ("张三传2－水龙吟
    // 第一回"), the book's name, a site's mark. It runs from the line's
    // indentation to prefixEnd (GBK offset, blanks excluded); 0 when none.
    std::size_t prefixEnd = 0;
    // Another chapter heading of the same unit further on the line after a
    // gap ("第一章 风起　第二章 云涌"): a row of a contents list in columns.
    bool secondHeading = false;
};

// What the matches of one rule of the user's may take over a whole book: a
// sane pattern takes a fraction of a second on 100 MB.
// (In milliseconds: <chrono> cannot be read by the sources compiled with GBK
// literals.)
inline constexpr long kUserRuleBudgetMs = 3000;

class Matcher {
public:
    // Rules that are off are left out; a user pattern that does not compile
    // is left out and told in Problems().
    // A rule of the user's whose matches take longer than `userRuleBudgetMs`
    // over the whole book is set aside (SetAside).
    explicit Matcher(const RuleSet& rules, long userRuleBudgetMs = kUserRuleBudgetMs);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // What the first rule that accepts `gbkLine` (one line without its line
    // end) makes of it; with `weak`, also the lines that have a heading's
    // shape but read as sentences (LineMatch::weak). Safe to call from
    // several threads at once.
    std::optional<LineMatch> Match(std::string_view gbkLine, bool weak = false) const;

    // False only for lines that no rule can accept.
    bool MayMatch(std::string_view gbkLine) const;

    const std::vector<std::string>& Problems() const { return m_problems; }
    // The rules whose matches ran into their bound on so many lines, or took
    // so long over the book, that they are no longer tried (a pattern that
    // backtracks without end).
    std::vector<std::string> SetAside() const;
    std::size_t RuleCount() const { return m_ruleCount; }
    // Whether the book's own heading pattern is looked for (kBookPatternRule is on).
    bool LearnsBookPattern() const { return m_learnBookPattern; }

    struct Compiled;  // one compiled expression (matcher.cpp)

private:
    std::optional<LineMatch> MatchAt(std::string_view gbkLine, std::size_t indent, bool allowSameLine,
                                     bool weak) const;
    std::optional<LineMatch> MatchAfterPrefix(std::string_view gbkLine, std::size_t indent, bool weak) const;
    bool HasSecondHeading(std::string_view gbkLine, const LineMatch& first) const;

    std::vector<std::unique_ptr<Compiled>> m_rules;
    std::unique_ptr<Compiled> m_noise;
    std::unique_ptr<Compiled> m_siteNumber;
    std::vector<std::string> m_problems;
    std::size_t m_ruleCount = 0;
    bool m_anyUserRule = false;
    bool m_bareNumbers = false;
    bool m_learnBookPattern = false;
    struct LeadWords;
    const LeadWords* m_lead = nullptr;  // 第 and the words a heading may begin with, in GBK
};

// How far into a line a heading may stand behind other text (a volume's
// name, the book's name, a site's mark), in characters.
inline constexpr std::size_t kPrefixChars = 24;

// Where 第 stands in the first `chars` characters of a GBK line, from `from`
// on; npos when it does not.
std::size_t FindDi(std::string_view gbkLine, std::size_t from, std::size_t chars);

// Bytes of indentation at the start of a GBK line: half-width spaces, tabs,
// ideographic spaces and the characters that show nothing (zero-width space,
// byte-order mark).
std::size_t IndentOf(std::string_view gbkLine);
// A line of nothing but indentation (and its line end, when it is given).
bool IsBlankLine(std::string_view gbkLine);

}  // namespace qx::headings
