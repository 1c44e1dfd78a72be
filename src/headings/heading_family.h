#pragma once
// A kind of numbered heading that a book uses, as the checks accepted it:
// what the rules dialog and `inspect` show of how the book writes its
// headings.

#include <string>

namespace qx::headings {

struct HeadingFamily {
    std::string shape;  // UTF-8: how it looks ("第一章 标题", "【01】标题", "一 标题")
    bool volume = false;
    bool learned = false;  // the book's own pattern, found without a rule
    int lines = 0;         // headings of it
};

}  // namespace qx::headings
