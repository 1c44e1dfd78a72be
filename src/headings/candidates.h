#pragma once
// The lines that may be headings, and the checks that tell which of them
// are (FindHeadings runs them in this order). Each check turns candidates
// back into body text by marking them dropped; none adds any.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headings/heading_rules.h"

namespace qx::headings {

struct Candidate {
    std::int64_t lineStart = 0;
    std::int64_t blockStart = 0;  // lineStart, or a number line above it that belongs to it
    std::int64_t bodyStart = 0;
    std::int64_t ordinal = 0;  // non-blank lines before this one
    Kind kind = Kind::Chapter;
    std::optional<int> number;
    std::optional<int> sequenceNumber;  // set by CheckSequences where it differs from the number
    std::string family;
    std::string title;   // GBK
    std::size_t headLength = 0;  // bytes of the title that are its number, unit and separator
    std::string rest;    // GBK: the title after number and unit, blanks left out (what a contents list repeats)
    std::string prefix;  // GBK: text before the heading on its line (a volume's name, the book's, a site's)
    int rule = -1;
    bool userRule = false;
    bool learned = false;      // a line of the book's own pattern
    bool weak = false;         // a heading only where the numbering expects its number
    bool slotOnly = false;     // a typo in number or unit: fills a gap of one in the main sequence only
    bool contentsRow = false;  // two headings on one line
    bool indented = false;
    bool dropped = false;
    bool contents = false;     // dropped as a line of a list of contents
    std::int64_t contentsUntil = 0;  // the next entry of its list of contents (lines between belong to it)
    bool contentsLineUnder = false;  // the last entry of a list whose entries have a line under them
    bool afterVolume = false;  // the first chapter candidate after an accepted volume
};

bool IsNumberedChapter(const Candidate& c);

// 第N卷/部/集/篇 are volumes beside numbered chapters, else chapters.
void ResolveParts(std::vector<Candidate>& cs);
// Lists of contents: rows of two headings, and runs of heading lines that
// the book numbers again elsewhere with the same titles. A volume heading
// that a run begins with keeps its volume.
void DropContentsLists(std::vector<Candidate>& cs);
// Where numbered headings stand flush, an indented 附录 is a line of text.
void DropIndentedSpecials(std::vector<Candidate>& cs);
// A family of the book's own pattern whose lines only repeat the numbers of
// headings beside them ("1" above "1、第一章 天窗") is no family: its lines
// join those headings.
void DropShadowFamilies(std::vector<Candidate>& cs);
// The family with the most numbered chapters, unless its numbering starts
// again under the headings of another (then that one is above it).
std::string MainFamily(const std::vector<Candidate>& cs);
// Chapter families other than the main one stay only when they make a
// sequence of their own and do not live inside the main one's chapters
// (第N节 under 第N章 are sections, which stay in their chapter's text).
void DropSecondaryFamilies(std::vector<Candidate>& cs, const std::string& main);
// The numbering: repeated titles, numbers jumping back or ahead where the
// book goes on without the jump, weak candidates where their number is not
// the expected one; a mistyped number where the book goes on as if it were
// right stays a chapter (its sequence number is the expected one).
void CheckSequences(std::vector<Candidate>& cs, const std::string& main);

}  // namespace qx::headings
