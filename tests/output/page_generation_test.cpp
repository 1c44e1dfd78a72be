// Texts here are compiled as GBK, like the program's own.
#include "output/page_generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/default_parameters.h"
#include "output/messages.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace qx::output {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Joins the lines with CR LF between them and none after the last, so Crlf({"a", "b"}) gives
// "a\r\nb"; a final "" element is how a test makes its text end with a line break.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) s += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    return s;
}

// Parameter texts short enough to compare whole results: each names its row.
ParameterTexts ShortParameters() {
    // Every row 1 to 24 becomes its own number in angle brackets, so an expected "<24><23>" shows
    // exactly which rows a placeholder pulled in; index 0 keeps its value-initialised state.
    ParameterTexts p{};
    for (int r = 1; r <= 24; ++r) p[static_cast<std::size_t>(r)] = "<" + std::to_string(r) + ">";
    // Four rows are then given short forms that still hold their placeholders, so a fragment
    // heading, the page script, the start page and the menu script can each be compared whole.
    p[param::kFragmentHeading] = "[{卷章序}|{卷名}|{章名}]";
    p[param::kPageScript] = "var pages = new Array();\r\n{PAGE}\r\nvar t=\"{书名}|{作者}|{制作}|{版权}\";";
    p[param::kStartPage] = "<title>{作者}-{制作}</title><frame src=\"{默认模板}/index.htm\">";
    p[param::kMenuScript] = "menu({模板项目})";
    return p;
}

// page holds the address of texts, which is why texts is declared first and so is built before
// page; the last PageContext value is the template count, which the menu test raises from 1 to 2;
// ui records what the code under test reports.
struct Fixture {
    ParameterTexts texts = ShortParameters();
    PageContext page{"书", "者", &texts, 1};
    test::ScriptedUi ui;
};

// ---------------------------------------------------------------- defaults

TEST(DefaultParameters, TwentyFourNamedRowsInTableOrder) {
    // Rows are read by number elsewhere (t[1] to t[24]), so both the count and the order of names
    // are checked.
    const auto& rows = app::DefaultParameters();
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(std::string(r.name));
    EXPECT_THAT(names, ElementsAre("标题_Chapter", "标题_Index", "标题_Volume", "标题_Readall", "内容_Chapter",
                                   "内容_Index", "内容_Volume", "内容_Readall", "章节_Volume", "章节_Readall", "链接",
                                   "上一页", "下一页", "目录", "模板", "Start.htm", "Chapter.js", "Page.js", "mb.js",
                                   "HHP", "EPJ", "TXT模板", "版权", "制作"));
    // Sizes are GBK bytes, two for each Chinese character: for example "标题_Chapter" is 4 + 1 + 7 =
    // 12 bytes, within the 15 allowed.
    for (const auto& name : names) EXPECT_LE(name.size(), 15u) << name;  // the table's name field
}

TEST(DefaultParameters, QuotedTextsAreExact) {
    const auto t = app::DefaultParameterTexts();
    // Rows 1 and 2 quote their src with single quotes, while rows 3 and 4 are the same text with
    // double quotes.
    EXPECT_EQ(t[1], "<script language=javascript src='../js/page.js'></script>\r\n"
                    "<script language=javascript src='../js/chapter.js'></script>");
    EXPECT_EQ(t[2], "<script language=javascript src='../js/page.js'></script>\r\n");
    EXPECT_EQ(t[3], "<script language=javascript src=\"../js/page.js\"></script>");
    EXPECT_EQ(t[4], t[3]);
    EXPECT_EQ(t[5], "<script language=javascript>loadtxt(parent.txt); setCookies(\"index\",String(parent.txt)); "
                    "setCookies(\"title\",parent.document.title);</script>");
    EXPECT_EQ(t[11], "<script language=javascript>next(\"上一页\",\"目录\",\"下一页\",2)</script>");
    EXPECT_EQ(t[12], "javascript:loadurl(\"chapter.htm\",prevpage)");
    EXPECT_EQ(t[13], "javascript:loadurl(\"chapter.htm\",nextpage)");
    EXPECT_EQ(t[14], "javascript:loadurl(\"index.htm\",-1)");
    EXPECT_EQ(t[15], "<script language=javascript src='../js/mb.js'></script>");
    EXPECT_EQ(t[19], "document.write('<select onChange=\\'location.href=this.options[this.selectedIndex].value\\'>"
                     "<option value=#>模板选择{模板项目}</select>')");
    EXPECT_EQ(t[22], "document.write(\" <p align=center style='FONT-SIZE:13.5pt;font-family:宋体'><b>"
                     "<a name='{卷章序}'>{卷名} {章名}</b><p>\");\r\n\r\n");
    EXPECT_EQ(t[24], "Zarvo");
    // The sizes the shipped table gives for the quoted rows.
    const std::pair<int, std::size_t> sizes[] = {{1, 119}, {2, 59}, {3, 57}, {4, 57}, {5, 140}, {11, 69}, {12, 42},
                                                 {13, 42}, {14, 34}, {15, 55}, {19, 135}, {22, 124}};
    for (const auto& [row, size] : sizes) EXPECT_EQ(t[static_cast<std::size_t>(row)].size(), size) << "row " << row;
}

TEST(DefaultParameters, ChmProjectIsTheTwentyThreeLineForm) {
    // Row 20 must equal these 23 lines joined by CR LF, with nothing after "[FILES]"; its
    // placeholders are {文件名} and {标题}.
    const auto hhp = app::DefaultParameterTexts()[20];
    EXPECT_EQ(hhp, Crlf({"[OPTIONS]", "Binary TOC=No", "Binary Index=No", "Compiled File=..\\{文件名}.chm",
                         "Contents File=", "Index File=", "Default Window=main", "Default Topic=start.htm",
                         "Default Font=", "Full-text search=", "Auto Index=Yes", "Language=", "Title={标题}",
                         "Create CHI file=No", "Compatibility=1.1 or later", "Full text search stop list file=",
                         "Display compile progress=Yes", "Display compile notes=Yes", "", "[WINDOWS]",
                         "main=\"{标题}\",,,\"start.htm\",\"start.htm\",,,,,0x2A120,222,0x1046,[0,0,1024,768],"
                         "0xB0000,,,,,,0",
                         "", "[FILES]"}));
}

TEST(DefaultParameters, PackerProjectHasItsFormAndSevenPlaceholders) {
    const auto epj = app::DefaultParameterTexts()[21];
    EXPECT_THAT(epj, StartsWith("<?xml version = \"1.0\"?>\r\n\r\n<project>\r\n   <version major = \"1.7\" "
                                "minor = \"0386\"/>\r\n   <config>\r\n      <ebook_features basic = \"true\"/>\r\n"));
    EXPECT_THAT(epj, HasSubstr("\r\n      <comments>\r\n            <![CDATA[]]>\r\n      </comments>\r\n"));
    EXPECT_THAT(epj, HasSubstr("\r\n   </config>\r\n   <toc/>\r\n</project>"));
    // "</project>" is exactly 10 bytes, so this proves the text ends with no line break after it.
    EXPECT_EQ(epj.substr(epj.size() - 10), "</project>");
    for (const char* p : {"<title>{书名}</title>", "<author>{作者}</author>", "<copyright>{版权}</copyright>",
                          "<target_directory>{输出目录}</target_directory>", "<ebk_filename>{输出文件}</ebk_filename>",
                          "<ebook_directory>{目录}</ebook_directory>", "<start_page>{首页}</start_page>"}) {
        EXPECT_THAT(epj, HasSubstr(p));
    }
    // The first LF must come straight after the first CR, and CR and LF totals must match, which
    // fails if the lines end with LF alone.
    EXPECT_EQ(epj.find('\n'), epj.find("\r\n") + 1);  // CR LF line ends only
    EXPECT_EQ(std::count(epj.begin(), epj.end(), '\n'), std::count(epj.begin(), epj.end(), '\r'));
}

TEST(DefaultParameters, TextsAreGbkWithCrLfAndNoLostCharacters) {
    const auto t = app::DefaultParameterTexts();
    for (std::size_t r = 1; r <= 24; ++r) {
        const auto& text = t[r];
        EXPECT_FALSE(text.empty()) << r;
        // A character GBK cannot hold would have become "?"; these are the
        // question marks the texts really hold.
        const long questionMarks = r == 7 ? 1 : r == 18 ? 5 : r == 21 ? 2 : 0;
        EXPECT_EQ(std::count(text.begin(), text.end(), '?'), questionMarks) << r;
        // Every LF must follow a CR; an LF at position 0 fails because nothing stands before it.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "row " << r << " at " << i;
            }
        }
    }
    EXPECT_THAT(t[16], HasSubstr("<title>作者：{作者} - 制作：{制作}</title>"));
    EXPECT_THAT(t[16], HasSubstr("src=\"{默认模板}/index.htm\""));
    // Row 18 must open with the page array and the {PAGE} line that BuildPageTable fills.
    EXPECT_THAT(t[18], StartsWith("var pages = new Array();\r\n{PAGE}\r\n"));
    for (const char* f : {"function loadurl(url, num)", "function loadtxt(i)",
                          "function setCookies(cookieName, cookieValue, expirehours)", "function ReadCookies(cookieName)",
                          "\"{书名} - 作者：{作者}\"", "\"{书名} - 作者：{作者} - 制作：{制作}\"", "3600000 * 356 * 24"}) {
        EXPECT_THAT(t[18], HasSubstr(f));
    }
    EXPECT_THAT(t[17], HasSubstr("function next(a, b, c, j)"));
    EXPECT_THAT(t[17], HasSubstr("document.onkeydown = gotoNextPage;"));
    EXPECT_THAT(t[6], HasSubstr("本章字数："));
    EXPECT_THAT(t[6], HasSubstr("分卷阅读"));
    EXPECT_THAT(t[23], HasSubstr("\r\n"));  // two lines
}

// Old script engines (the CHM viewer) must read every default script.
TEST(DefaultParameters, ScriptsAvoidNewerLanguageForms) {
    const auto t = app::DefaultParameterTexts();
    // Only the rows that hold script are checked, and the check is a plain substring search, so
    // the word inside any longer text also fails the row.
    for (const int r : {5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19}) {
        const auto& s = t[static_cast<std::size_t>(r)];
        for (const char* modern : {"let ", "const ", "=>", "`", "class "}) {
            EXPECT_EQ(s.find(modern), std::string::npos) << "row " << r << " uses " << modern;
        }
    }
}

// ------------------------------------------------------------ placeholders

TEST(SubstitutePlaceholders, ReplacesInTheFixedOrderSoLaterPlaceholdersSeeEarlierValues) {
    Fixture f;
    // The trace runs like this. {标题} becomes "T{书名}" and then "T书", because {书名} is replaced after
    // it. {版权} brings in "{书名}" too late, so it stays. {链接} brings in "{作者}" after that step, so
    // it stays as well. {内容} is filled once and its inner copy is not filled again.
    f.texts[param::kCopyright] = "R{链接}{书名}";  // {书名} is already done when {版权} comes in
    f.texts[param::kLinks] = "L{作者}";            // {作者} is done before {链接}
    const Text out = SubstitutePlaceholders("{标题}|{内容}|{版权}|{链接}|{章节}|{PAGE}", f.page, f.ui, "T{书名}",
                                            "C{内容}{上一页}");
    // {章节} and {PAGE} are not handled here and pass through unchanged.
    EXPECT_EQ(out, "T书|C{内容}<12>|RL{作者}{书名}|L{作者}|{章节}|{PAGE}");
    // With a title and an author present, nothing is reported to the UI.
    EXPECT_THAT(f.ui.calls, IsEmpty());
}

TEST(SubstitutePlaceholders, EveryCommonPlaceholderAndOnlyExactSpelling) {
    Fixture f;
    // {模板} yields nothing with one template and {链接} gives row 11. The lower-case {page} and "{书名
    // }" with a space stay as written, so only the exact spelling counts.
    const Text out = SubstitutePlaceholders("{书名}{作者}{制作}{版权}{上一页}{目录}{下一页}{模板}{链接}{page}{书名 }",
                                            f.page, f.ui);
    EXPECT_EQ(out, "书者<24><23><12><14><13><11>{page}{书名 }");
}

TEST(SubstitutePlaceholders, EmptyTitleAndContentLeaveTheirPlaceholders) {
    Fixture f;
    // When no title or content text is passed, the two placeholders are left in place, not
    // emptied.
    EXPECT_EQ(SubstitutePlaceholders("{标题}{内容}", f.page, f.ui), "{标题}{内容}");
}

TEST(SubstitutePlaceholders, TemplateMenuOnlyWithMoreThanOneTemplate) {
    Fixture f;
    // With a template count of 1 the menu row is dropped; at 2 or more {模板} gives row 15.
    EXPECT_EQ(SubstitutePlaceholders("[{模板}]", f.page, f.ui), "[]");
    f.page.templateCount = 2;
    EXPECT_EQ(SubstitutePlaceholders("[{模板}]", f.page, f.ui), "[<15>]");
}

TEST(SubstitutePlaceholders, MissingTitleOrAuthorIsToldAndGivesNothing) {
    struct Case {
        Text title, author, message;
    };
    // The prompt texts count as missing just as empty ones do. Each case must return "" and show
    // exactly one message.
    for (const auto& c : {Case{"", "者", "书名不能为空"}, Case{"请输入书名", "者", "书名不能为空"},
                          Case{"书", "", "作者不能为空"}, Case{"书", "请输入作者", "作者不能为空"}}) {
        Fixture f;
        f.page.title = c.title;
        f.page.author = c.author;
        EXPECT_EQ(SubstitutePlaceholders("{书名}", f.page, f.ui), "");
        EXPECT_THAT(f.ui.Texts(test::ScriptedUi::Call::Message), ElementsAre(c.message));
    }
}

// ------------------------------------------------------------- escaping

TEST(EscapeForScript, QuotesLineEndsAndBackslashRuns) {
    struct Case {
        std::string in;
        Backslashes mode;
        std::string out;
    };
    // Literal mode doubles every backslash. Escaped mode treats pairs as already written and only
    // evens out an odd run: three become four, and a single one at the end becomes two. A 5C that
    // is the second byte of a GBK character, or part of a four-byte character, is left alone as
    // part of that character.
    const Case cases[] = {
        {"甲'乙\"丙", Backslashes::Literal, "甲\\'乙\\\"丙"},
        {"a\r\nb", Backslashes::Literal, "a\\r\\nb"},
        {"a\\b", Backslashes::Literal, "a\\\\b"},
        {"a\\\\b", Backslashes::Escaped, "a\\\\b"},      // doubled already: the reader sees one
        {"a\\\\\\b", Backslashes::Escaped, "a\\\\\\\\b"},  // an odd run cannot escape the b
        {"end\\", Backslashes::Escaped, "end\\\\"},        // nor the closing quote
        // A GBK character whose second byte is 5C stays whole.
        {"\x81\x5C'", Backslashes::Literal, "\x81\x5C\\'"},
        {"\x81\x5C\x5C", Backslashes::Escaped, "\x81\x5C\x5C\x5C"},
        // GB18030 four-byte characters stay whole, and so does what follows them.
        {"\x95\x32\x82\x36'", Backslashes::Literal, "\x95\x32\x82\x36\\'"},
        {"\x94\x39\xFC\x38\"\\", Backslashes::Literal, "\x94\x39\xFC\x38\\\"\\\\"},
        // A lead byte that no trail byte follows does not swallow a quote:
        // it would take the escaping backslash (5C) for its trail byte, so
        // it is written as the escape of U+FFFD, what a browser shows for it.
        {"x\x81'", Backslashes::Literal, "x\\ufffd\\'"},
        {"x\x81\"", Backslashes::Literal, "x\\ufffd\\\""},
    };
    // The input is printed beside any failure so the case can be found.
    for (const auto& c : cases) EXPECT_EQ(EscapeForScript(c.in, c.mode), c.out) << c.in;
}

// -------------------------------------------------------------- fragments

// One chapter "章" of volume "卷" whose body is `body`.
text::Book OneChapterBook(const std::string& body, const Text& volume = "卷", const Text& chapter = "章") {
    // Chapter text starts at byte 7, just after the 5 + 2 bytes of "title\r\n". ChapterEnd holds
    // one more entry than there are chapters, the last being the text's end. sizes starts at 0 for
    // BuildChapterFragment to fill. The tree holds the volume as a root and the chapter under node
    // 0.
    text::Book book;
    book.workingText.Adopt("title\r\n" + body);
    auto& ix = book.index;
    ix.titles = {volume + "　" + chapter};
    ix.sizes = {0};
    ix.volumeNumbers = {"1"};
    ix.labels = {"1_1"};
    ix.ChapterStart = {7};
    ix.ChapterEnd = {0, book.workingText.Size()};
    ix.tree.Add(volume);
    ix.tree.Add(chapter, 0);
    ix.cursor = 0;
    return book;
}

struct FragmentCase {
    const char* name;
    std::string body;
    // size is the value BuildChapterFragment stores in index.sizes[0].
    std::string expected;  // what stands inside document.write ('…')
    int size;
};
// Failure reports name the case instead of printing its raw GBK bytes.
void PrintTo(const FragmentCase& c, std::ostream* os) { *os << c.name; }

class ChapterFragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(ChapterFragment, ParagraphsIndentSizeAndQuotes) {
    const auto& c = GetParam();
    Fixture f;
    text::Book book = OneChapterBook(c.body);
    const Text fragment = BuildChapterFragment(book, f.page);
    // The short heading row gives "[1_1|卷|章]" from the label, volume and chapter names, followed
    // directly by the body's document.write.
    EXPECT_EQ(fragment, "[1_1|卷|章]document.write ('" + c.expected + "')");
    EXPECT_EQ(book.index.sizes[0], c.size);
}

// Sizes are GBK byte counts of the produced text, with each escaped character counted as its
// source bytes: WorkedExample is 12 + 3 + 12 + 3 = 30, OddLength is 4 + 3 = 7, and AnglesAreText
// is 4 + 31 = 35. Every case here whose body opens with "<img" reports 0, even when the tag
// becomes text. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChapterFragment,
    ::testing::Values(
        // Two indented lines: the indent after the first break is taken out
        // and put back, the trailing one trimmed and the first restored.
        FragmentCase{"WorkedExample", "　　第一句。\r\n　　第二句。\r\n", "　　第一句。<p>　　第二句。<p>", 30},
        FragmentCase{"LeadingEmptyLine", "\r\n\r\n甲\r\n", "　　甲<p>", 9},
        FragmentCase{"EmptyLineBetween", "甲\r\n\r\n乙", "　　甲<p>　　乙", 15},
        FragmentCase{"BlankOnlyLineLeavesAnEmptyParagraph", "甲\r\n 　 \r\n乙", "　　甲<p>　　<p>　　乙", 22},
        FragmentCase{"AnyLeadingBlanksBecomeTheIndent", "  　甲\r\n　 　 乙\r\n   丙", "　　甲<p>　　乙<p>　　丙",
                     24},
        FragmentCase{"ApostrophesBecomeDoubleQuotes", "他说'走'", "　　他说\"走\"", 12},
        FragmentCase{"PictureHasSizeZero", "<img src=pic/1.jpg>\r\n说明", "　　<img src=pic/1.jpg><p>　　说明", 0},
        FragmentCase{"OddLength", "abc", "　　abc", 7},
        FragmentCase{"EmptyBody", "", "　　", 4},
        FragmentCase{"TrailingBlanksTrimmed", "甲\r\n　 ", "　　甲<p>", 9},
        FragmentCase{"BlanksBeforeABreakStay", "甲　 \r\n乙", "　　甲　 <p>　　乙", 18},
        FragmentCase{"DoubledBackslashesStay", "a\\\\b", "　　a\\\\b", 8},
        // 815C followed by the backslash the Next step doubled it with.
        FragmentCase{"OddBackslashRunAfterTrailByteIsEvenedOut", "\x81\x5C\x5Cx", "　　\x81\x5C\x5C\x5Cx", 8},
        // Markup in a downloaded text is text; the size counts characters.
        FragmentCase{"AnglesAreText", "他读了<<三体>>，觉得a<b>c也行。",
                     "　　他读了&lt;&lt;三体&gt;&gt;，觉得a&lt;b&gt;c也行。", 35},
        FragmentCase{"ScriptLineIsText", "<script>x=1</script>", "　　&lt;script&gt;x=1&lt;/script&gt;", 24},
        FragmentCase{"BreakTagOfTheTextIsNoBreak", "甲<p>乙", "　　甲&lt;p&gt;乙", 11},
        FragmentCase{"AmpersandsOnce", "a&amp;b", "　　a&amp;amp;b", 11},
        FragmentCase{"PictureKeepsOnlyItsTag", "<img src=pic/1.jpg><script>x</script>",
                     "　　<img src=pic/1.jpg>&lt;script&gt;x&lt;/script&gt;", 0},
        FragmentCase{"PictureWithAnEventIsText", "<img src=x onerror=alert(1)>",
                     "　　&lt;img src=x onerror=alert(1)&gt;", 0},
        FragmentCase{"PictureWithScriptAddressIsText", "<img src='javascript:x'>", "　　&lt;img src=\"javascript:x\"&gt;", 0},
        // B0 69 is one character: "img src" after it is no picture.
        FragmentCase{"ImgSrcFromATrailByteIsNoPicture", "\xB0img src<b>", "　　\xB0img src&lt;b&gt;", 15},
        FragmentCase{"LineSeparatorsEscaped", "甲\x81\x36\xA6\x35乙\x81\x36\xA6\x36", "　　甲\\u2028乙\\u2029", 16},
        // B0 81 is a character, then 36 and a lone A6 before 35: no U+2028.
        FragmentCase{"SeparatorBytesAcrossCharactersStay", "\xB0\x81\x36\xA6\x35", "　　\xB0\x81\x36\xA6\x35", 9},
        FragmentCase{"LoneLineEndsEscaped", "甲\r乙\n", "　　甲\\r乙\\n", 10}),
    [](const ::testing::TestParamInfo<FragmentCase>& c) { return std::string(c.param.name); });

TEST(ChapterFragmentHeading, NamesAreEscapedForTheScriptString) {
    Fixture f;
    // Row 22 places the names inside a document.write("…") string. The quotes become &#39; and
    // &quot;, while the two backslashes of the chapter name stay two.
    f.texts[param::kFragmentHeading] = app::DefaultParameterTexts()[22];
    text::Book book = OneChapterBook("甲", "卷'一\"", "章\\\\");
    const Text fragment = BuildChapterFragment(book, f.page);
    EXPECT_THAT(fragment, StartsWith("document.write(\" <p align=center style='FONT-SIZE:13.5pt;font-family:宋体'>"
                                     "<b><a name='1_1'>卷&#39;一&quot; 章\\\\</b><p>\");\r\n\r\ndocument.write ('"));
}

// The heading is written into the page: names are HTML there, but for a
// plain picture tag.
TEST(ChapterFragmentHeading, NamesAreHtmlButPlainPictures) {
    struct Case {
        Text volume, chapter, heading;
    };
    const Case cases[] = {
        {"</script><b>", "a&b", "[1_1|&lt;/script&gt;&lt;b&gt;|a&amp;b]"},
        {"<img src=pic/1.jpg>", "插图", "[1_1|<img src=pic/1.jpg>|插图]"},
        {"<img src=1.jpg> <i>", "x", "[1_1|<img src=1.jpg> &lt;i&gt;|x]"},
        {"<img src=1.jpg onload=x()>", "x", "[1_1|&lt;img src=1.jpg onload=x()&gt;|x]"},
        {"<img src=\"1.jpg\">", "x", "[1_1|<img src=\\\"1.jpg\\\">|x]"},
        {"卷\x81\x36\xA6\x35", "x", "[1_1|卷\\u2028|x]"},
    };
    for (const auto& c : cases) {
        Fixture f;
        text::Book book = OneChapterBook("甲", c.volume, c.chapter);
        EXPECT_THAT(BuildChapterFragment(book, f.page), StartsWith(c.heading + "document.write")) << c.volume;
    }
}

TEST(ChapterFragmentHeading, ChapterWithoutVolumeHasAnEmptyVolumeName) {
    Fixture f;
    text::Book book = OneChapterBook("甲");
    // Volume number "0", with the chapter as the only root node of the tree, gives an empty volume
    // field in the heading.
    book.index.volumeNumbers = {"0"};
    book.index.labels = {"0_1"};
    book.index.tree.Clear();
    book.index.tree.Add("序");
    EXPECT_THAT(BuildChapterFragment(book, f.page), StartsWith("[0_1||序]"));
}

TEST(ChapterFragmentHeading, CursorOutsideTheBookGivesNothing) {
    Fixture f;
    text::Book book = OneChapterBook("甲");
    // Both an index one past the last chapter and -1 give an empty fragment.
    book.index.cursor = 1;
    EXPECT_EQ(BuildChapterFragment(book, f.page), "");
    book.index.cursor = -1;
    EXPECT_EQ(BuildChapterFragment(book, f.page), "");
}

// -------------------------------------------------------------- page table

text::Book LoadedBook(const std::string& text, text::LayoutMode mode) {
    text::Book book;
    book.workingText.Adopt(std::string(text));
    test::ScriptedUi ui;
    text::LoadChapters(book, mode, ui);
    // Only OneLine mode needs AnalyzeChapters after loading; the UI's record is thrown away.
    if (mode == text::LayoutMode::OneLine) text::AnalyzeChapters(book, mode, ui);
    return book;
}

// The fragments are built only so they fill index.sizes, which BuildPageTableLines reads; the
// cursor is then put back to 0. TitlesAreHtmlButPlainPictures skips this step, so all its sizes
// are 0.
void BuildAllFragments(text::Book& book, const PageContext& page) {
    for (int k = 0; k < book.index.ChapterCount(); ++k) {
        book.index.cursor = k;
        BuildChapterFragment(book, page);
    }
    book.index.cursor = 0;
}

TEST(PageTable, FirstChapterOfAVolumeCarriesTheVolume) {
    Fixture f;
    text::Book book = LoadedBook(Crlf({"第一卷", "", "", "第一章", "甲乙", "", "", "第二章", "丙", "", "", "第二卷", "", "",
                                       "第三章", "丁戊己", ""}),
                                 text::LayoutMode::SeparateLines);
    BuildAllFragments(book, f.page);
    // Each entry holds the label, the title, a size and, only on a volume's first chapter, the
    // volume name. The size shown is half the stored byte count, rounded down: a one-character
    // chapter stored as 9 bytes shows '4'.
    EXPECT_EQ(BuildPageTableLines(book.index),
              " pages[0]=['1_1','第一章','5','第一卷'];\r\n"
              " pages[1]=['1_2','第二章','4'];\r\n"
              " pages[2]=['2_1','第三章','6','第二卷'];\r\n");
}

TEST(PageTable, TitlesLongerThan255BytesComeFromTheChapterList) {
    Fixture f;
    const std::string fits(255, 'x'), tooLong(256, 'y');
    text::Book book = LoadedBook(Crlf({"卷 " + fits, "正文", "", "", "卷 " + tooLong, "正文", ""}),
                                 text::LayoutMode::OneLine);
    BuildAllFragments(book, f.page);
    // A 256-byte title is too long for the tree text, so the table takes it from the chapter list,
    // without the leading volume word and space.
    book.index.titles[1] = "卷 前" + tooLong;  // the list holds the full line; the tree text is cut short
    EXPECT_EQ(BuildPageTableLines(book.index),
              " pages[0]=['1_1','" + fits + "','5','卷'];\r\n pages[1]=['1_2','前" + tooLong + "','5'];\r\n");
}

TEST(PageTable, PictureVolumeCarriesItsTagAndTitlesAreEscaped) {
    Fixture f;
    text::Book book = LoadedBook(Crlf({"<img src=pic\\\\1.jpg> 插图", "<img src=pic\\\\1.jpg>", "", "",
                                       "第一卷 张三's 第一章", "甲", ""}),
                                 text::LayoutMode::OneLine);
    BuildAllFragments(book, f.page);
    // A picture line as a volume gives a volume field holding only its tag, and a size of 0. An
    // apostrophe in a title becomes &#39;.
    EXPECT_EQ(BuildPageTableLines(book.index),
              " pages[0]=['1_1','插图','0','<img src=pic\\\\1.jpg>'];\r\n"
              " pages[1]=['2_1','张三&#39;s 第一章','4','第一卷'];\r\n");
}

// Chapters before the first volume are chapters too: every entry keeps its
// own label and size, so page n always shows fragment n.
TEST(PageTable, ChaptersBeforeTheFirstVolumeKeepTheirOwnLabels) {
    Fixture f;
    text::Book book = LoadedBook(Crlf({"序", "甲", "", "", "第一卷", "", "", "第一章", "乙乙", ""}),
                                 text::LayoutMode::SeparateLines);
    BuildAllFragments(book, f.page);
    // The chapter before any volume keeps label 0_1 and has no volume field.
    EXPECT_EQ(BuildPageTableLines(book.index),
              " pages[0]=['0_1','序','4'];\r\n"
              " pages[1]=['1_1','第一章','5','第一卷'];\r\n");
}

TEST(PageTable, WholeScriptEscapesTheBookDataInItsStrings) {
    Fixture f;
    f.page.title = "书'名\\";
    f.page.author = "作\"者";
    f.texts[param::kCopyright] = "一\r\n二";
    text::Book book = LoadedBook(Crlf({"卷 章", "甲", ""}), text::LayoutMode::OneLine);
    BuildAllFragments(book, f.page);
    EXPECT_EQ(BuildPageTable(book.index, f.page, f.ui),
              "var pages = new Array();\r\n pages[0]=['1_1','章','4','卷'];\r\n\r\n"
              "var t=\"书\\'名\\\\|作\\\"者|<24>|一\\r\\n二\";");
}

TEST(PageTable, MissingAuthorGivesAnEmptyScript) {
    Fixture f;
    f.page.author = "";
    text::Book book = LoadedBook(Crlf({"卷 章", "甲", ""}), text::LayoutMode::OneLine);
    // When the author is missing, no partial script is produced: the result is empty and exactly
    // one message is shown.
    EXPECT_EQ(BuildPageTable(book.index, f.page, f.ui), "");
    EXPECT_THAT(f.ui.Texts(test::ScriptedUi::Call::Message), ElementsAre("作者不能为空"));
}

// ------------------------------------------------- start page and menu

TEST(StartPageAndMenu, StartPageOpensTheFirstTemplate) {
    Fixture f;
    // {默认模板} is index1, the first template's folder, and {制作} gives row 24.
    EXPECT_EQ(BuildStartPage(f.page, f.ui), "<title>者-<24></title><frame src=\"index1/index.htm\">");
}

TEST(StartPageAndMenu, MenuItemsNameEveryTemplateInOrder) {
    Fixture f;
    const Text items = TemplateMenuItems({"默认", "Jo's"});
    // Templates are numbered from 1 in list order, and the names are written as HTML text.
    EXPECT_EQ(items, "<option value=\"../index1/index.htm\">默认<option value=\"../index2/index.htm\">Jo&#39;s");
    EXPECT_EQ(BuildTemplateMenuScript(items, f.page), "menu(" + items + ")");
}

// What the pages and scripts make of a hostile book title: HTML text in a
// page, HTML and a script string inside a page's script element, a plain
// script string in page.js (it becomes the window title).
TEST(SubstitutePlaceholders, TheBookTitleInEachPlaceItStands) {
    struct Case {
        const char* page;
        const char* filled;
    };
    // In plain HTML a backslash stays single. Inside a script element, whose tag name is matched
    // regardless of case, the title is also escaped for a string, so the backslash doubles;
    // "<scripts>" is no script element, and an unclosed <script> lasts to the end. Event
    // attributes and javascript: links get script escaping and then HTML escaping, so a quote
    // becomes \&quot;. Other attributes, even after an event one, get HTML escaping only.
    const Case cases[] = {
        {"<title>{书名}</title>", "<title>a&lt;/script&gt;&amp;&quot;&#39;\\</title>"},
        {"<a title='{书名}'>", "<a title='a&lt;/script&gt;&amp;&quot;&#39;\\'>"},
        {"<script>t=\"{书名}\"</script>{书名}", "<script>t=\"a&lt;/script&gt;&amp;&quot;&#39;\\\\\"</script>a&lt;/script&gt;&amp;&quot;&#39;\\"},
        {"<SCRIPT type=x>'{书名}'</Script >", "<SCRIPT type=x>'a&lt;/script&gt;&amp;&quot;&#39;\\\\'</Script >"},
        {"<scripts>{书名}</scripts>", "<scripts>a&lt;/script&gt;&amp;&quot;&#39;\\</scripts>"},
        {"<script>", "<script>"},
        {"<script>{书名}", "<script>a&lt;/script&gt;&amp;&quot;&#39;\\\\"},  // never closed: script to the end
        // Attributes that run as script: a script string, then HTML.
        {"<a onclick=\"f('{书名}')\">", "<a onclick=\"f('a&lt;/script&gt;&amp;\\&quot;\\&#39;\\\\')\">"},
        {"<a class=x href='JavaScript:f(\"{书名}\")'>{书名}</a>",
         "<a class=x href='JavaScript:f(\"a&lt;/script&gt;&amp;\\&quot;\\&#39;\\\\\")'>a&lt;/script&gt;&amp;&quot;&#39;\\</a>"},
        {"<a title='x=1' href=a/b.htm alt='{书名}' onclick=go>",
         "<a title='x=1' href=a/b.htm alt='a&lt;/script&gt;&amp;&quot;&#39;\\' onclick=go>"},
    };
    Fixture f;
    f.page.title = "a</script>&\"'\\";
    for (const auto& c : cases) EXPECT_EQ(SubstitutePlaceholders(c.page, f.page, f.ui), c.filled) << c.page;

    f.texts[param::kPageScript] = "var t=\"{书名}|{作者}\";";
    f.page.author = "<b>\x81\x36\xA6\x36";
    EXPECT_EQ(BuildPageTable(text::ChapterIndex{}, f.page, f.ui), "var t=\"a</script>&\\\"\\'\\\\|<b>\\u2029\";");
}

TEST(PageTable, TitlesAreHtmlButPlainPictures) {
    text::Book book = LoadedBook(Crlf({"<img src=pic/1.jpg>", "", "", "插图&说明", "说明", "", "", "卷<i>", "", "",
                                       "第一章 \"a<b>c\"", "文", "", "", "<img src=x onerror=go()>", "", "", "图",
                                       "文", ""}),
                                 text::LayoutMode::SeparateLines);
    EXPECT_EQ(BuildPageTableLines(book.index),
              " pages[0]=['1_1','插图&amp;说明','0','<img src=pic/1.jpg>'];\r\n"
              " pages[1]=['2_1','第一章 &quot;a&lt;b&gt;c&quot;','0','卷&lt;i&gt;'];\r\n"
              " pages[2]=['3_1','图','0','&lt;img src=x onerror=go()&gt;'];\r\n");
}

TEST(StartPageAndMenu, ScriptsHaveNoRawLineSeparators) {
    Fixture f;
    const Text sep = "\x81\x36\xA6\x35";
    f.texts[param::kMenuScript] = "m('" + sep + "{模板项目}')";
    // The separator is escaped both in the menu row and in the template name, which is also
    // HTML-escaped.
    EXPECT_EQ(BuildTemplateMenuScript(TemplateMenuItems({"<" + sep}), f.page),
              "m('\\u2028<option value=\"../index1/index.htm\">&lt;\\u2028')");
    // Only whole characters: 81 36 A6 34 is U+2027; B0 81 is one character.
    const std::pair<Text, Text> cases[] = {
        {"a" + sep + "\x81\x36\xA6\x36", "a\\u2028\\u2029"},
        {"\x81\x36\xA6\x34", "\x81\x36\xA6\x34"},
        {"\xB0\x81\x36\xA6\x35", "\xB0\x81\x36\xA6\x35"},
        {"\x81\x36\xA6", "\x81\x36\xA6"},
    };
    // Only whole four-byte characters are matched. A character that starts one byte earlier, or a
    // sequence cut short at the end, passes through unchanged.
    for (const auto& [in, out] : cases) EXPECT_EQ(EscapeLineSeparators(in), out) << in;
}

// ------------------------------------------------------------------ files

TEST(WriteFileIfAbsent, WritesOnlyWhenNothingIsThere) {
    test::TempDir dir;
    const fs::path file = dir.Path() / "a.js";
    // The second write is reported as Kept and leaves the first content in place. A missing parent
    // folder gives Failed, so no folders are created.
    EXPECT_EQ(WriteFileIfAbsent(file, "new"), FileWrite::Written);
    EXPECT_EQ(WriteFileIfAbsent(file, "newer"), FileWrite::Kept);
    EXPECT_EQ(*runtime::ReadWholeFile(file), "new");
    EXPECT_EQ(WriteFileIfAbsent(dir.Path() / "missing" / "b.js", "x"), FileWrite::Failed);
}

class TemplatePages : public ::testing::Test {
protected:
    void Page(const std::string& name, const std::string& text) {
        fs::create_directories(dir.Path() / "index");
        dir.Write("index/" + name, text);
    }
    std::string Read(const std::string& name) { return runtime::ReadWholeFile(dir.Path() / "index" / name).value_or("<none>"); }

    test::TempDir dir;
    Fixture f;
};

TEST_F(TemplatePages, FillsEveryPageWithItsRows) {
    Page("chapter.htm", "{标题}|{内容}|{书名}");
    Page("index.htm", "I{标题}|{内容}");
    Page("volume.htm", "V{标题}|{内容}|{章节}");
    Page("readall.htm", "R{标题}|{内容}|{章节}");
    const auto result = WriteTemplatePages(dir.Path(), f.page, f.ui);
    EXPECT_TRUE(result.hasChapterPage);
    EXPECT_THAT(result.failedFiles, IsEmpty());
    // Each page takes its own rows: chapter 1 and 5, index 2 and 6, volume 3 and 7 with 9 for
    // {章节}, and readall 4 and 8 with 10.
    EXPECT_EQ(Read("chapter.htm"), "<1>|<5>|书");
    EXPECT_EQ(Read("index.htm"), "I<2>|<6>");
    EXPECT_EQ(Read("volume.htm"), "V<3>|<7>|<9>");
    EXPECT_EQ(Read("readall.htm"), "R<4>|<8>|<10>");
}

TEST_F(TemplatePages, WithoutIndexPageTheFinishedChapterPageIsTheIndex) {
    Page("chapter.htm", "{标题}|{内容}");
    WriteTemplatePages(dir.Path(), f.page, f.ui);
    // With no index page, index.htm becomes a copy of the filled chapter page; volume.htm is still
    // not created.
    EXPECT_EQ(Read("chapter.htm"), "<1>|<5>");
    EXPECT_EQ(Read("index.htm"), "<1>|<5>");
    EXPECT_EQ(Read("volume.htm"), "<none>");
}

TEST_F(TemplatePages, WithoutChapterPageNothingIsTouched) {
    Page("index.htm", "{标题}");
    const auto result = WriteTemplatePages(dir.Path(), f.page, f.ui);
    EXPECT_FALSE(result.hasChapterPage);
    // Without chapter.htm, index.htm keeps its placeholders and the status line names the missing
    // page.
    EXPECT_EQ(Read("index.htm"), "{标题}");
    EXPECT_EQ(f.ui.LastStatus(), "模板错误!!找不到Chapter.htm");
}

TEST_F(TemplatePages, APageThatCannotBeReadIsReported) {
    Page("chapter.htm", "{标题}");
    // A folder named like a page cannot be read as one, so its path must appear in failedFiles.
    fs::create_directories(dir.Path() / "index" / "volume.htm");  // a folder where the page should be
    const auto result = WriteTemplatePages(dir.Path(), f.page, f.ui);
    EXPECT_THAT(result.failedFiles, ElementsAre(dir.Path() / "index" / "volume.htm"));
}

}  // namespace
}  // namespace qx::output

namespace qx::output {
namespace {

// The same book read by its headings gives the same e-book texts as read by
// its layout: every chapter fragment and the page table.
TEST(PageGenerationOnTheCorpus, HeadingsModeWritesTheFragmentsOfSeparateLinesMode) {
    const auto corpus = test::CorpusDir();
    // The test is skipped, not failed, when the corpus directory is not set.
    if (corpus.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR to the corpus directory";
    const auto bytes = runtime::ReadWholeFile(corpus / "strict_separate_lines.gbk.txt");
    ASSERT_TRUE(bytes);
    const ParameterTexts texts = app::DefaultParameterTexts();
    const PageContext page{"西游记", "吴承恩", &texts, 1};
    auto load = [&](text::LayoutMode mode) {
        auto book = std::make_unique<text::Book>();
        book->workingText.Adopt(std::string(*bytes));
        test::ScriptedUi ui;
        text::LoadChapters(*book, mode, ui);
        return book;
    };
    const auto separate = load(text::LayoutMode::SeparateLines);
    const auto byHeadings = load(text::LayoutMode::Headings);
    // Both layouts must find exactly 100 chapters before the fragments are compared one by one.
    ASSERT_EQ(byHeadings->index.ChapterCount(), 100);
    ASSERT_EQ(separate->index.ChapterCount(), 100);
    for (int k = 0; k < 100; ++k) {
        // Both books point at chapter k before each pair of fragments is built.
        separate->index.cursor = byHeadings->index.cursor = k;
        // Comparing with == inside EXPECT_TRUE reports only the chapter number on a mismatch, not
        // both whole fragments.
        EXPECT_TRUE(BuildChapterFragment(*separate, page) == BuildChapterFragment(*byHeadings, page)) << "chapter " << k;
    }
    // The loop above filled both size lists, so they and the page tables must match as well.
    EXPECT_EQ(separate->index.sizes, byHeadings->index.sizes);
    EXPECT_TRUE(BuildPageTableLines(separate->index) == BuildPageTableLines(byHeadings->index));
}

}  // namespace
}  // namespace qx::output
