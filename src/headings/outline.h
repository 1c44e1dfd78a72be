#pragma once
// Finding a book's volumes and chapters by their headings: every line is
// tried against the rules, and the candidates are then checked against each
// other, since a line that looks like a heading may still be body text (a
// chapter's title repeated as its first line, a list of contents at the
// front, a sentence that begins with a chapter number, numbering that jumps
// back to an earlier chapter).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headings/heading_family.h"
#include "headings/matcher.h"

namespace qx::headings {

struct FoundHeading {
    // Offset of the heading's line in the text (or of a line just above it
    // that only repeats its number, which belongs to the heading).
    std::int64_t lineStart = 0;
    std::int64_t bodyStart = 0;  // where the body after the heading begins
    bool volume = false;         // a volume heading; otherwise a chapter's
    bool special = false;        // 序, 楔子, …: a chapter without a number
    bool synthetic = false;      // a volume where chapter numbering starts again at one; no line of its own
    std::string title;           // GBK: the heading as it stands, noise words and prefixes before it left out
    std::size_t headLength = 0;  // bytes of the title that are its number, unit and separator
    std::optional<int> number;   // as the heading writes it
    // The number the book's sequence gives it: the written one, or for a
    // mistyped number (第四百二十四章 between 433 and 435) the one it stands for.
    std::optional<int> sequenceNumber;
    std::string family;  // headings numbered together: the unit ("章", "回", "chapter"), per rule, or the book's shape
    int rule = -1;       // the rule that found it (-1 for synthetic volumes and the book's own pattern)
    bool userRule = false;
    bool learned = false;  // found by the book's own pattern
};

struct Outline {
    std::vector<FoundHeading> headings;  // in text order
    // Candidates that the checks turned back into body text.
    int rejected = 0;
    // The lists of contents, as byte ranges of the text in text order: text
    // that is nothing but such lists makes no chapter.
    std::vector<std::pair<std::int64_t, std::int64_t>> contents;
    // The kinds of numbered headings found, most headings first.
    std::vector<HeadingFamily> families;
};

// Reads the whole text (GBK, lines ended by LF or CR LF).
Outline FindHeadings(std::string_view text, const Matcher& matcher);

// How many lines each rule of the set accepts in `text` (the headings the
// rules find before the checks against each other), indexed like the set.
std::vector<int> CountPerRule(std::string_view text, const Matcher& matcher);

// Chinese numeral for a volume's generated title (1 → 一, 12 → 十二, 105 → 一百零五).
std::string ChineseNumeral(int value);

// A consistent sequence of chapter headings: at least three numbered
// chapters, most of them numbered one after the other.
struct SequenceVerdict {
    bool consistent = false;
    int chapters = 0;  // chapters found (numbered and special)
    int numbered = 0;
    int inOrder = 0;         // numbered chapters that follow the one before (or start again at one)
    std::string firstTitle;  // GBK, of the first numbered chapter
};
SequenceVerdict JudgeSequence(const Outline& outline);

}  // namespace qx::headings
