// Narrow literals here are GBK; u8"" literals are what the command line prints.
#include "cli/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/encoding.h"
#include "runtime/files.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "support/temp_dir.h"

namespace qx::cli {
namespace {

using ::testing::HasSubstr;

// Copies a u8 literal's bytes into std::string so it can be compared with the plain-char output of
// RunCli.
std::string Utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

// RunCli runs in the same process with new string streams on each call, so one run's output never
// mixes into the next.
CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

class Inspect : public ::testing::Test {
protected:
    test::TempDir dir;
};

// A worked example of the offsets: the volume line with its two blank lines takes 12 bytes and the
// chapter heading 8 more, so the text starts at 20 and ends at 26. The tree's parent is an index
// into the tree, with -1 for a root.
TEST_F(Inspect, JsonHoldsChaptersTreeAndSize) {
    const auto book = dir.Write("book.txt", "第一卷\r\n\r\n\r\n第一章\r\n正文\r\n");
    const CliRun r = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Utf8(u8"{\"chapters\":[{\"title\":\"第一卷　第一章\",\"volume\":\"1\",\"label\":\"1_1\","
                          u8"\"start\":20,\"end\":26}],\"tree\":[{\"text\":\"第一卷\",\"parent\":-1},"
                          u8"{\"text\":\"第一章\",\"parent\":0}],\"bytes\":26,\"encoding\":\"GBK\","
                          u8"\"mode\":\"separate\",\"notes\":[],\"families\":[],\"warnings\":[]}\n"));
}

// Five headings share one shape: a numeral, a space, a title. The detector learns that shape as a
// chapter family of 5 lines and reports it in the JSON and on stderr.
TEST_F(Inspect, JsonAndStderrNameTheBooksOwnHeadingPattern) {
    std::string text;
    for (const char* h : {"一 灭门", "二 夜雨", "三 远行", "四 归来", "五 重逢"})
        text += std::string(h) + "\r\n" + std::string(4, ' ') + "他走了很远的路。\r\n他又走了回来。\r\n天黑了。\r\n";
    const auto book = dir.Write("book.txt", text);
    const CliRun r = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(Utf8(u8"\"mode\":\"headings\",\"notes\":[],\"families\":[{\"shape\":\"一 标题\",\"kind\":\"chapter\","
                              u8"\"learned\":true,\"lines\":5}]")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(Utf8(u8"chapter headings like \"一 标题\": 5 (the book's own pattern)")), std::string::npos)
        << r.err;
}

// The line holds a quote, a, a backslash, b, a quote, a space and two invalid bytes. In the JSON
// the doubled backslash becomes four characters, and each bad byte comes out as its own marker
// character.
TEST_F(Inspect, JsonEscapesQuotesBackslashesAndMarksBadBytes) {
    const auto book = dir.Write("book.txt", "\"a\\b\" \xFF\x81\r\n");
    const CliRun r = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--json", "--mode", "one-line"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The backslash was doubled by the Next step, then escaped for JSON.
    EXPECT_THAT(r.out, HasSubstr(Utf8(u8"\"title\":\"\\\"a\\\\\\\\b\\\" \uF8F5\uFFFD\"")));
}

// The outline indents each chapter by four spaces under its volume, with a volume_chapter label.
// The counts appear on stdout and, in shorter form, on stderr.
TEST_F(Inspect, OutlineShowsVolumesChaptersAndLabels) {
    const auto book = dir.Write("book.txt", "第一卷\r\n\r\n\r\n第一章\r\n正文\r\n\r\n\r\n第二章\r\n正文\r\n");
    const CliRun r = Cli({"inspect", book.string(), "--title", "t", "--author", "a"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr(Utf8(u8"第一卷\n    1_1  第一章")));
    EXPECT_THAT(r.out, HasSubstr(Utf8(u8"    1_2  第二章")));
    EXPECT_THAT(r.out, HasSubstr("2 chapters, 1 volume, "));
    EXPECT_THAT(r.err, HasSubstr("2 chapters in 1 volume\n"));
    // The window's guidance to its next page is not the terminal's.
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr(Utf8(u8"请进行分析"))));

    // Chapters without a volume are not counted as volumes.
    const auto flat = dir.Write("flat.txt", "第一章 甲\r\n正文\r\n第二章 乙\r\n正文\r\n第三章 丙\r\n正文\r\n");
    // With no volume, stderr gives only the chapter count, and stdout says 0 volumes.
    const CliRun f = Cli({"inspect", flat.string(), "--title", "t", "--author", "a", "--mode", "headings"});
    EXPECT_THAT(f.err, HasSubstr(": 3 chapters\n"));
    EXPECT_THAT(f.out, HasSubstr("3 chapters, 0 volumes, "));
}

// A file name of title, space, author gives both values. A name with no space gives the title and
// 佚名. A card in the first lines (书名：, 作者：) wins over the file name. Given flags suppress every
// "from the" note.
TEST_F(Inspect, TitleAndAuthorComeFromTheFileName) {
    const auto book = dir.Write(Utf8(u8"西游记 吴承恩.txt"), "甲\r\n");
    EXPECT_EQ(Cli({"inspect", book.string()}).code, 0);
    // A name without an author: the name is the title, 佚名 the author, and
    // both are said; the text's first lines may give them instead.
    const auto nameless = dir.Write(Utf8(u8"西游记.txt"), "甲\r\n");
    const CliRun r = Cli({"inspect", nameless.string(), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(Utf8(u8"title \"西游记\" from the file name")));
    EXPECT_THAT(r.err, HasSubstr(Utf8(u8"author \"佚名\" (none found; give one with --author)")));
    const auto carded = dir.Write(Utf8(u8"下载.txt"), "书名：边城\r\n作者：沈从文\r\n\r\n第一章\r\n正文\r\n");
    const CliRun c = Cli({"inspect", carded.string()});
    EXPECT_EQ(c.code, 0) << c.err;
    EXPECT_THAT(c.err, HasSubstr(Utf8(u8"title \"边城\" from the text's first lines")));
    EXPECT_THAT(c.err, HasSubstr(Utf8(u8"author \"沈从文\" from the text's first lines")));
    const CliRun given = Cli({"inspect", nameless.string(), "--title", "x", "--author", "y"});
    EXPECT_EQ(given.code, 0);
    EXPECT_THAT(given.err, ::testing::Not(HasSubstr("from the")));
}

TEST_F(Inspect, Utf16QuestionIsAnsweredOnlyFromFlags) {
    // The length is given explicitly so that the embedded zero bytes stay in the string; the first
    // two bytes are a UTF-16 little-endian byte-order mark.
    const std::string utf16("\xFF\xFE" "a\0\0\x30\r\0\n\0", 10);
    const auto book = dir.Write("book.txt", utf16);
    // Read as it is (no detection), the text asks the question of UTF-16.
    const CliRun refused = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--convert", "none"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr("--yes to convert it from UTF-16, or --no"));
    EXPECT_THAT(refused.err, ::testing::Not(HasSubstr(Utf8(u8"按‘是’"))));  // no window wording
    EXPECT_EQ(refused.out, "");
    const CliRun yes = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--yes", "--json", "--mode",
                            "one-line", "--convert", "none"});
    EXPECT_EQ(yes.code, 0);
    EXPECT_THAT(yes.out, HasSubstr(Utf8(u8"\"title\":\"a\"")));  // converted, then trimmed
    EXPECT_THAT(yes.out, HasSubstr(Utf8(u8"\"encoding\":\"UTF-16LE\"")));
    const CliRun no = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--no", "--json", "--convert", "none"});
    EXPECT_EQ(no.code, 0);
    EXPECT_THAT(no.out, HasSubstr(Utf8(u8"\"encoding\":\"GBK\"")));
    // Detected (the default), the text converts without a question.
    const CliRun detected = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--json", "--mode", "one-line"});
    EXPECT_EQ(detected.code, 0) << detected.err;
    EXPECT_THAT(detected.out, HasSubstr(Utf8(u8"\"title\":\"a\"")));
}

// stderr names the first 20 warnings and counts the rest; --json keeps them all.
TEST_F(Inspect, StderrNamesTheFirstWarningsAndCountsTheRest) {
    struct Case {
        int empty;         // chapters without text, every other one
        int named;         // warning lines on stderr
        const char8_t* rest;  // the closing line, or nothing
    };
    // Worked counts: 21 empty chapters give 20 named warnings and "1 more". 1025 give 20 named and
    // 1,005 more, with a thousands separator. 20 or fewer give no closing line.
    const Case cases[] = {
        {0, 0, nullptr},
        {20, 20, nullptr},
        {21, 20, u8"qxebook: \u2026 and 1 more warning (--json lists them all)\n"},
        {1025, 20, u8"qxebook: \u2026 and 1,005 more warnings (--json lists them all)\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        // There are 2·empty+6 chapters. Every even-numbered chapter up to 2·empty gets no body, so
        // exactly `empty` chapters are bare, and the last six all have text. For example, empty=1
        // gives chapters 1 to 8 with only chapter 2 bare.
        for (int i = 1; i <= 2 * c.empty + 6; ++i) {
            text += "第" + std::to_string(i) + "章 标题" + std::to_string(i) + "\r\n";
            if (i % 2 || i > 2 * c.empty) text += "他走了很远的路。\r\n";
        }
        const auto book = dir.Write("book" + std::to_string(c.empty) + ".txt", text);
        const std::vector<std::string> args{"inspect", book.string(), "--title", "t", "--author", "a", "--mode", "headings"};
        const CliRun r = Cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::size_t named = 0;
        // Searching again from at + 1 counts each occurrence once and moves past it.
        for (std::size_t at = r.err.find("qxebook: warning: "); at != std::string::npos;
             at = r.err.find("qxebook: warning: ", at + 1))
            ++named;
        EXPECT_EQ(named, static_cast<std::size_t>(c.named)) << c.empty;
        const auto more = r.err.find(Utf8(u8"\u2026 and"));
        if (c.rest) {
            // On failure, only the last 200 characters of stderr are printed, because with 1025
            // cases the full text is very long.
            EXPECT_TRUE(r.err.ends_with(Utf8(c.rest))) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 200));
        } else {
            EXPECT_EQ(more, std::string::npos) << c.empty;
        }
        // The same run with --json must list every empty-chapter warning, not only the first 20
        // that stderr names.
        std::vector<std::string> json = args;
        json.push_back("--json");
        const std::string out = Cli(json).out;
        std::size_t listed = 0;
        for (auto at = out.find("\"kind\":\"empty\""); at != std::string::npos; at = out.find("\"kind\":\"empty\"", at + 1))
            ++listed;
        EXPECT_EQ(listed, static_cast<std::size_t>(c.empty)) << c.empty;
    }
}

// With layout, the words the two headings share become the parent entry. With --no-layout, each
// line splits at its first space instead, giving 甲 as parent and 天下 一 as its child.
TEST_F(Inspect, OneLineModeLaysOutUnlessToldNotTo) {
    const auto book = dir.Write("book.txt", "甲 天下 一\r\nx\r\n\r\n\r\n甲 天下 二\r\ny\r\n");
    const CliRun laid = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--mode", "one-line", "--json"});
    EXPECT_THAT(laid.out, HasSubstr(Utf8(u8"{\"text\":\"甲 天下\",\"parent\":-1}")));
    const CliRun plain = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--mode", "one-line",
                              "--json", "--no-layout"});
    EXPECT_THAT(plain.out, HasSubstr(Utf8(u8"{\"text\":\"甲\",\"parent\":-1}")));
    EXPECT_THAT(plain.out, HasSubstr(Utf8(u8"{\"text\":\"天下 一\",\"parent\":0}")));
}

TEST_F(Inspect, PreviewWritesThePageAndLeavesIt) {
    const auto book = dir.Write("book.txt", "第一卷\r\n\r\n\r\n第一章\r\n正文\r\n");
    const auto out = dir.Path() / "new" / "dir";
    // The output folder is two levels deep and does not exist yet; preview creates it and prints
    // the page's path.
    const CliRun r = Cli({"preview", book.string(), "--title", "t", "--author", "a", "--out", out.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, (out / "preview.htm").string() + "\n");
    std::ifstream page(out / "preview.htm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    // The page is GBK, so its raw bytes are matched against GBK literals.
    EXPECT_THAT(bytes, HasSubstr("第一卷&nbsp;&nbsp;&nbsp; [ 分卷阅读 ]"));
    EXPECT_THAT(bytes, HasSubstr("<title>t - a - Zarvo</title>"));

    const auto empty = dir.Write("empty.txt", "");
    // An empty book is refused with exit code 1, even though the output folder now exists.
    EXPECT_EQ(Cli({"preview", empty.string(), "--title", "t", "--author", "a", "--out", out.string()}).code, 1);
}

// A program home with the built-in templates, as a build stages it.
class Convert : public ::testing::Test {
protected:
    // What --overwrite replaces goes to a trash of the test's own.
    void SetUp() override {
        // The old XDG_DATA_HOME is kept so that TearDown can put it back, or unset it if there was
        // none.
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
        setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        const char* env = std::getenv("QX_DATA_DIR");
        // QX_DATA_DIR overrides the source tree's data folder. Only the templates are copied, so
        // the home has no table until the first run writes one.
        const std::string data = env ? env : QX_SOURCE_DIR "/data";
        std::filesystem::create_directories(home);
        std::filesystem::copy(std::filesystem::path(data) / "template", home / "template",
                              std::filesystem::copy_options::recursive);
    }
    std::string Book() {
        return dir.Write("book.txt", "第一卷\r\n\r\n\r\n第一章\r\n正文一\r\n\r\n\r\n第二章\r\n正文二\r\n").string();
    }
    // Extra arguments come after the fixed ones, so a later --title replaces the fixed one, as the
    // blank-title case relies on.
    CliRun Run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"convert", Book(), "--title", Utf8(u8"书"), "--author", Utf8(u8"人"), "--home", home.string(),
                                      "--out", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args);
    }

    void TearDown() override {
        if (oldDataHome) setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

    test::TempDir dir;
    std::optional<std::string> oldDataHome;
    // dir is declared before home and out, so dir.Path() is valid when their initializers run.
    std::filesystem::path home = dir.Path() / "home";
    std::filesystem::path out = dir.Path() / "out";
};

// A home with templates but no table gets the built-in table, which stderr reports. With one
// template, the ebook has no js/mb.js menu file.
TEST_F(Convert, WritesTheEbookAndTheBuiltInTableInAFreshHome) {
    const CliRun r = Run();
    ASSERT_EQ(r.code, 0) << r.err;
    const auto ebook = out / Utf8(u8"书");
    EXPECT_EQ(r.out, ebook.string() + "\n");
    EXPECT_THAT(r.err, HasSubstr("wrote the built-in one"));
    EXPECT_THAT(r.err, HasSubstr("100%"));
    for (const char* f : {"start.htm", "js/page.js", "js/chapter.js", "txt/1_1.txt", "txt/1_2.txt", "index1/chapter.htm",
                          "index1/index.htm"}) {
        EXPECT_TRUE(std::filesystem::exists(ebook / f)) << f;
    }
    EXPECT_FALSE(std::filesystem::exists(ebook / "js/mb.js"));  // one template: no menu
    EXPECT_TRUE(std::filesystem::exists(home / "data.vdb"));
}

// A second run without --overwrite is refused with exit code 1. The user's file inside the ebook
// survives, and the message carries no question wording from the window.
TEST_F(Convert, AnExistingEbookIsLeftAloneWithoutOverwrite) {
    ASSERT_EQ(Run().code, 0);
    const auto ebook = out / Utf8(u8"书");
    std::ofstream(ebook / "mine.txt") << "keep";
    const CliRun refused = Run();
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr(ebook.string() + " exists and is left as it is: --overwrite replaces it"));
    EXPECT_THAT(refused.err, ::testing::Not(HasSubstr(Utf8(u8"是否"))));
    EXPECT_TRUE(std::filesystem::exists(ebook / "mine.txt"));
}

// --epub writes the HTML ebook and the EPUB and prints each path on its own line. When stderr is
// not a terminal, every percentage names its stage.
TEST_F(Convert, EpubIsWrittenBesideOrInsteadOfTheHtmlEbook) {
    const CliRun both = Run({"--epub"});
    ASSERT_EQ(both.code, 0) << both.err;
    const auto epub = out / Utf8(u8"书.epub");
    EXPECT_EQ(both.out, (out / Utf8(u8"书")).string() + "\n" + epub.string() + "\n");
    // Not a terminal: the percentages name the work they are of.
    EXPECT_THAT(both.err, HasSubstr(Utf8(u8"qxebook: 输出HTM 100%\n")));
    EXPECT_THAT(both.err, HasSubstr(Utf8(u8"qxebook: 输出EPUB 100%\n")));
    EXPECT_THAT(both.err, ::testing::Not(HasSubstr("qxebook: 100%")));
    ASSERT_TRUE(std::filesystem::exists(epub));

    // An existing EPUB is replaced only with --overwrite; otherwise nothing is touched.
    std::ofstream(epub, std::ios::trunc) << "mine";
    const CliRun refused = Run({"--epub-only"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr(epub.string() + " exists and is left as it is: --overwrite replaces it"));
    EXPECT_EQ(*runtime::ReadWholeFile(epub), "mine");
    const CliRun replaced = Run({"--epub-only", "--overwrite"});
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_EQ(replaced.out, epub.string() + "\n");
    // The replaced file starts with the ZIP signature, so it is a newly written EPUB and no longer
    // the user's text.
    EXPECT_EQ(runtime::ReadWholeFile(epub)->substr(0, 2), "PK");

    // A style sheet of the user's; bad combinations are usage errors.
    const auto css = dir.Write("my.css", "p { margin: 0; }");
    EXPECT_EQ(Run({"--epub-only", "--overwrite", "--css", css.string()}).code, 0);
    // Exit code 2 marks usage errors. A cover file that does not exist is a failure of the run
    // instead, with exit code 1 and the file named.
    EXPECT_EQ(Run({"--cover", css.string()}).code, 2);
    EXPECT_EQ(Run({"--epub-only", "--chm"}).code, 2);
    const CliRun badCover = Run({"--epub-only", "--overwrite", "--cover", (dir.Path() / "none.jpg").string()});
    EXPECT_EQ(badCover.code, 1);
    EXPECT_THAT(badCover.err, HasSubstr("none.jpg"));
}

// --quiet leaves stderr empty on success, but a failure still prints exactly the message that
// stopped the run.
TEST_F(Convert, QuietPrintsNothingButWhatItWroteAndStillSaysWhyItFailed) {
    const CliRun quiet = Run({"--quiet", "--epub"});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, (out / Utf8(u8"书")).string() + "\n" + (out / Utf8(u8"书.epub")).string() + "\n");
    const CliRun failed = Run({"--quiet", "--template", "nope"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_THAT(failed.err, HasSubstr("nope"));
    // The message that stopped the run, not the last progress.
    const CliRun blankTitle = Run({"--quiet", "--overwrite", "--title", " "});
    EXPECT_EQ(blankTitle.code, 1);
    EXPECT_EQ(blankTitle.err, Utf8(u8"qxebook: error: 书名不能为空\n"));
    // With the templates removed, the run fails with the template-choice message.
    std::filesystem::remove_all(home / "template");
    const CliRun noTemplate = Run({"--quiet", "--overwrite"});
    EXPECT_EQ(noTemplate.code, 1);
    EXPECT_THAT(noTemplate.err, HasSubstr(Utf8(u8"error: 请选择一个模板！！！")));
}

TEST_F(Convert, SeveralBooksAreConvertedSideBySideAndOneFailureDoesNotStopTheOthers) {
    // QX_PROGRAM_PATH is a path set by the build; it is put into the environment as QX_PROGRAM
    // before each batch run in these tests.
    setenv("QX_PROGRAM", QX_PROGRAM_PATH, 1);
    const auto books = dir.Path() / "books";
    std::filesystem::create_directories(books);
    for (const char8_t* name : {u8"甲书 某人.txt", u8"乙书 某人.txt", u8"丙书 某人.txt"}) {
        dir.Write("books/" + Utf8(name), "第一章\r\n正文\r\n\r\n\r\n第二章\r\n正文\r\n");
    }
    dir.Write("books/notes.md", "not a book");
    const auto unreadable = books / Utf8(u8"丁书 某人.txt");
    // A symlink to a missing file is listed as a .txt book but cannot be read, so it is the one
    // failure.
    std::filesystem::create_symlink(dir.Path() / "gone.txt", unreadable);  // nothing to read behind it
    const auto nameless = dir.Write("books/nameless.txt", "x\r\n");
    const CliRun r = Cli({"convert", books.string(), "--home", home.string(), "--out",
                          out.string(), "--jobs", "2"});
    EXPECT_EQ(r.code, 1) << r.err;
    for (const char8_t* title : {u8"甲书", u8"乙书", u8"丙书"}) {
        const std::string t = Utf8(title);
        EXPECT_TRUE(std::filesystem::exists(out / t / "start.htm")) << t;
        EXPECT_THAT(r.out, HasSubstr("done: " + (books / (t + Utf8(u8" 某人.txt"))).string() + ": " + (out / t).string()));
    }
    // A name that gives no author: converted with 佚名.
    EXPECT_THAT(r.out, HasSubstr("done: " + nameless.string() + ": " + (out / "nameless").string()));
    EXPECT_THAT(r.out, HasSubstr("failed: " + unreadable.string() + ": "));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("notes.md")));
    // One line per book and one that sums them up; a title or author for
    // several is refused.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
    EXPECT_THAT(r.out, ::testing::EndsWith("5 books: 4 converted, 1 failed, 0 warnings\n"));
    // A title or author given for a folder is a usage error, and so is --jobs 0.
    EXPECT_EQ(Cli({"convert", books.string(), "--title", "x", "--home", home.string()}).code, 2);
    EXPECT_EQ(Cli({"convert", books.string(), "--jobs", "0", "--home", home.string()}).code, 2);
}

// The warnings of each book are counted on its line, the first few named
// under it, all of them with --verbose.
TEST_F(Convert, ABatchCountsEachBooksWarningsAndNamesTheFirstFew) {
    setenv("QX_PROGRAM", QX_PROGRAM_PATH, 1);
    const auto books = dir.Path() / "books";
    std::filesystem::create_directories(books);
    std::string gappy;
    // Chapters 4, 8, 11 and 14 are missing, which gives 4 warnings. The first one names chapter 4.
    for (const int n : {1, 2, 3, 5, 6, 7, 9, 10, 12, 13, 15})
        gappy += "第" + std::to_string(n) + "章 标题\r\n正文。\r\n";
    dir.Write("books/" + Utf8(u8"甲书 某人.txt"), gappy);
    for (const bool verbose : {false, true}) {
        std::vector<std::string> args = {"convert", books.string(), "--home", home.string(), "--out", out.string(),
                                         "--mode", "headings", "--overwrite"};
        if (verbose) args.push_back("--verbose");
        const CliRun r = Cli(args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr("(4 warnings)\n  warning: chapter 4 ("));
        // Without --verbose, only the first few warnings are named and a "more warning" line
        // follows. With --verbose, all are named and that line never appears.
        EXPECT_EQ(r.out.find("more warning") != std::string::npos, !verbose) << r.out;
        EXPECT_THAT(r.out, ::testing::EndsWith("1 book: 1 converted, 0 failed, 4 warnings\n"));
    }
}

// A lead byte that no trail byte follows used to swallow the quote after it,
// and the whole book's navigation script failed to parse.
TEST_F(Convert, AStrayLeadByteBeforeAQuoteLeavesEveryScriptWhole) {
    // node must be installed to check the scripts' syntax, so the test skips without it.
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    for (const char quote : {'\'', '"'}) {
        // The GBK lead byte 0x81 comes directly before a quote, with no trail byte between them.
        const std::string bytes = std::string("x\x81") + quote + "\r\ny\r\n\r\n\r\nz\r\nw\r\n";
        const auto book = dir.Write("stray.txt", bytes);
        const CliRun r = Cli({"convert", book.string(), "--title", "s", "--author", "a", "--home", home.string(),
                              "--out", out.string(), "--mode", "separate", "--convert", "none", "--overwrite"});
        ASSERT_EQ(r.code, 0) << r.err;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out / "s")) {
            const auto name = e.path().filename().string();
            // Only .js files and the files in txt folders are checked; other files are skipped.
            if (!e.is_regular_file() || !(e.path().extension() == ".js" || e.path().parent_path().filename() == "txt")) continue;
            // Read byte for byte (latin1): a GBK file is checked for its syntax, not its text.
            const std::string check = "node -e \"new Function(require('fs').readFileSync(process.argv[1], 'latin1'))\" '" +
                                      e.path().string() + "' > /dev/null 2>&1";
            // A zero exit status means node parsed the file as a function body.
            EXPECT_EQ(std::system(check.c_str()), 0) << name << " with " << quote;
        }
    }
}

// An unknown template is refused before the output folder is made. A file name with no author
// still converts, taking 佚名.
TEST_F(Convert, UnknownTemplateIsRefusedAndABookWithoutAuthorIsNot) {
    const CliRun r = Run({"--template", "nope"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("no template nope"));
    EXPECT_FALSE(std::filesystem::exists(out));
    const auto nameless = dir.Write(Utf8(u8"无名.txt"), "x\r\n");
    EXPECT_EQ(Cli({"convert", nameless.string(), "--home", home.string(), "--out", out.string()}).code, 0);
    EXPECT_TRUE(std::filesystem::exists(out / Utf8(u8"无名") / "start.htm"));
}

// Parameter 24 holds the maker text. set reads a UTF-8 file, get prints UTF-8, --raw prints the
// stored GBK bytes, and restore brings back the built-in value.
TEST_F(Convert, ParamsListGetSetAndRestore) {
    const CliRun list = Cli({"params", "list", "--home", home.string()});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr(Utf8(u8"24\t制作\t5 bytes")));
    EXPECT_EQ(Cli({"params", "get", "24", "--home", home.string()}).out, "Zarvo");
    const auto file = dir.Write("maker.txt", Utf8(u8"某某工作室"));
    EXPECT_EQ(Cli({"params", "set", "24", file.string(), "--home", home.string()}).code, 0);
    EXPECT_EQ(Cli({"params", "get", "24", "--home", home.string()}).out, Utf8(u8"某某工作室"));
    EXPECT_EQ(Cli({"params", "get", "24", "--home", home.string(), "--raw"}).out, "某某工作室");  // GBK
    EXPECT_EQ(Cli({"params", "restore", "--home", home.string()}).code, 0);
    EXPECT_EQ(Cli({"params", "get", "24", "--home", home.string()}).out, "Zarvo");
    // An id of 25 and an id that is not a number are usage errors (2). A set from a missing file
    // is a run failure (1).
    EXPECT_EQ(Cli({"params", "get", "25", "--home", home.string()}).code, 2);
    EXPECT_EQ(Cli({"params", "get", "x", "--home", home.string()}).code, 2);
    EXPECT_EQ(Cli({"params", "set", "3", (dir.Path() / "none").string(), "--home", home.string()}).code, 1);
}

TEST(Version, IsPrintedAloneAndCommandWordsAreKnown) {
    const CliRun r = Cli({"--version"});
    EXPECT_EQ(r.code, 0);
    // --version prints a version with two or three numeric parts on its own line, with nothing on
    // stderr.
    EXPECT_THAT(r.out, ::testing::MatchesRegex("qxebook [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"));
    EXPECT_TRUE(r.err.empty());
    // A book named like a command is not taken for the file to open.
    for (const char* word : {"inspect", "preview", "convert", "params", "image", "gui"}) EXPECT_TRUE(IsCommand(word)) << word;
    EXPECT_FALSE(IsCommand("book.txt"));
    // An argument that is not a command is taken as a book path, so a missing book still gives
    // exit code 2 here.
    EXPECT_EQ(Cli({"nosuch.txt"}).code, 2);
}

// A missing book is a run failure (1) that names the file. Every malformed command line is a usage
// error (2), including --yes with --no and a flag given without its value.
TEST_F(Inspect, BadInputIsToldWithANonZeroExit) {
    const auto book = dir.Write("book.txt", "x\r\n");
    const CliRun missing = Cli({"inspect", (dir.Path() / "nope.txt").string(), "--title", "t", "--author", "a"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.err, HasSubstr("nope.txt"));
    EXPECT_EQ(Cli({"inspect", book.string(), "--bogus"}).code, 2);
    EXPECT_EQ(Cli({"inspect", book.string(), "--mode", "sideways"}).code, 2);
    EXPECT_EQ(Cli({"inspect", book.string(), "--convert", "latin1"}).code, 2);
    EXPECT_EQ(Cli({"inspect", book.string(), "--yes", "--no"}).code, 2);
    EXPECT_EQ(Cli({"inspect"}).code, 2);
    EXPECT_EQ(Cli({"inspect", book.string(), "--title"}).code, 2);
    EXPECT_EQ(Cli({"frobnicate"}).code, 2);
    EXPECT_EQ(Cli({}).code, 2);
    // Help and usage are UTF-8, as the terminal reads them.
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.code, 0);
    // Help and usage errors are UTF-8 even though the program's own texts are GBK.
    EXPECT_TRUE(runtime::IsUtf8(help.out));
    EXPECT_THAT(help.out, HasSubstr(Utf8(u8"第一章, 第十回, 楔子, Chapter 12, …")));
    EXPECT_TRUE(runtime::IsUtf8(Cli({"inspect", book.string(), "--bogus"}).err));
}

// Each command has its own help; a usage error is one line that says where
// the help is.
TEST_F(Inspect, EachCommandHasItsHelpAndAUsageErrorIsOneLine) {
    for (const std::string command : {"inspect", "preview", "convert", "params", "image", "gui"}) {
        for (const CliRun& help : {Cli({command, "--help"}), Cli({"help", command})}) {
            EXPECT_EQ(help.code, 0) << command;
            // The gui command is shown as optional in its usage line, so its usage reads "[gui]".
            EXPECT_EQ(help.out.rfind("usage: qxebook " + (command == "gui" ? std::string("[gui]") : command), 0), 0u)
                << help.out;
            EXPECT_TRUE(runtime::IsUtf8(help.out));
        }
    }
    // -h still gives help after other arguments and lists both the convert options and the
    // book-reading options, but not params.
    const CliRun convert = Cli({"convert", "book.txt", "--epub", "-h"});
    EXPECT_THAT(convert.out, HasSubstr("--epub-contents"));
    EXPECT_THAT(convert.out, HasSubstr("--mode"));  // the options of reading the book too
    EXPECT_THAT(convert.out, ::testing::Not(HasSubstr("params")));
    // An argument that begins with "-" is an option, never a book ("-" alone
    // is standard input): the program has no one-letter options.
    for (const std::string bad : {"--bogus", "-o", "-epub", "--"}) {
        const CliRun r = Cli({"convert", "book.txt", bad, "out"});
        EXPECT_EQ(r.code, 2) << bad;
        // A usage error is one exact line that points to the command's own help.
        EXPECT_EQ(r.err, "qxebook: unknown option " + bad + " (see qxebook convert --help)\n");
    }
    EXPECT_EQ(Cli({"frobnicate"}).err, "qxebook: unknown command frobnicate (see qxebook --help)\n");
    EXPECT_EQ(Cli({"help", "frobnicate"}).code, 2);
}

// "-" reads the book from standard input: title and author as given, else
// from the text's first lines, else "stdin" and 佚名; nothing is left behind.
TEST_F(Inspect, ADashReadsTheBookFromStandardInput) {
    // RunCli reads std::cin, so its buffer is swapped for the text and restored afterwards, even
    // though Cli returns normally.
    const auto read = [&](const std::string& text, std::vector<std::string> extra) {
        std::istringstream in(text);
        std::streambuf* old = std::cin.rdbuf(in.rdbuf());
        std::vector<std::string> args = {"inspect", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun r = Cli(args);
        std::cin.rdbuf(old);
        return r;
    };
    const CliRun given = read("第一章 甲\r\n正文\r\n第二章 乙\r\n正文\r\n", {"--title", "t", "--author", "a", "--json", "--mode", "headings"});
    EXPECT_EQ(given.code, 0) << given.err;
    // The JSON contains the second heading as a chapter title, and the given title and author do
    // not disturb that.
    EXPECT_THAT(given.out, HasSubstr(Utf8(u8"\"title\":\"第二章 乙\"")));
    const CliRun carded = read(Utf8(u8"书名：边城\r\n作者：沈从文\r\n\r\n第一章 甲\r\n正文\r\n"), {});
    EXPECT_EQ(carded.code, 0) << carded.err;
    EXPECT_THAT(carded.err, HasSubstr(Utf8(u8"title \"边城\" from the text's first lines")));
    const CliRun bare = read("x\r\n", {});
    EXPECT_THAT(bare.err, HasSubstr("title \"stdin\""));
    EXPECT_THAT(bare.err, HasSubstr("author \"" + Utf8(u8"佚名") + "\""));
    // "-" together with another book is a usage error.
    EXPECT_EQ(Cli({"convert", "-", "other.txt"}).code, 2);
    // Reading from standard input must leave no qxebook-stdin- file in the system's temporary
    // folder.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_EQ(e.path().filename().string().rfind("qxebook-stdin-", 0), std::string::npos) << e.path();
}

// A rules file with problems is still used, and every problem is told.
TEST_F(Inspect, ProblemsOfTheRulesFileAreToldOnStderr) {
    const auto home = dir.Path() / "home";
    std::filesystem::create_directories(home);
    std::ofstream(home / "heading_rules.txt") << "on\tchapter\t^Section (?<num>\\d+)\n"
                                              << "on\tnovel\t^x\n"
                                              << "on\tchapter\t^(unclosed\n";
    const auto book = dir.Write("book.txt", "Section 1\r\ntext\r\nSection 2\r\ntext\r\n");
    const CliRun run = Cli({"inspect", book.string(), "--title", "t", "--author", "a", "--home", home.string(),
                            "--mode", "headings"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr((home / "heading_rules.txt").string()));
    EXPECT_THAT(run.err, HasSubstr(Utf8(u8"第 2 行：未知的类型“novel”")));
    EXPECT_THAT(run.err, HasSubstr(Utf8(u8"第 3 行：正则表达式有误")));
    EXPECT_THAT(run.out, HasSubstr("Section 2"));
}

}  // namespace
}  // namespace qx::cli
