#pragma once
// The book's own heading pattern: lines of one shape (shape.h) whose numbers
// run in sequence through the book, at the distance of chapters rather
// than of the items of a list. A line that merely begins with a number
// does not make one; a hundred lines "一 灭门", "二 夜雨", … spread over
// the whole book do.

#include <cstdint>
#include <string>
#include <vector>

#include "headings/shape.h"

namespace qx::headings {

// How a list of numbers follows on: each one more than the last, or one
// again (a new volume numbers its chapters afresh), with small gaps
// (chapters missing from a download) taken over. The longest such chain in
// the list is taken; the numbers outside it are skipped.
struct NumberChain {
    std::vector<std::size_t> chain;  // indexes of the numbers in the chain
    int inOrder = 0;                 // steps of one, and new starts at one
    int restarts = 0;                // new starts at one
};
NumberChain FollowNumbers(const std::vector<int>& numbers);

// A line of the book with a shape.
struct ShapeLine {
    std::int64_t ordinal = 0;  // non-blank lines before it
    std::int64_t lineStart = 0;
    LineShape shape;
};

struct LearnedFamily {
    std::string key;      // LineShape::key of its lines
    std::string base;     // LineShape::base: lines that differ only in the separator may join it
    std::vector<std::size_t> lines;  // indexes into the shape lines: those of the key
    int chained = 0;                 // how many of them run in sequence
};

// The shapes whose lines run in sequence over most of a text of
// `textBytes` bytes, most lines first.
std::vector<LearnedFamily> LearnFamilies(const std::vector<ShapeLine>& lines, std::int64_t textBytes);

}  // namespace qx::headings
