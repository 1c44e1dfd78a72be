// Texts here are compiled as GBK, like the program's own.
#include "projects/packer_project.h"
#include "projects/project_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "projects/process.h"
#include "projects/project_test_support.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace qx::projects {
namespace {

namespace fs = std::filesystem;
using test::U8Bytes;
using test::U8Path;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A project template of the packer's form with the seven placeholders.
const std::string kSampleEpj =
    "<?xml version = \"1.0\"?>\r\n"
    "\r\n"
    "<project>\r\n"
    "   <config>\r\n"
    "      <title>{书名}</title>\r\n"
    "      <author>{作者}</author>\r\n"
    "      <copyright>{版权}</copyright>\r\n"
    "      <target_directory>{输出目录}</target_directory>\r\n"
    "      <ebk_filename>{输出文件}</ebk_filename>\r\n"
    "      <ebook_directory>{目录}</ebook_directory>\r\n"
    "      <start_page>{首页}</start_page>\r\n"
    "   </config>\r\n"
    "   <toc/>\r\n"
    "</project>";

// ---------------------------------------------------------------------------

TEST(BracketedTitle, AddsEachBracketOnlyWhenTheTitleHasNoneOfItsKind) {
    // The cases cover no bracket, both brackets, only the closing one, only the opening one, both
    // in reverse order, the empty title, and a two-character GBK title. The rule each expected
    // value shows: a bracket is added only when no bracket of its own kind appears anywhere in the
    // title.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"某书", "《某书》"},
        {"《某书》续", "《某书》续"},  // both anywhere: unchanged
        {"某书》", "《某书》"},        // only the closing one: only the opening one is added
        {"《某书", "《某书》"},
        {"上》下《", "上》下《"},
        {"", "《》"},
        // 啊豆 is B0 A1 B6 B9: the bytes A1 B6 of "《" across two characters are no bracket.
        {"啊豆", "《啊豆》"},
    };
    // The title is streamed after the expectation so that a failure names the case that failed.
    for (const auto& [title, expected] : cases) EXPECT_EQ(BracketedTitle(title), expected) << title;
}

// The first fill checks the exact text of all seven elements. The file-name element is the
// bracketed title followed by the author after a fixed label, and the start page is the ebook
// directory with start.htm appended.
TEST(PackerProjectText, PlaceholdersInOrderWithValuesEscapedForXml) {
    PackerFields f;
    f.title = "某书";
    f.author = "某人";
    f.rights = "版权所有\r\n第二行";
    f.outputDirectory = "/out";
    f.ebookDirectory = "/out/某书";
    const std::string text = FillPackerProject(kSampleEpj, f);
    // A declaration with no encoding gets an encoding naming GBK inserted before its closing mark,
    // because the filled text is GBK bytes.
    EXPECT_THAT(text, ::testing::StartsWith("<?xml version = \"1.0\" encoding = \"GBK\"?>\r\n\r\n<project>\r\n"));
    // The CR LF inside the rights value passes through unescaped. The author feeds both the author
    // element and the file-name element, so one author value appears twice.
    EXPECT_THAT(text, HasSubstr("<title>《某书》</title>\r\n      <author>某人</author>\r\n"
                                "      <copyright>版权所有\r\n第二行</copyright>\r\n"
                                "      <target_directory>/out</target_directory>\r\n"
                                "      <ebk_filename>《某书》作者：某人</ebk_filename>\r\n"
                                "      <ebook_directory>/out/某书</ebook_directory>\r\n"
                                "      <start_page>/out/某书/start.htm</start_page>\r\n"));

    // A value holding a later placeholder is filled by the later step; XML
    // characters in values do not break the project.
    f.author = "{目录} & <某>";
    // The author holds the ebook-directory placeholder. The author is substituted before the
    // ebook-directory step runs, so that placeholder inside it is replaced too. The ampersand and
    // angle brackets become entities in both elements that carry the author.
    const std::string again = FillPackerProject(kSampleEpj, f);
    EXPECT_THAT(again, HasSubstr("<author>/out/某书 &amp; &lt;某&gt;</author>"));
    EXPECT_THAT(again, HasSubstr("<ebk_filename>《某书》作者：/out/某书 &amp; &lt;某&gt;</ebk_filename>"));
    // The apostrophe stays as stored projects have always had it.
    f.rights = "It's \"ours\"";
    // Double quotes in a value are written as &quot;, and this is checked in the same value as the
    // apostrophe.
    EXPECT_THAT(FillPackerProject(kSampleEpj, f), HasSubstr("<copyright>It's &quot;ours&quot;</copyright>"));
}

TEST(PackerProjectText, AnEncodingAlreadyDeclaredOrNoDeclarationIsLeftAlone) {
    PackerFields f;
    f.title = "某书";
    // A declaration that already names an encoding is kept byte for byte, and the placeholder is
    // still filled.
    EXPECT_EQ(FillPackerProject("<?xml version=\"1.0\" encoding=\"gb2312\"?><t>{书名}</t>", f),
              "<?xml version=\"1.0\" encoding=\"gb2312\"?><t>《某书》</t>");
    // With no declaration at all, none is added.
    EXPECT_EQ(FillPackerProject("<t>{书名}</t>", f), "<t>《某书》</t>");
}

// ---------------------------------------------------------------------------
// Writing the project, read back by an XML parser

// Runs xmllint; its output is UTF-8.
struct Lint {
    // This stays false when xmllint is absent or does not exit normally with status zero, so a
    // missing tool reads as not well formed.
    bool wellFormed = false;
    std::string output;
};
// Returns an empty Lint when xmllint is not on PATH. Otherwise it runs xmllint, waits for it, and
// counts the document well formed only on a normal exit with status zero. The output carries
// xmllint's messages, which a failing assertion prints.
Lint RunXmllint(const std::vector<fs::path>& args) {
    const auto xmllint = FindOnPath("xmllint");
    if (!xmllint) return {};
    ProcessCall call;
    call.program = *xmllint;
    call.arguments = args;
    const ProcessRun run = RunAndWait(call);
    return {run.end == ProcessRun::End::Exited && run.exitCode == 0, run.output};
}

// The text of /project/config/<element>, without the line end xmllint adds.
std::string XPathString(const fs::path& file, const std::string& element) {
    // XPath string() yields the element's text with entities resolved, so the callers compare
    // decoded text. When xmllint is missing, this is empty.
    std::string s = RunXmllint({"--xpath", "string(/project/config/" + element + ")", file}).output;
    // Only one trailing newline is dropped, so line ends inside a value survive.
    if (s.ends_with('\n')) s.pop_back();
    return s;
}

// One title under test: the raw title, how it reads once bracketed, and the project file name
// expected in the output directory.
struct TitleCase {
    const char* name;
    std::u8string title;
    std::u8string bracketed;
    std::u8string fileName;
};
// gtest prints a parameter through PrintTo, so a failing case is reported by its short name rather
// than by its bytes.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

// Each case writes a real project into a temporary directory and reads the fields back through
// xmllint, so the escaping and the GBK declaration are checked by a separate XML parser.
class PackerProjectFile : public ::testing::TestWithParam<TitleCase> {
protected:
    void SetUp() override {
        // Every test here needs xmllint, so the suite is skipped rather than failed where xmllint
        // is absent.
        if (!FindOnPath("xmllint")) GTEST_SKIP() << "xmllint is not installed";
        // The book directory is named by the raw title. Its start.htm stands for an earlier
        // output, which the writer requires before it writes a project.
        out = tmp.Path() / U8Path(u8"我的 电子书");  // a blank in the path, too
        book = out / U8Path(GetParam().title);
        test::WriteFile(book / "start.htm", "<html></html>");
    }
    // The title is converted from UTF-8 to GBK to match the other job texts, which are GBK
    // literals. The rights value holds an ampersand that must reach the file escaped.
    PackerProjectJob Job(const std::string& epj) const {
        PackerProjectJob job;
        job.recordedEbookDirectory = book;
        job.outputDirectory = out;
        job.title = runtime::Utf8ToGbk(U8Bytes(GetParam().title));
        job.author = "某人";
        job.epjTemplate = epj;
        job.rights = "版权 & 声明";
        return job;
    }
    void ExpectReadBack(const PackerProjectResult& r) const {
        const TitleCase& c = GetParam();
        // This is asserted first, since every later check reads the file at projectPath.
        ASSERT_TRUE(r.written);
        // The project file takes the raw title, not the bracketed one. For example, 某书》 gives
        // 某书》.epj while the title element reads 《某书》.
        EXPECT_EQ(r.projectPath, out / U8Path(c.fileName));
        EXPECT_EQ(r.ebookDirectory, book);
        // --noout makes xmllint print nothing but errors, so only wellFormed matters here.
        const Lint lint = RunXmllint({"--noout", r.projectPath});
        ASSERT_TRUE(lint.wellFormed) << lint.output;
        EXPECT_EQ(XPathString(r.projectPath, "title"), U8Bytes(c.bracketed));
        EXPECT_EQ(XPathString(r.projectPath, "author"), U8Bytes(u8"某人"));
        EXPECT_EQ(XPathString(r.projectPath, "copyright"), U8Bytes(u8"版权 & 声明"));
        EXPECT_EQ(XPathString(r.projectPath, "ebk_filename"), U8Bytes(c.bracketed) + U8Bytes(u8"作者：某人"));
        // xmllint prints UTF-8, so the directories stored as GBK must read back as the UTF-8 bytes
        // of the temporary paths.
        EXPECT_EQ(XPathString(r.projectPath, "target_directory"), out.string());
        EXPECT_EQ(XPathString(r.projectPath, "ebook_directory"), book.string());
        EXPECT_EQ(XPathString(r.projectPath, "start_page"), (book / "start.htm").string());
    }

    test::TempDir tmp;
    fs::path out, book;
    test::ScriptedUi ui;
};

TEST_P(PackerProjectFile, SampleTemplateReadsBackWithTheBookData) {
    const PackerProjectResult r = WritePackerProject(Job(kSampleEpj), ui);
    ExpectReadBack(r);
    // After a successful write, the last status line is the success message.
    EXPECT_EQ(ui.LastStatus(), "输出EPJ成功！");
}

TEST_P(PackerProjectFile, BuiltInTemplateReadsBackWithTheBookData) {
    // The built-in template arrives as GBK with CR LF line ends, as the program holds it. The test
    // is skipped when the parameter file is absent.
    const auto epj = test::BuiltInParameter("21_EPJ.txt");
    if (!epj) GTEST_SKIP() << "data/params/21_EPJ.txt not found";
    const PackerProjectResult r = WritePackerProject(Job(*epj), ui);
    ExpectReadBack(r);
    // Elements with no placeholder in the built-in template come through filling unchanged.
    EXPECT_EQ(XPathString(r.projectPath, "guid"), "{71012DD2-9349-409D-808B-FC5C2E754E1C}");
    EXPECT_EQ(XPathString(r.projectPath, "compress_option"), "better ratio");
}

// The three titles take the plain, both-bracket and closing-only bracketing cases through a real
// file.
INSTANTIATE_TEST_SUITE_P(DesignTitles, PackerProjectFile,
                         ::testing::Values(TitleCase{"Plain", u8"某书", u8"《某书》", u8"某书.epj"},
                                           TitleCase{"BothBrackets", u8"《某书》续", u8"《某书》续", u8"《某书》续.epj"},
                                           TitleCase{"OnlyClosing", u8"某书》", u8"《某书》", u8"某书》.epj"}));

// This fixture uses a plain output directory name, with the book directory 某书 already holding its
// start.htm. Nothing here needs xmllint; the checks read the written bytes directly.
class WritePackerProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = tmp.Path() / "out";
        book = out / U8Path(u8"某书");
        test::WriteFile(book / "start.htm", "<html></html>");
    }
    PackerProjectJob Job() const {
        PackerProjectJob job;
        job.recordedEbookDirectory = book;
        job.outputDirectory = out;
        job.title = "某书";
        job.author = "某人";
        job.epjTemplate = kSampleEpj;
        job.rights = "版权";
        return job;
    }
    test::TempDir tmp;
    fs::path out, book;
    test::ScriptedUi ui;
};

TEST_F(WritePackerProjectTest, WithoutOutputNothingIsWritten) {
    // Without start.htm the book looks never output. The writer then refuses, sets the status
    // asking for output first, and leaves no project file.
    fs::remove(book / "start.htm");
    const PackerProjectResult r = WritePackerProject(Job(), ui);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(ui.LastStatus(), "请先输出文件！！！");
    EXPECT_FALSE(fs::exists(out / U8Path(u8"某书.epj")));
}

// A second write with another author replaces the file whole, so the old author element must be
// gone, not merely followed by the new one.
TEST_F(WritePackerProjectTest, WritingAgainReplacesTheProjectWithTheCurrentData) {
    ASSERT_TRUE(WritePackerProject(Job(), ui).written);
    PackerProjectJob job = Job();
    job.author = "另一人";
    const PackerProjectResult r = WritePackerProject(job, ui);
    ASSERT_TRUE(r.written);
    const std::string text = test::ReadFile(r.projectPath);
    EXPECT_THAT(text, HasSubstr("<author>另一人</author>"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("<author>某人</author>")));
}

// The title is changed after the output. The project file takes the new name, while the ebook
// directory stays the one recorded in the job.
TEST_F(WritePackerProjectTest, TitleEditedAfterTheOutputStillNamesTheDirectoryWithTheBook) {
    PackerProjectJob job = Job();
    job.title = "新书";
    const PackerProjectResult r = WritePackerProject(job, ui);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.ebookDirectory, book);
    EXPECT_EQ(r.projectPath, out / U8Path(u8"新书.epj"));
    // The file holds GBK, so the expected directory is converted from the path's UTF-8 bytes
    // before searching.
    EXPECT_THAT(test::ReadFile(r.projectPath), HasSubstr("<ebook_directory>" + runtime::Utf8ToGbk(book.string()) + "<"));
}

TEST_F(WritePackerProjectTest, AFailedWriteIsReportedNotCalledASuccess) {
    PackerProjectJob job = Job();
    // The output directory does not exist, so the write fails. The failure must come as an error
    // message, and no status line may be set at all.
    job.outputDirectory = tmp.Path() / "no" / "such" / "dir";
    const PackerProjectResult r = WritePackerProject(job, ui);
    EXPECT_FALSE(r.written);
    // This guards the calls to back() below against an empty list.
    ASSERT_FALSE(ui.calls.empty());
    EXPECT_EQ(ui.calls.back().kind, test::ScriptedUi::Call::Message);
    EXPECT_EQ(ui.calls.back().icon, runtime::Icon::Error);
    EXPECT_THAT(ui.calls.back().text, HasSubstr("输出EPJ失败"));
    EXPECT_TRUE(ui.Texts(test::ScriptedUi::Call::Status).empty());
}

// ---------------------------------------------------------------------------
// Starting the packer

TEST(StartPacker, ThePackerGetsTheProjectPathAsOneArgumentEvenWithBlanks) {
    test::TempDir tmp;
    test::ScriptedUi ui;
    // Both the directory name and the file name contain blanks, so any splitting on blanks would
    // show up as more than one argument.
    const fs::path project = tmp.Path() / U8Path(u8"我的 电子书") / U8Path(u8"某 书.epj");
    test::WriteFile(project, "<project/>");
    const fs::path packer = tmp.Path() / "EPExpress";
    const fs::path seen = tmp.Path() / "seen";
    // The fake packer writes its argument count and then each argument, each followed by a bar,
    // into a side file. It then renames that file, so the test never reads it half written.
    test::WriteScript(packer, "printf '%s|' \"$#\" \"$@\" > \"" + seen.string() + ".part\"\nmv \"" + seen.string() +
                                  ".part\" \"" + seen.string() + "\"");
    // Started comes back without waiting for the packer, and a successful start makes no UI call.
    EXPECT_EQ(StartPacker(packer, project, ui), PackerStart::Started);
    EXPECT_TRUE(ui.calls.empty());
    // The packer runs on its own, so the test polls up to 100 times at 50 ms, about five seconds,
    // for the renamed file.
    for (int i = 0; i < 100 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A count of 1 followed by the whole path shows the path arrived as one argument.
    EXPECT_EQ(test::ReadFile(seen), "1|" + project.string() + "|");
}

TEST(StartPacker, MissingProjectOrPackerIsToldPlainly) {
    test::TempDir tmp;
    test::ScriptedUi ui;
    const fs::path project = tmp.Path() / "book.epj";
    // The project is checked before the packer, so a missing project is reported even though the
    // packer is missing too.
    EXPECT_EQ(StartPacker(tmp.Path() / "EPExpress.exe", project, ui), PackerStart::NoProject);
    test::WriteFile(project, "<project/>");
    // The packer runs on Windows only; elsewhere there is nothing to locate.
    EXPECT_EQ(StartPacker("C:\\Program Files\\eBook Pack Express\\EPExpress.exe", project, ui),
              PackerStart::Unavailable);
    // A plain data file at the packer path cannot be run here, so it still gives Unavailable
    // rather than a started run.
    test::WriteFile(tmp.Path() / "EPExpress.exe", "MZ");  // there, but not a program of this system
    EXPECT_EQ(StartPacker(tmp.Path() / "EPExpress.exe", project, ui), PackerStart::Unavailable);
    // Each of the three failed starts above adds exactly one UI call: an error for the missing
    // project, then information messages.
    ASSERT_EQ(ui.calls.size(), 3u);
    EXPECT_EQ(ui.calls[0].icon, runtime::Icon::Error);
    EXPECT_EQ(ui.calls[1].icon, runtime::Icon::Information);
    // The information message names the project path converted to GBK.
    EXPECT_THAT(ui.calls[1].text, HasSubstr(runtime::Utf8ToGbk(project.string())));
}

}  // namespace
}  // namespace qx::projects
