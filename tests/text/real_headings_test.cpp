// Texts here are compiled as GBK, like the program's own.
//
// Headings as real downloaded web novels write them, each class as a table
// of small books: a book is a list of lines in which "~" stands for a few
// lines of a chapter's text. What the book must give is its tree in text
// order ("V:" before a volume) and, where it matters, the warnings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "headings/heading_rules.h"
#include "support/scripted_ui.h"
#include "support/warning_list.h"
#include "text/chapters.h"
#include "text/messages.h"
#include "text/next_step.h"
#include "runtime/encoding.h"

namespace qx::text {
namespace {

using ::testing::ElementsAreArray;

// A chapter's text: enough lines that headings stand at a chapter's distance.
const char* const kBody[] = {
    "　　山路很长，他走了整整一天，天色渐渐暗了下来。",
    "　　“前面就是镇子了。”老人说道，指了指远处的灯火。",
    "　　两人进了客栈，要了两碗面，坐在窗边慢慢吃着。",
    "　　夜里下起了雨，他听着雨声，很久都没有睡着。",
    "　　第二天一早，他们又上路了。",
};

// A chapter written as one line, as some downloads have them.
const char* const kLongLine =
    "　　山路很长，他走了整整一天，天色渐渐暗了下来。“前面就是镇子了。”老人说道，指了指远处的灯火。两人进了客栈，"
    "要了两碗面，坐在窗边慢慢吃着。夜里下起了雨，他听着雨声，很久都没有睡着。";

std::string BookText(const std::vector<std::string>& lines) {
    // Each "~" becomes five body lines, each followed by an empty line, so neighbouring headings
    // are at least ten lines apart. Every other line gets one CR LF.
    std::string s;
    for (const auto& l : lines) {
        if (l == "~") {
            for (const char* b : kBody)
                s += std::string(b) + "\r\n\r\n";
        } else {
            s += l + "\r\n";
        }
    }
    return s;
}

// The book and the scripted UI it was loaded with, kept together so that a test can inspect both.
struct Loaded {
    Book book;
    test::ScriptedUi ui;
};

// Rules are passed to LoadChapters as given, including nullptr; only the AutoMode cases pass their
// own set.
std::unique_ptr<Loaded> Load(const std::vector<std::string>& lines, const headings::RuleSet* rules = nullptr) {
    auto out = std::make_unique<Loaded>();
    out->book.workingText.Adopt(BookText(lines));
    // Every case here is read in headings mode.
    LoadChapters(out->book, LayoutMode::Headings, out->ui, rules);
    return out;
}

// The tree in order: volumes as "V:title", chapters as their node text.
std::vector<std::string> Tree(const Book& book) {
    const auto& nodes = book.index.tree.Nodes();
    // A node counts as a volume only when another node names it as its parent, so a volume without
    // chapters is shown without "V:". Parents out of range are ignored.
    std::vector<bool> parent(nodes.size(), false);
    for (const auto& n : nodes) {
        if (n.parent >= 0 && static_cast<std::size_t>(n.parent) < nodes.size())
            parent[static_cast<std::size_t>(n.parent)] = true;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        out.push_back((parent[i] ? "V:" : "") + nodes[i].text);
    return out;
}

std::vector<std::string> Warnings(const Book& book) {
    // Each warning reads "position:kind". In the cases below, the position is the zero-based place
    // of the flagged heading among the chapters.
    return test::WarningList(book.index);
}

struct BookCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> tree;
};

void PrintTo(const BookCase& c, std::ostream* os) {
    *os << c.what;
}

class RealHeadings : public ::testing::TestWithParam<BookCase> {};

// Trees compared as one UTF-8 text, so that a failure reads.
std::string Shown(const std::vector<std::string>& gbk) {
    std::string out;
    for (const auto& s : gbk)
        out += runtime::GbkToUtf8(s) + " | ";
    return out;
}

TEST_P(RealHeadings, GiveTheBooksTree) {
    // Only the tree is checked here; warnings are not compared.
    const auto l = Load(GetParam().lines);
    EXPECT_EQ(Shown(Tree(l->book)), Shown(GetParam().tree));
}

// Lines of many chapters: the heading made by `make` for 1..n, each followed by text.
std::vector<std::string> Chapters(int from, int to, std::string (*make)(int)) {
    // Each heading is followed by "~", so every chapter has body text.
    std::vector<std::string> lines;
    for (int n = from; n <= to; ++n) {
        lines.push_back(make(n));
        lines.push_back("~");
    }
    return lines;
}

// The numerals for 0 to 12, indexed by value; no maker here goes past 12.
const char* const kCn[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "十一", "十二"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> Titles(int from, int to, std::string (*make)(int)) {
    // The expected titles come from the same maker as the headings, for cases where a heading is
    // kept as it is written.
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n)
        out.push_back(make(n));
    return out;
}

std::string CnSpace(int n) { return std::string(kCn[n]) + " 灭门之夜" + std::to_string(n); }
std::string Bracketed(int n) { return "【" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "】"; }
// The book's lines start with a blank, a number and a bar. The expected titles, from
// SiteBracketTitle, have that prefix removed.
std::string SiteBracket(int n) { return " " + std::to_string(n) + "|【" + std::to_string(n) + "】二更"; }
std::string SiteBracketTitle(int n) { return "【" + std::to_string(n) + "】二更"; }
// Pads to three digits for numbers below 100: 1 gives "001" and 10 gives "010".
std::string Padded(int n) { return (n < 10 ? "00" : "0") + std::to_string(n) + " 风雨归人"; }
std::string Dun(int n) { return std::to_string(n) + "、风雨归人"; }
std::string DiOnly(int n) { return "第" + std::string(kCn[n]) + " 初入江湖"; }
std::string BracketDi(int n) { return "【第" + std::string(kCn[n]) + "章】风起"; }
// Same as BracketDi: the bracketed heading is expected to stay whole as the title.
std::string BracketDiTitle(int n) { return "【第" + std::string(kCn[n]) + "章】风起"; }
std::string Zhang(int n) { return "第" + std::string(kCn[n]) + "章 风起"; }

// In the last case the four-byte sequences before the second and third headings are expected to be
// gone from their titles.
INSTANTIATE_TEST_SUITE_P(
    WithoutDiAndZhang, RealHeadings,
    ::testing::Values(
        BookCase{"一 title", Chapters(1, 12, CnSpace), Titles(1, 12, CnSpace)},
        BookCase{"【01】", Chapters(1, 12, Bracketed), Titles(1, 12, Bracketed)},
        BookCase{"12|【12】二更", Chapters(1, 12, SiteBracket), Titles(1, 12, SiteBracketTitle)},
        BookCase{"001 title", Chapters(1, 12, Padded), Titles(1, 12, Padded)},
        BookCase{"1、title", Chapters(1, 12, Dun), Titles(1, 12, Dun)},
        BookCase{"第一 title", Chapters(1, 12, DiOnly), Titles(1, 12, DiOnly)},
        BookCase{"【第一章】title", Chapters(1, 6, BracketDi), Titles(1, 6, BracketDiTitle)},
        BookCase{"a zero-width space or byte-order mark before a heading",
                 {"第一章 风起", "~", "\x81\x36\xA4\x37第二章 风起", "~", "\x84\x31\x95\x33第三章 风起", "~"},
                 Titles(1, 3, Zhang)}));


std::string Glued(int n) {
    // Entry 0 is never used, since chapters start at 1.
    static const char* const kTitles[] = {"", "少年", "后备计划", "你好，再见", "“我”是谁", "谁？", "中秋", "时光", "又见"};
    return "第" + std::string(kCn[n]) + "章" + kTitles[n];
}

// In the merged-volume case, the volume's dash is expected in its ASCII form, and the part of the
// line after the volume name becomes the first chapter.
INSTANTIATE_TEST_SUITE_P(
    RealHeadingsThatReadLikeSentences, RealHeadings,
    ::testing::Values(
        BookCase{"glued titles beginning with a particle or holding punctuation", Chapters(1, 8, Glued),
                 Titles(1, 8, Glued)},
        BookCase{"正文 before a special word",
                 Join({Chapters(1, 4, Zhang), {"正文 尾声", "~"}}),
                 Join({Titles(1, 4, Zhang), {"尾声"}})},
        BookCase{"文字 and 书名 before headings",
                 {"文字 第一章 风起", "~", "书名 第二章 风起", "~", "正文 第三章 风起", "~", "第四章 风起", "~"},
                 Titles(1, 4, Zhang)},
        BookCase{"a site's mark before every heading",
                 {"【笔趣阁 www.biquge.com】第一章 风起", "~", "【笔趣阁 www.biquge.com】第二章 风起", "~",
                  "www.xbiquge.la 第三章 风起", "~", "[www.abc.com]第四章 风起", "~"},
                 Titles(1, 4, Zhang)},
        BookCase{"a volume's name merged into its first chapter's line",
                 {"张三传2－水龙吟 第一回 出山", "~", "第二回 下山", "~", "第三回 回山", "~",
                  "李四传－浪淘沙 第一回 入海", "~", "第二回 出海", "~"},
                 {"V:张三传2-水龙吟", "第一回 出山", "第二回 下山", "第三回 回山", "V:李四传-浪淘沙",
                  "第一回 入海", "第二回 出海"}}));

// Lines that look like headings but sit inside text, in contents lists or at a volume's end must
// not become nodes. The tree keeps only the real headings, each once.
INSTANTIATE_TEST_SUITE_P(
    LinesThatStayText, RealHeadings,
    ::testing::Values(
        BookCase{"a special word that goes on as a sentence",
                 Join({Chapters(1, 2, Zhang), {"结局——", "结局：众人散去，各自回家。", "~"}, Chapters(3, 3, Zhang)}),
                 Titles(1, 3, Zhang)},
        BookCase{"the end of a volume",
                 {"第一卷 风起", "第一章 风起", "~", "第二章 风起", "~", "第一卷终", "（第一卷完）", "第二卷 云涌",
                  "第三章 风起", "~", "第四章 风起", "~", "第二卷　完"},
                 {"V:第一卷 风起", "第一章 风起", "第二章 风起", "V:第二卷 云涌", "第三章 风起", "第四章 风起"}},
        BookCase{"节 and 部 lines of text in a book of 章",
                 Join({Chapters(1, 2, Zhang), {"第二节体育课", "~", "第三部电影上映了", "~"}, Chapters(3, 4, Zhang)}),
                 Titles(1, 4, Zhang)},
        BookCase{"sections inside chapters",
                 {"第一章 风起", "~", "第一节 甲", "~", "第二节 乙", "~", "第二章 风起", "~", "第一节 丙", "~",
                  "第二节 丁", "~", "第三章 风起", "~", "第一节 戊", "~"},
                 Titles(1, 3, Zhang)},
        BookCase{"a contents list in two columns at the top",
                 Join({{"目录", "第一章 风起　　第二章 风起", "第三章 风起　　第四章 风起", ""}, Chapters(1, 4, Zhang)}),
                 Titles(1, 4, Zhang)},
        BookCase{"a contents list at the end",
                 Join({Chapters(1, 4, Zhang), {"目录", "第一章 风起", "第二章 风起", "第三章 风起", "第四章 风起"}}),
                 Titles(1, 4, Zhang)},
        BookCase{"a list of volumes at the top",
                 Join({{"第一卷 风起", "第二卷 云涌", "第三卷 归来", ""}, {"第一卷 风起"}, Chapters(1, 2, Zhang),
                       {"第二卷 云涌"}, Chapters(3, 4, Zhang), {"第三卷 归来"}, Chapters(5, 5, Zhang)}),
                 {"V:第一卷 风起", "第一章 风起", "第二章 风起", "V:第二卷 云涌", "第三章 风起", "第四章 风起",
                  "V:第三卷 归来", "第五章 风起"}},
        BookCase{"a list of contents with a line under each entry",
                 Join({{"第一章 风起", "更新时间：2012-1-1", "第二章 风起", "更新时间：2012-1-2", "第三章 风起",
                        "更新时间：2012-1-3", "第四章 风起", "更新时间：2012-1-4", ""},
                       Chapters(1, 4, Zhang)}),
                 Titles(1, 4, Zhang)},
        BookCase{"chapters of one long line each, under a list of contents that lacks one of them",
                 {"第一章 风起", "第二章 风起", "第四章 风起", "",
                  "第一章 风起", kLongLine, "第二章 风起", kLongLine, "第三章 风起", kLongLine, "第四章 风起", kLongLine},
                 Titles(1, 4, Zhang)},
        BookCase{"a volume heading followed by its own contents",
                 Join({{"第一卷 风起", "第一章 风起", "第二章 风起", "第三章 风起", ""}, Chapters(1, 3, Zhang),
                       {"第二卷 云涌", "第四章 风起", "第五章 风起", ""}, Chapters(4, 5, Zhang)}),
                 {"V:第一卷 风起", "第一章 风起", "第二章 风起", "第三章 风起", "V:第二卷 云涌", "第四章 风起",
                  "第五章 风起"}},
        BookCase{"a numbered list inside a chapter of bare-number headings",
                 Join({Chapters(1, 3, Dun), {"1、物理学", "2、化学", "3、生物学", "~"}, Chapters(4, 6, Dun)}),
                 Titles(1, 6, Dun)},
        BookCase{"lines that begin with a number in a book of 章",
                 Join({Chapters(1, 3, Zhang), {"2019年，他又回到了这里。", "3 个人站在门口。", "一 个人也没有。", "~"},
                       Chapters(4, 5, Zhang)}),
                 Titles(1, 5, Zhang)}));

struct NumberingCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> tree;
    std::vector<std::string> warnings;
};

void PrintTo(const NumberingCase& c, std::ostream* os) {
    *os << c.what;
}

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

// Headings with a wrong number still stay in the tree, and only the one flagged heading is listed.
// For example, the second 第三章, at position 4, is "4:backwards".
TEST_P(Numbering, KeepsEveryChapterAndWarnsOnlyOfRealFaults) {
    const auto l = Load(GetParam().lines);
    EXPECT_EQ(Shown(Tree(l->book)), Shown(GetParam().tree));
    EXPECT_EQ(Shown(Warnings(l->book)), Shown(GetParam().warnings));
}

// Numbering that starts again under a new volume gives no warning, but the same number twice in a
// row is a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Typos, Numbering,
    ::testing::Values(
        NumberingCase{"a number that goes back: 4, 3, 6",
                      {"第一章 甲", "~", "第二章 乙", "~", "第三章 丙", "~", "第四章 丁", "~", "第三章 戊", "~",
                       "第六章 己", "~"},
                      {"第一章 甲", "第二章 乙", "第三章 丙", "第四章 丁", "第三章 戊", "第六章 己"},
                      {"4:backwards"}},
        NumberingCase{"a number that jumps: 4, 50, 6",
                      {"第一章 甲", "~", "第二章 乙", "~", "第三章 丙", "~", "第四章 丁", "~", "第五十章 戊", "~",
                       "第六章 己", "~"},
                      {"第一章 甲", "第二章 乙", "第三章 丙", "第四章 丁", "第五十章 戊", "第六章 己"},
                      {"4:gap"}},
        NumberingCase{"a real gap",
                      {"第一章 甲", "~", "第二章 乙", "~", "第四章 丁", "~", "第五章 戊", "~"},
                      {"第一章 甲", "第二章 乙", "第四章 丁", "第五章 戊"},
                      {"2:gap"}},
        NumberingCase{"numbering starting again in each volume is no duplicate",
                      {"第一卷", "第一章 甲", "~", "第二章 乙", "~", "第二卷", "第一章 丙", "~", "第二章 丁", "~"},
                      {"V:第一卷", "第一章 甲", "第二章 乙", "V:第二卷", "第一章 丙", "第二章 丁"},
                      {}},
        NumberingCase{"a real duplicate",
                      {"第一章 甲", "~", "第二章 乙", "~", "第二章 乙", "~", "第三章 丙", "~"},
                      {"第一章 甲", "第二章 乙", "第二章 乙", "第三章 丙"},
                      {"2:duplicate"}}));

// The mode a book is read in when the program chooses, and what it finds then.
struct AutoCase {
    const char* what;
    std::vector<std::string> lines;
    // The patterns are added to the built-in rules, from the last one to the first.
    std::vector<std::string> userRules;  // ASCII or UTF-8 patterns
    LayoutMode mode;
    std::vector<std::string> tree;       // in headings mode
};

void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.what;
}

class AutoMode : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoMode, ChoosesHeadingsWhereTheBookHasThem) {
    const AutoCase& c = GetParam();
    headings::RuleSet rules = headings::RuleSet::BuiltIn();
    for (auto r = c.userRules.rbegin(); r != c.userRules.rend(); ++r)
        rules.AddUserRule(*r);
    const std::string text = BookText(c.lines);
    // The mode is chosen from the raw text. The tree is checked only when headings mode is chosen,
    // and is loaded with the same rules.
    EXPECT_EQ(ChooseMode(text, rules), c.mode);
    if (c.mode == LayoutMode::Headings) {
        const auto l = Load(c.lines, &rules);
        EXPECT_EQ(Shown(Tree(l->book)), Shown(c.tree));
    }
}

std::string Section(int n) { return "§ " + std::string(kCn[n]) + "号房间"; }
// Same as Section: the whole line is expected to be the heading.
std::string SectionTitle(int n) { return "§ " + std::string(kCn[n]) + "号房间"; }

// The patterns are matched against GBK text. With the unanchored rule, the title is only what its
// named group captured. A book with only numbered lists stays in separate-lines mode, and its tree
// is not checked.
INSTANTIATE_TEST_SUITE_P(
    Books, AutoMode,
    ::testing::Values(
        AutoCase{"the book's own pattern of bare numbers", Chapters(1, 8, CnSpace), {}, LayoutMode::Headings,
                 Titles(1, 8, CnSpace)},
        AutoCase{"a user rule without a number", Chapters(1, 3, Section), {"^\xC2\xA7 .+$"}, LayoutMode::Headings,
                 Titles(1, 3, SectionTitle)},
        AutoCase{"an unanchored user rule: the heading is what it matched",
                 {"※※ 卷外篇 ※※ 风起", "~", "※※ 卷外篇 ※※ 云涌", "~"},
                 {"\xE5\x8D\xB7\xE5\xA4\x96\xE7\xAF\x87 \xE2\x80\xBB\xE2\x80\xBB (?<title>.+)$"},
                 LayoutMode::Headings, {"风起", "云涌"}},
        AutoCase{"numbered lists only", {"~", "1、物理学", "2、化学", "3、生物学", "4、地理", "~"}, {},
                 LayoutMode::SeparateLines, {}}));

}  // namespace
}  // namespace qx::text
