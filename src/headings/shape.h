#pragma once
// The shape of a line that begins with a number, for the headings that no
// rule knows: what stands before the number (第, an opening bracket), the
// number's form (Arabic, full-width, Chinese), what follows it (a unit such
// as 章 or 部分, the closing bracket) and the separator before the title.
// Lines of one shape whose numbers run through the book are its own
// heading pattern (families.h): "【01】", "一 灭门", "1、标题", "第1部分".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx::headings {

struct LineShape {
    // The shape, separator class included (for "【1】", "1.", "一 ",
    // "第1部分"), and the same without the separator class: lines that
    // differ only there are the same heading written less carefully. Made
    // of the line's GBK bytes and letters for the number's form: compared,
    // never shown.
    std::string key;
    std::string base;
    // Nothing for a numeral with a stray character in it (第两百而十二章).
    std::optional<int> number;
    bool di = false;  // 第 before the number
    // GBK: what follows the number after 第 (章, 部分, or an odd word such
    // as 张 that only a typo makes a unit); empty for other shapes.
    std::string unit;
    bool knownUnit = false;  // the unit is one that headings use
    // GBK offsets into the line: the heading (the whole line from the
    // number or bracket on, or from an inner heading after a site's number),
    // where the title after the separator begins, and where text before the
    // heading and a gap ends (0 when the shape stands at the start).
    std::size_t headingBegin = 0;
    std::size_t headingEnd = 0;
    std::size_t titleBegin = 0;
    std::size_t prefixEnd = 0;
    // Another heading of the same shape and a higher number further on the
    // line, after a gap ("1、甲　　2、乙"): a row of a list of contents in
    // columns.
    bool secondHeading = false;
};

// False for nearly every line of a book: those that cannot have a shape
// (a cheap test on the first bytes).
bool MayHaveShape(std::string_view gbkLine);
// The same for a line in whose first characters 第 is known not to stand
// (Matcher::MayMatch said no).
bool MayHaveShapeWithoutDi(std::string_view gbkLine);

// The shape of `gbkLine` (one GBK line without its end), or nothing when
// it does not begin with a number as headings write them, or is too long
// for a heading.
std::optional<LineShape> ShapeOf(std::string_view gbkLine);

// Whether a heading of the shape that `gbkLine` begins with stands again
// further on the line after a gap, with a higher number ("第一章 风起　第二章
// 云涌", "【01】甲　【02】乙"): a row of a list of contents in columns.
bool HasSecondShape(std::string_view gbkLine);

}  // namespace qx::headings
