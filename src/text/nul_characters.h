#pragma once
// NUL characters in a downloaded book: an interrupted transfer leaves blocks
// of zeros, a careless joiner a stray NUL. They are no text, and a reader
// that stops at the first of them loses the rest of the book: the Next step
// drops them before it converts and tells the user where they were.

#include <cstdint>
#include <string>

namespace qx::text {

struct NulReport {
    std::uint64_t count = 0;      // NUL characters dropped
    std::uint64_t places = 0;     // runs of them
    std::uint64_t firstLine = 0;  // the line of the first, counted from 1; 0 when there is none
};

// Drops from `bytes` the NUL characters of a text read in units of `unit`
// bytes from its start (1 for byte encodings, 2 for UTF-16, 4 for UTF-32):
// the units all of whose bytes are zero. A trailing part of a unit stays.
NulReport DropNulCharacters(std::string& bytes, std::size_t unit);

}  // namespace qx::text
