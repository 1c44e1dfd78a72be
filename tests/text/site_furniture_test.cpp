// Texts here are compiled as GBK, like the program's own.
//
// What download sites put around a book, and the NUL characters an
// interrupted download leaves in it: told apart from the book and left out.
#include <gtest/gtest.h>

#include "support/scripted_ui.h"
#include "text/chapters.h"
#include "text/nul_characters.h"
#include "text/site_furniture.h"

namespace qx::text {
namespace {

TEST(SiteFurniture, SitesLinesAreToldFromTheBooksOwn) {
    for (const char* line : {
             "本文由派派txt小说论坛提供下载，更多好书请访问http://www.paipaitxt.com/",
             "更多精彩尽在www.minisoyo.com",
             "TXT小说天堂  http://www.xiaoshuotxt.net，最有文艺气息的文学网站",
             "版权归原作者，本电子书仅供读者预览，请在下载24小时内删除,不得用作商业用途。",
             "附：本作品来自互联网及出版图书,本人不做任何负责，内容版权归作者所有",
             "-----------可爱的分割线-------------",
             "------章节内容开始-------",
             "==============================",
             "　　手机阅读：m.ＷＷＷ．ＢＩＱＵＧＥ．ＣＯＭ",
         }) {
        EXPECT_TRUE(IsSiteFurniture(line)) << line;
    }
    for (const char* line : {
             "（全书完）",
             "他走进本站台，看见了她。",
             "没了，我打已完结了，感谢各位一路捧场，抱拳。",
             "1992年春天于西安",
             "内容简介：一个少年走出了大山。",
             "他说：“更多的事，以后再说。”",
             "",
         }) {
        EXPECT_FALSE(IsSiteFurniture(line)) << line;
    }
    for (const char* line : {"作者：金庸", "作 者：古龙", "【作者】某人", "状态：已完本", "书名:边城", "更新时间：2023-09-11"}) {
        EXPECT_TRUE(IsBookCardLine(line)) << line;
    }
    for (const char* line : {"内容简介：一个少年", "作者说：今天两章", "他是作者"}) {
        EXPECT_FALSE(IsBookCardLine(line)) << line;
    }
}

std::vector<std::string> Titles(const std::string& text) {
    Book book;
    book.workingText.Adopt(std::string(text));
    test::ScriptedUi ui;
    LoadChapters(book, LayoutMode::Headings, ui);
    return book.index.titles;
}

TEST(SiteFurniture, MakesNoFrontChapterAndIsLeftOutAfterTheLastOne) {
    const std::string chapters = "第一章 风起\r\n他走了。\r\n第二章 云涌\r\n他又回来了。\r\n";
    const std::string site = "本文由派派txt小说论坛提供下载，更多好书请访问http://www.paipaitxt.com/\r\n";
    // Only the site's lines and the book's card before the first heading: no 卷首.
    EXPECT_EQ(Titles(site + "天涯客\r\n作者：priest\r\n\r\n" + chapters),
              (std::vector<std::string>{"第一章 风起", "第二章 云涌"}));
    // The book's own introduction keeps 卷首, with the site's lines in it.
    EXPECT_EQ(Titles(site + "内容简介：\r\n一个少年走出了大山，去看海。\r\n" + chapters).front(), "卷首");
    // After the last chapter: its text ends where the site's lines begin.
    Book book;
    book.workingText.Adopt(chapters + "------------------\r\n" + site);
    test::ScriptedUi ui;
    LoadChapters(book, LayoutMode::Headings, ui);
    const auto& ix = book.index;
    ASSERT_EQ(ix.ChapterCount(), 2);
    EXPECT_EQ(book.workingText.Bytes().substr(static_cast<std::size_t>(ix.ChapterStart[1]),
                                              static_cast<std::size_t>(ix.ChapterEnd[2] - ix.ChapterStart[1])),
              "他又回来了。\r\n");
}

TEST(NulCharacters, AreDroppedInUnitsOfTheirEncodingWithCountPlacesAndLine) {
    const struct {
        std::string bytes;
        std::size_t unit;
        std::string kept;
        NulReport report;
    } cases[] = {
        {"abc", 1, "abc", {0, 0, 0}},
        {std::string("ab\0cd", 5), 1, "abcd", {1, 1, 1}},
        {std::string("a\nb\0\0\0\nc\0", 9), 1, "a\nb\nc", {4, 2, 2}},
        {std::string(4096, '\0'), 1, "", {4096, 1, 1}},
        // UTF-16LE a, LF, NUL, b and an odd byte at the end.
        {std::string("a\0\n\0\0\0b\0x", 9), 2, std::string("a\0\n\0b\0x", 7), {1, 1, 2}},
        // Zeros inside a UTF-16 character are no NUL.
        {std::string("\0\x4E\0\0", 4), 2, std::string("\0\x4E", 2), {1, 1, 1}},
        // UTF-32LE a, NUL, NUL, b.
        {std::string("a\0\0\0\0\0\0\0\0\0\0\0b\0\0\0", 16), 4, std::string("a\0\0\0b\0\0\0", 8), {2, 1, 1}},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        const NulReport r = DropNulCharacters(bytes, c.unit);
        EXPECT_EQ(bytes, c.kept) << c.bytes.size() << " bytes in units of " << c.unit;
        EXPECT_EQ(r.count, c.report.count);
        EXPECT_EQ(r.places, c.report.places);
        EXPECT_EQ(r.firstLine, c.report.firstLine);
    }
}

}  // namespace
}  // namespace qx::text
