// Narrow literals here are GBK (lines of a working text); u8"" literals are
// UTF-8 (the shapes the program shows).
//
// The pieces of the book's own heading pattern: the shape of a numbered
// line, the run of numbers through a book, rows of a list of contents in
// columns, and the shapes as the program names them.
#include <gtest/gtest.h>

#include "headings/families.h"
#include "headings/outline.h"
#include "headings/shape.h"

namespace qx::headings {
namespace {

std::string U8(std::u8string_view s) {
    return std::string(s.begin(), s.end());
}

TEST(Shapes, LinesOfOneHeadingPatternShareAKeyWhateverTheirNumberAndTitle) {
    const struct {
        const char* a;
        const char* b;
        int numberA, numberB;
    } same[] = {
        {"一 灭门", "　　二十三 夜雨归人", 1, 23},
        {"【01】", "【12】二更", 1, 12},
        {"001 标题", "120 另一个标题", 1, 120},
        {"1、甲", "25、乙丙丁", 1, 25},
        {"第1部分", "第12部分", 1, 12},
        {"第一 初入江湖", "第十二 再入江湖", 1, 12},
        {"12|【12】二更", "【13】三更", 12, 13},  // a site's number before the heading it numbers
        {"（一）甲", "（二十）乙", 1, 20},
    };
    for (const auto& c : same) {
        const auto a = ShapeOf(c.a), b = ShapeOf(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(a->key, b->key) << c.a << " / " << c.b;
        EXPECT_EQ(a->number, c.numberA);
        EXPECT_EQ(b->number, c.numberB);
    }
    // The separator is part of the key; lines that differ only there share
    // the base (a heading written less carefully).
    const auto dot = ShapeOf("19.三体"), space = ShapeOf("20 远征");
    ASSERT_TRUE(dot && space);
    EXPECT_NE(dot->key, space->key);
    EXPECT_EQ(dot->base, space->base);
    EXPECT_NE(ShapeOf("1、甲")->key, ShapeOf("一、甲")->key);
}

TEST(Shapes, LinesThatOnlyBeginWithANumberHaveNone) {
    for (const char* line : {
             "一个人走在路上",               // no separator after the number
             "1.5倍的速度",                   // a decimal
             "10:30 出发",                    // a time
             "一，二，三，他数着。",          // a number in a sentence
             "三|四",                         // a Chinese number with a bar
             "第一次见面",                    // 第 and a word
             "",
             "　　",
             "1、这一行太长了，长得不像任何标题，它一直说下去，说到读者都累了，还在说，还没有说完，还有很多话要说",
         }) {
        EXPECT_FALSE(ShapeOf(line).has_value()) << line;
    }
}

TEST(Shapes, RowsOfAListOfContentsInColumns) {
    EXPECT_TRUE(HasSecondShape("1、甲　　2、乙"));
    EXPECT_TRUE(HasSecondShape("第一章 风起　第二章 云涌"));
    EXPECT_TRUE(HasSecondShape("【01】甲　【02】乙"));
    EXPECT_TRUE(HasSecondShape("54、无题　　1、无题"));  // across two volumes
    EXPECT_FALSE(HasSecondShape("4、泼野第二 2"));       // a number in the title
    EXPECT_FALSE(HasSecondShape("一 灭门 三日后"));
    EXPECT_FALSE(HasSecondShape("第十回 王教头私走延安府　九纹龙大闹史家村"));
    EXPECT_TRUE(ShapeOf("1、甲　　2、乙")->secondHeading);
}

TEST(Numbers, TheLongestRunIsFollowed) {
    const struct {
        std::vector<int> numbers;
        std::vector<std::size_t> chain;
        int restarts;
    } cases[] = {
        {{1, 2, 3, 9, 4, 5}, {0, 1, 2, 4, 5}, 0},     // a stray number is skipped
        {{17, 2, 3, 4, 5}, {1, 2, 3, 4}, 0},          // so is a stray first one
        {{17, 1, 2, 3}, {0, 1, 2, 3}, 1},             // but after it one may start again
        {{1, 2, 4, 5}, {0, 1, 2, 3}, 0},              // a chapter missing from the download
        {{1, 2, 3, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, 1},  // a new volume starts again
        {{5, 40, 90}, {0}, 0},                        // nothing follows on
        {{}, {}, 0},
    };
    for (const auto& c : cases) {
        const NumberChain chain = FollowNumbers(c.numbers);
        EXPECT_EQ(chain.chain, c.chain);
        EXPECT_EQ(chain.restarts, c.restarts);
    }
}

// Lines of a book: each heading followed by `body` lines of text.
std::string Book(const std::vector<std::string>& headings, int body = 4) {
    std::string text;
    for (const auto& h : headings) {
        text += h + "\r\n";
        for (int i = 0; i < body; ++i)
            text += "　　他走了很远的路，终于看见了那座山。\r\n";
    }
    return text;
}

TEST(Families, AreNamedByTheirShapeWithTheirCount) {
    const struct {
        std::vector<std::string> headings;
        const char8_t* shape;
        bool learned;
    } cases[] = {
        {{"001 甲", "002 乙", "003 丙", "004 丁"}, u8"001 标题", true},
        {{"【01】", "【02】", "【03】", "【04】"}, u8"【01】", true},
        {{"一 甲", "二 乙", "三 丙", "四 丁", "五 戊"}, u8"一 标题", true},
        {{"第一章 甲", "第二章 乙", "第三章 丙"}, u8"第一章 标题", false},
        {{"第1章", "第2章", "第3章"}, u8"第1章", false},
        {{"Chapter 1", "Chapter 2", "Chapter 3"}, u8"Chapter 1", false},
    };
    const Matcher matcher(RuleSet::BuiltIn());
    for (const auto& c : cases) {
        const Outline outline = FindHeadings(Book(c.headings), matcher);
        ASSERT_EQ(outline.families.size(), 1u) << U8(c.shape);
        EXPECT_EQ(outline.families[0].shape, U8(c.shape));
        EXPECT_EQ(outline.families[0].learned, c.learned) << U8(c.shape);
        EXPECT_EQ(outline.families[0].lines, static_cast<int>(c.headings.size())) << U8(c.shape);
    }
}

TEST(Families, ABooksOwnPatternNeedsTheWholeBookAndChapterDistances) {
    const Matcher matcher(RuleSet::BuiltIn());
    // Numbered lines close together are a list, not chapters.
    EXPECT_TRUE(FindHeadings(Book({"1、甲", "2、乙", "3、丙", "4、丁", "5、戊"}, 1), matcher).headings.empty());
    // A run of numbered lines in one part of a long text is no pattern of the book.
    std::string text = Book({"1、甲", "2、乙", "3、丙", "4、丁"});
    for (int i = 0; i < 200; ++i)
        text += "　　他走了很远的路，终于看见了那座山。\r\n";
    EXPECT_TRUE(FindHeadings(text, matcher).headings.empty());
    // Turned off, the pattern finds nothing.
    RuleSet rules = RuleSet::BuiltIn();
    for (auto& r : rules.Rules()) {
        if (r.name == kBookPatternRule)
            r.enabled = false;
    }
    EXPECT_TRUE(FindHeadings(Book({"一 甲", "二 乙", "三 丙", "四 丁", "五 戊"}), Matcher(rules)).headings.empty());
}

}  // namespace
}  // namespace qx::headings
