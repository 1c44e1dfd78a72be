// Texts here are compiled as GBK, like the program's own.
#include "output/output_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "output/messages.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace qx::output {
namespace {

namespace fs = std::filesystem;
using runtime::Answer;
using test::ScriptedUi;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Each line gets its own CRLF, the last one included. So {"a", ""} gives "a\r\n\r\n", two blank
// pairs separate the chapters in the fixtures below, and an empty vector gives an empty string.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Records which status texts also went into the tip.
class TipUi : public ScriptedUi {
public:
    // Forwards to ScriptedUi first so Texts(Status) still records every status, then copies only
    // the texts flagged for the tip. This lets tests tell a plain status (the percentages) from
    // one that also reached the tip (the success line).
    void Status(std::string_view text, bool alsoTip) override {
        ScriptedUi::Status(text, alsoTip);
        if (alsoTip) tips.emplace_back(text);
    }
    // Tip texts in the order they were shown; reassigning the ui resets this list along with the
    // base's record.
    std::vector<std::string> tips;
};

// Every file under `root`, as sorted relative paths with "/".
std::vector<std::string> FilesUnder(const fs::path& root) {
    // An absent root yields an empty list rather than letting the directory iterator throw. Tests
    // can then assert that a folder was never made, or has no files, with one matcher.
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Only regular files are listed, so folders such as index1 never appear. generic_string
        // keeps the separator "/" on every platform, so the expected names are written once.
        if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string());
    }
    // Directory iteration order is unspecified, and ElementsAre compares in order, so the list is
    // sorted before it is returned.
    std::sort(out.begin(), out.end());
    return out;
}

// A missing file reads as "<missing>", so an equality check on contents fails with a readable
// value instead of throwing on an empty optional.
std::string Read(const fs::path& path) { return runtime::ReadWholeFile(path).value_or("<missing>"); }

class OutputRun : public ::testing::Test {
protected:
    OutputRun() {
        // Parameters 1 to 24 become "<r>", so any page filled from parameter r shows its index.
        // For example, chapter.htm's "{标题}" turns into "<1>" and index.htm's into "<2>". The
        // entries set below override some of these.
        for (int r = 1; r <= 24; ++r) texts[static_cast<std::size_t>(r)] = "<" + std::to_string(r) + ">";
        // The fragment heading shows the chapter's label, volume name and chapter name between
        // brackets. For the second chapter this gives "[1_2|第一卷|第二章]".
        texts[param::kFragmentHeading] = "[{卷章序}|{卷名}|{章名}]";
        texts[param::kPageScript] = "var pages = new Array();\r\n{PAGE}\r\nvar t=\"{书名}|{作者}|{制作}|{版权}\";";
        // {默认模板} becomes the first template's numbered folder, "index1" here, and {作者} becomes the
        // author.
        texts[param::kStartPage] = "<frame src=\"{默认模板}/index.htm\">{作者}";
        texts[param::kMenuScript] = "menu({模板项目})";
        texts[param::kChapterScript] = "chapter.js {书名}";  // written without any replacement

        // Templates are read from home/template/<name>. Their "index" folder is copied under a
        // numbered name (index1, index2, …) in selection order, and other folders such as "extra"
        // are copied as they are.
        Template("T1", "index/chapter.htm", "<head>{标题}</head>{模板}{链接}{内容}");
        Template("T1", "index/index.htm", "I{标题}{内容}{模板}");
        Template("T1", "index/style.css", "css");
        Template("T1", "extra/readme.txt", "from T1");

        // The input file is empty; only its location matters. Pictures are looked up in the "pic"
        // folder beside it, which is dir.Path() itself.
        input = dir.Write("book.txt", "");
        // Two volumes: chapters one and two in the first, chapter three in the second. They
        // produce the labels 1_1, 1_2 and 2_1 that the files below are named after.
        Load(Crlf({"第一卷", "", "", "第一章", "甲乙", "", "", "第二章", "丙", "", "", "第二卷", "", "", "第三章", "丁戊己"}),
             text::LayoutMode::SeparateLines);

        job.book = &book;
        job.title = "书";
        job.author = "者";
        job.outputDirectory = dir.Path() / "out";
        job.programHome = dir.Path() / "home";
        job.selectedTemplates = {"T1"};
        job.inputFile = input;
        job.parameters = &texts;
        // Counts event pumps, so tests can check the run yields to the UI at least once per file
        // copied and per percentage shown.
        job.pumpEvents = [this] { ++pumped; };
        // Stands in for the recycle bin. It records every path it is asked to move. When
        // trashWorks is false it fails and leaves the folder in place. Otherwise it renames the
        // folder to trashN, with N the count so far, so the first folder trashed in a run lands in
        // "trash1".
        job.moveToTrash = [this](const fs::path& p) {
            trashed.push_back(p);
            if (!trashWorks) return false;
            fs::rename(p, dir.Path() / ("trash" + std::to_string(trashed.size())));
            return true;
        };
    }

    // Creates the parent folders itself, then hands dir.Write a path relative to the temporary
    // root.
    void Template(const std::string& name, const std::string& file, const std::string& bytes) {
        const fs::path path = dir.Path() / "home" / "template" / name / file;
        fs::create_directories(path.parent_path());
        dir.Write((path.lexically_relative(dir.Path())).string(), bytes);
    }
    // Replaces the whole book so earlier indexes don't leak into the next run. Chapters are loaded
    // through a separate quiet UI so their messages never appear in the ui under test.
    void Load(const std::string& text, text::LayoutMode mode) {
        book = text::Book();
        book.workingText.Adopt(std::string(text));
        ScriptedUi quiet;
        text::LoadChapters(book, mode, quiet);
    }
    // The title is stored as GBK while paths are UTF-8, so the expected folder name is converted
    // before it is joined under "out".
    fs::path Ebook() const { return dir.Path() / "out" / runtime::GbkToUtf8("书"); }
    OutputResult Run() { return RunOutput(job, ui); }

    test::TempDir dir;
    ParameterTexts texts{};
    text::Book book;
    fs::path input;
    OutputJob job;
    TipUi ui;
    int pumped = 0;
    std::vector<fs::path> trashed;
    bool trashWorks = true;
};

// One template, three chapters: fragments under txt, the scripts under js, the start page, and the
// template's own files, with index renamed to index1.
TEST_F(OutputRun, SmallBookWritesEveryFile) {
    const OutputResult result = Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.ebookDirectory, Ebook());
    EXPECT_THAT(FilesUnder(Ebook()),
                ElementsAre("extra/readme.txt", "index1/chapter.htm", "index1/index.htm", "index1/style.css",
                            "js/chapter.js", "js/page.js", "start.htm", "txt/1_1.txt", "txt/1_2.txt", "txt/2_1.txt"));
    EXPECT_EQ(Read(Ebook() / "txt" / "1_2.txt"), "[1_2|第一卷|第二章]document.write ('　　丙<p>')");
    EXPECT_EQ(Read(Ebook() / "txt" / "2_1.txt"), "[2_1|第二卷|第三章]document.write ('　　丁戊己<p>')");
    // A volume's name appears only in the row of its first chapter. The second row, chapter two
    // inside volume one, has only three fields.
    EXPECT_EQ(Read(Ebook() / "js" / "page.js"),
              "var pages = new Array();\r\n"
              " pages[0]=['1_1','第一章','5','第一卷'];\r\n"
              " pages[1]=['1_2','第二章','4'];\r\n"
              " pages[2]=['2_1','第三章','6','第二卷'];\r\n"
              "\r\nvar t=\"书|者|<24>|<23>\";");
    // Two of the four placeholders map to parameters 11 and 5, and "{模板}" comes out empty.
    EXPECT_EQ(Read(Ebook() / "index1" / "chapter.htm"), "<head><1></head><11><5>");  // one template: no menu
    // In index.htm "{标题}" and "{内容}" map to parameters 2 and 6, and the menu placeholder is again
    // empty.
    EXPECT_EQ(Read(Ebook() / "index1" / "index.htm"), "I<2><6>");
    EXPECT_EQ(Read(Ebook() / "start.htm"), "<frame src=\"index1/index.htm\">者");
    EXPECT_EQ(Read(Ebook() / "js" / "chapter.js"), "chapter.js {书名}");
    EXPECT_EQ(Read(Ebook() / "extra" / "readme.txt"), "from T1");

    // One percentage per chapter, rounded down: 1/3 gives 33%, 2/3 gives 66%, 3/3 gives 100%. Only
    // the final success status is also sent to the tip.
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status),
                ElementsAre("输出模板“T1”", "33%", "66%", "100%", "书 输出HTM成功！"));
    EXPECT_THAT(ui.tips, ElementsAre("书 输出HTM成功！"));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Message), IsEmpty());
    // The run records each fragment's size in the index and leaves the cursor back on the first
    // chapter.
    EXPECT_THAT(book.index.sizes, ElementsAre(11, 9, 13));
    EXPECT_EQ(book.index.cursor, 0);
    EXPECT_GE(pumped, 4 + 3);  // four template files (and two folders), three percentages
    EXPECT_THAT(trashed, IsEmpty());
}

// A second template gets index2, and both chapter pages now carry the menu placeholder's parameter
// (15).
TEST_F(OutputRun, TwoTemplatesGetNumberedFoldersAndAMenu) {
    Template("T2", "index/chapter.htm", "C2{模板}");
    Template("T2", "extra/readme.txt", "from T2");
    job.selectedTemplates = {"T1", "T2"};
    ASSERT_TRUE(Run().completed);
    EXPECT_EQ(Read(Ebook() / "index1" / "chapter.htm"), "<head><1></head><15><11><5>");
    EXPECT_EQ(Read(Ebook() / "index2" / "chapter.htm"), "C2<15>");
    EXPECT_EQ(Read(Ebook() / "index2" / "index.htm"), "C2<15>");  // made from its chapter page
    EXPECT_EQ(Read(Ebook() / "extra" / "readme.txt"), "from T2");  // the later template wins
    // The menu script lists one option per selected template, in selection order, each pointing at
    // that template's numbered index page.
    EXPECT_EQ(Read(Ebook() / "js" / "mb.js"),
              "menu(<option value=\"../index1/index.htm\">T1<option value=\"../index2/index.htm\">T2)");
    EXPECT_EQ(Read(Ebook() / "start.htm"), "<frame src=\"index1/index.htm\">者");
    // The unnumbered "index" folder a template brings never appears in the e-book.
    EXPECT_FALSE(fs::exists(Ebook() / "index"));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Contains("输出模板“T2”"));
}

// Scripts, a menu script and a start page that a template ships replace the generated ones,
// including those from a later template.
TEST_F(OutputRun, ScriptsAndStartPageATemplateBringsAreKept) {
    Template("T1", "js/page.js", "own page.js");
    Template("T1", "js/chapter.js", "own chapter.js");
    Template("T1", "start.htm", "own start");
    Template("T2", "index/chapter.htm", "C2");
    Template("T2", "js/mb.js", "own menu");
    job.selectedTemplates = {"T1", "T2"};
    ASSERT_TRUE(Run().completed);
    EXPECT_EQ(Read(Ebook() / "js" / "page.js"), "own page.js");
    EXPECT_EQ(Read(Ebook() / "js" / "chapter.js"), "own chapter.js");
    EXPECT_EQ(Read(Ebook() / "js" / "mb.js"), "own menu");
    EXPECT_EQ(Read(Ebook() / "start.htm"), "own start");
}

// T3 has an index page but no chapter page. The run goes on with the other files and reports T3 as
// broken instead of claiming success.
TEST_F(OutputRun, TemplateWithoutChapterPageIsReportedInsteadOfSuccess) {
    Template("T3", "index/index.htm", "{标题}");
    job.selectedTemplates = {"T1", "T3"};
    const OutputResult result = Run();
    EXPECT_FALSE(result.completed);
    EXPECT_THAT(result.problems.brokenTemplates, ElementsAre("T3"));
    EXPECT_EQ(Read(Ebook() / "index2" / "index.htm"), "{标题}");  // left as copied
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Contains("模板错误!!找不到Chapter.htm"));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Not(Contains("书 输出HTM成功！")));
    ASSERT_EQ(ui.Texts(ScriptedUi::Call::Message).size(), 1u);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Message)[0], HasSubstr("模板“T3”：模板错误!!找不到Chapter.htm"));
    EXPECT_TRUE(fs::exists(Ebook() / "txt" / "2_1.txt"));  // the rest was written
}

TEST_F(OutputRun, FailedWritesAreReportedAndSuccessIsNotShown) {
    // Files named "txt" and "js" block those folders, so every fragment and both generated scripts
    // fail to write. They are listed in the order they were attempted.
    Template("T1", "txt", "a file where the fragment folder should be");
    Template("T1", "js", "and one where the scripts go");
    const OutputResult result = Run();
    EXPECT_FALSE(result.completed);
    EXPECT_THAT(result.problems.failedFiles,
                ElementsAre(Ebook() / "txt" / "1_1.txt", Ebook() / "txt" / "1_2.txt", Ebook() / "txt" / "2_1.txt",
                            Ebook() / "js" / "page.js", Ebook() / "js" / "chapter.js"));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Not(Contains("书 输出HTM成功！")));
    ASSERT_EQ(ui.calls.back().kind, ScriptedUi::Call::Message);
    EXPECT_EQ(ui.calls.back().icon, runtime::Icon::Error);
    EXPECT_THAT(ui.calls.back().text, HasSubstr("输出HTM未完成"));
    // The final error message names the failed paths, converted to GBK like the rest of the
    // message text.
    EXPECT_THAT(ui.calls.back().text, HasSubstr("未能写入：" + runtime::Utf8ToGbk((Ebook() / "js" / "page.js").string())));
}

TEST_F(OutputRun, ManyFailedFilesAreCountedNotAllNamed) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; ++i) {
        lines.insert(lines.end(), {"卷 章" + std::to_string(i), "正文", "", ""});
    }
    // Twelve chapters whose fragments all fail to write. The message counts "2" more files, so it
    // names ten of them and only counts the rest.
    Load(Crlf(lines), text::LayoutMode::OneLine);
    ScriptedUi quiet;
    // Analysed here on purpose, unlike the next test, so the run starts from a finished index.
    text::AnalyzeChapters(book, text::LayoutMode::OneLine, quiet);
    Template("T1", "txt", "in the way");
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(ui.calls.back().text, HasSubstr("……另有 2 个文件未能写入"));
}

// A one-line layout that was loaded but never analysed has no labels. The run must analyse it
// first, and says so in a status.
TEST_F(OutputRun, OneLineBookNeverAnalysedIsAnalysedFirst) {
    Load(Crlf({"第一卷 第一章", "甲", "", "", "第一卷 第二章", "乙", "", "", "第二卷 第三章", "丙"}),
         text::LayoutMode::OneLine);
    ASSERT_THAT(book.index.labels, IsEmpty());
    ASSERT_TRUE(Run().completed);
    EXPECT_THAT(FilesUnder(Ebook() / "txt"), ElementsAre("1_1.txt", "1_2.txt", "2_1.txt"));
    EXPECT_EQ(Read(Ebook() / "txt" / "1_2.txt"), "[1_2|第一卷|第二章]document.write ('　　乙<p>')");
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Contains("分析完成，请调整排版！"));
}

// Refusing to replace an existing e-book stops the run before anything is written or moved. The
// directory is still reported so the caller knows which folder was meant.
TEST_F(OutputRun, ExistingDirectoryKeptWhenTheUserSaysNo) {
    fs::create_directories(Ebook());
    dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
    ui.answers = {Answer::No};
    const OutputResult result = Run();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.ebookDirectory, Ebook());  // recorded all the same
    EXPECT_THAT(FilesUnder(Ebook()), ElementsAre("old.txt"));
    EXPECT_THAT(trashed, IsEmpty());
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Ask), ElementsAre("文件已存在，是否删除到回收站？"));
}

// On yes, the new e-book is built in full before the old one is moved. The old folder is handed to
// the trash under its own name, from inside a hidden ".<name>.old-…" folder beside it, and
// PlaceOfSetAside maps that path back to the e-book's place.
TEST_F(OutputRun, ExistingDirectoryGoesToTheTrashOnYes) {
    fs::create_directories(Ebook());
    dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
    ui.answers = {Answer::Yes};
    ASSERT_TRUE(Run().completed);
    // The old one goes under its own name, from a folder beside it that
    // tells it from the run's new work.
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0].filename(), Ebook().filename());
    EXPECT_EQ(trashed[0].parent_path().parent_path(), Ebook().parent_path());
    EXPECT_THAT(trashed[0].parent_path().filename().string(), StartsWith("." + Ebook().filename().string() + ".old-"));
    EXPECT_EQ(runtime::PlaceOfSetAside(trashed[0]), Ebook());
    EXPECT_FALSE(fs::exists(Ebook() / "old.txt"));
    EXPECT_TRUE(fs::exists(Ebook() / "start.htm"));
    EXPECT_EQ(Read(dir.Path() / "trash1" / "old.txt"), "old");
    // The old directory goes only once the new one is complete.
    const auto statuses = ui.Texts(ScriptedUi::Call::Status);
    // The trashing status must come after "100%", which shows that the old folder stays until
    // every fragment is written.
    const auto trashing = std::find(statuses.begin(), statuses.end(), "删除目录到回收站中……");
    ASSERT_NE(trashing, statuses.end());
    EXPECT_NE(std::find(statuses.begin(), trashing, "100%"), trashing);
}

// When the trash refuses the old folder, it stays under the e-book's name with its contents, and
// no hidden sibling folder is left behind.
TEST_F(OutputRun, ExistingDirectoryThatCannotBeTrashedStopsTheRun) {
    fs::create_directories(Ebook());
    dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
    ui.answers = {Answer::Yes};
    trashWorks = false;
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(FilesUnder(Ebook()), ElementsAre("old.txt"));
    for (const auto& e : fs::directory_iterator(Ebook().parent_path())) EXPECT_EQ(e.path(), Ebook());  // no leftovers
    ASSERT_EQ(ui.calls.back().kind, ScriptedUi::Call::Message);
    EXPECT_EQ(ui.calls.back().text, "删除目录失败，请关闭使用中的文件或目录！");
    EXPECT_EQ(ui.calls.back().icon, runtime::Icon::Error);
}

// Where the file system cannot swap two folders in one step the old one
// steps aside and the new one is renamed after it; either way the new one
// ends under the final name, the old one whole in the trash, nothing beside.
TEST_F(OutputRun, ReplacingWithAndWithoutTheExchangeLeavesTheNewInPlaceAndTheOldWholeInTheTrash) {
    // Both the one-step swap and the two-rename path are run through the same checks.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "two renames");
        fs::remove_all(Ebook());
        fs::create_directories(Ebook());
        dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
        trashed.clear();
        ui.answers = {Answer::Yes};
        // The switch is global. It is reset right after Run and before any ASSERT, so an early
        // return from a failed assertion cannot leave it set for later tests.
        runtime::SetExchangeUnsupportedForTesting(!exchange);
        const bool completed = Run().completed;
        runtime::SetExchangeUnsupportedForTesting(false);
        ASSERT_TRUE(completed);
        EXPECT_TRUE(fs::exists(Ebook() / "start.htm"));
        EXPECT_FALSE(fs::exists(Ebook() / "old.txt"));
        ASSERT_EQ(trashed.size(), 1u);
        EXPECT_EQ(runtime::PlaceOfSetAside(trashed[0]), Ebook());
        EXPECT_THAT(FilesUnder(dir.Path() / "trash1"), ElementsAre("old.txt"));
        // trash1 is removed, and the trash list was cleared above, so the next iteration's first
        // trashed folder lands in trash1 again.
        fs::remove_all(dir.Path() / "trash1");
        for (const auto& e : fs::directory_iterator(Ebook().parent_path()))
            EXPECT_EQ(e.path(), Ebook());

        // The old one cannot go to the trash: it goes back into place, the new one is removed.
        fs::remove_all(Ebook());
        fs::create_directories(Ebook());
        dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
        ui.answers = {Answer::Yes};
        trashWorks = false;
        runtime::SetExchangeUnsupportedForTesting(!exchange);
        // A run that cannot trash the old e-book must not complete. trashWorks is restored before
        // the checks for the same reason as the exchange switch.
        const bool kept = !Run().completed;
        runtime::SetExchangeUnsupportedForTesting(false);
        trashWorks = true;
        EXPECT_TRUE(kept);
        EXPECT_THAT(FilesUnder(Ebook()), ElementsAre("old.txt"));
        for (const auto& e : fs::directory_iterator(Ebook().parent_path()))
            EXPECT_EQ(e.path(), Ebook());
        EXPECT_EQ(ui.calls.back().text, "删除目录失败，请关闭使用中的文件或目录！");
    }
}

// A run that died leaves its folder beside the e-book: a new one half
// filled is removed by the next run of the book; a whole e-book (one that got
// as far as its page table, or the old one set aside on its way to the
// trash) goes to the trash under the e-book's name. What a living run marks,
// and names that are not a run's, stay.
TEST_F(OutputRun, WhatRunsThatDiedLeftIsRemovedOrTrashedByTheNextRun) {
    const std::string name = Ebook().filename().string();
    const fs::path out = Ebook().parent_path();
    // Leftovers of both kinds, with numeric and non-numeric suffixes. Only the numeric ones count
    // as a run's folders: ".part-x" and ".part-" stay. Empty ".part-1", ".old-7" and ".old-8" are
    // removed.
    for (const std::string leftover : {".part-1", ".part-22", ".part-333", ".part-x", ".part-", ".old-6", ".old-7",
                                       ".old-8", ".old-9"}) {
        fs::create_directories(out / ("." + name + leftover));
    }
    // ".part-22" got as far as its page table, so it counts as a whole e-book and goes to the
    // trash rather than being deleted.
    fs::create_directories(out / ("." + name + ".part-22") / "js");
    dir.Write((out / ("." + name + ".part-22/js/page.js")).lexically_relative(dir.Path()).string(), "whole");
    for (const char* holder : {".old-6", ".old-9"}) {
        fs::create_directories(out / ("." + name + holder) / name);
        dir.Write((out / ("." + name + holder) / name / "old.txt").lexically_relative(dir.Path()).string(), holder);
    }
    // ".part-4" is a file, not a folder, so it is left alone like the other names that are not a
    // run's.
    dir.Write((out / ("." + name + ".part-4")).lexically_relative(dir.Path()).string(),
              "a file, not a run's");
    fs::create_directories(out / ".other.part-5");
    // Marks held across Run flag these folders as belonging to a living run, so they stay even
    // though their names match.
    const runtime::WritingMark living(out / ("." + name + ".part-333"));
    const runtime::WritingMark livingOld(out / ("." + name + ".old-9"));
    ASSERT_TRUE(Run().completed);
    std::multiset<std::string> gone;
    for (std::size_t i = 0; i < trashed.size(); ++i) {
        EXPECT_EQ(trashed[i].filename(), name);
        EXPECT_EQ(runtime::PlaceOfSetAside(trashed[i]), Ebook());
        const fs::path inTrash = dir.Path() / ("trash" + std::to_string(i + 1));
        // Each trashed folder holds exactly one of the two marker files. Concatenating both reads
        // yields that folder's marker, and a missing file adds nothing.
        gone.insert(runtime::ReadWholeFile(inTrash / "old.txt").value_or("") +
                    runtime::ReadWholeFile(inTrash / "js" / "page.js").value_or(""));
    }
    // Exactly two folders are trashed: the old e-book inside ".old-6" and the whole run in
    // ".part-22".
    EXPECT_EQ(gone, (std::multiset<std::string>{".old-6", "whole"}));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(out))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{name, "." + name + ".part-333", "." + name + ".part-x",
                                           "." + name + ".part-", "." + name + ".part-4", ".other.part-5",
                                           "." + name + ".old-9"}));
}

// A title is the e-book's folder name: it must never lead to the Output
// directory itself or out of it, and nothing may be asked or moved first.
TEST_F(OutputRun, TitlesThatAreNoFolderNameAreRefusedBeforeAnything) {
    fs::create_directories(dir.Path() / "out");
    dir.Write("out/keep.txt", "mine");
    struct Case {
        Text title;
        Text message;
    };
    // A blank title, the prompt text, and one of only spaces all count as empty. Dot names and any
    // title with a separator or a leading slash are refused as no folder name.
    const Case cases[] = {{"", "书名不能为空"},
                          {"请输入书名", "书名不能为空"},
                          {"  ", "书名不能为空"},
                          {".", msg::kTitleNotAName.data()},
                          {"..", msg::kTitleNotAName.data()},
                          {"...", msg::kTitleNotAName.data()},
                          {"../elsewhere", msg::kTitleNotAName.data()},
                          {"a/b", msg::kTitleNotAName.data()},
                          {"a\\b", msg::kTitleNotAName.data()},
                          {"/abs", msg::kTitleNotAName.data()}};
    // Each case starts from a fresh ui whose two yes answers would agree to any question. The
    // check that nothing was asked shows each title is refused before the existing-folder
    // question.
    for (const auto& c : cases) {
        ui = TipUi();
        ui.answers = {Answer::Yes, Answer::Yes};
        job.title = c.title;
        const OutputResult result = Run();
        EXPECT_FALSE(result.completed) << c.title;
        EXPECT_TRUE(result.ebookDirectory.empty()) << c.title;
        EXPECT_THAT(ui.Texts(ScriptedUi::Call::Ask), IsEmpty()) << c.title;
        EXPECT_THAT(ui.Texts(ScriptedUi::Call::Message), ElementsAre(c.message)) << c.title;
    }
    EXPECT_THAT(trashed, IsEmpty());
    EXPECT_THAT(FilesUnder(dir.Path() / "out"), ElementsAre("keep.txt"));
    // No path anywhere under the temporary root contains "elsewhere", so the "../elsewhere" title
    // created nothing outside "out".
    EXPECT_THAT(FilesUnder(dir.Path()), Not(Contains(HasSubstr("elsewhere"))));
}

// Trailing spaces are trimmed before the title becomes a path, so "书  " writes to the same folder
// as "书".
TEST_F(OutputRun, TrailingBlanksOfTheTitleAreNotPartOfTheFolderName) {
    job.title = "书  ";
    const OutputResult result = Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.ebookDirectory, Ebook());
}

TEST_F(OutputRun, MissingAuthorOrOutputDirectoryIsRefusedBeforeAnything) {
    // The e-book folder exists beforehand, so if the checks came later a replace question would be
    // asked. The empty Ask list below shows they come first.
    fs::create_directories(Ebook());
    job.author = "请输入作者";
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Message), ElementsAre("作者不能为空"));
    job.author = "者";
    job.outputDirectory.clear();
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Ask), IsEmpty());
    EXPECT_THAT(trashed, IsEmpty());
}

// An empty text leaves no chapters, and the run stops with a status only.
TEST_F(OutputRun, RefusedWithoutChaptersOrTemplates) {
    Load("", text::LayoutMode::SeparateLines);
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), ElementsAre("请先分析文件！！！"));

    ui = TipUi();
    // CheckOutputReady can be called on its own. An empty index is refused even with one template
    // selected.
    EXPECT_FALSE(CheckOutputReady(text::ChapterIndex(), 1, ui));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), ElementsAre("请先分析文件！！！"));
    Load(Crlf({"卷 一", "甲", "", "", "卷 二", "乙"}), text::LayoutMode::OneLine);
    job.selectedTemplates.clear();
    EXPECT_FALSE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status).back(), "请选择一个模板！！！");
    // Without a selected template, not even the output root is created.
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// A short story of one chapter, or a text without headings read whole, is
// a book like any other: its fragment, a page table of one row, the pages.
TEST_F(OutputRun, ABookOfOneChapterIsWritten) {
    // One chapter still gets its fragment, a one-row page table and a start page, without being
    // treated as unanalysed.
    Load(Crlf({"第一卷", "", "", "第一章", "甲"}), text::LayoutMode::SeparateLines);
    ASSERT_EQ(book.index.ChapterCount(), 1);
    ASSERT_TRUE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Not(Contains("请先分析文件！！！")));
    EXPECT_THAT(FilesUnder(Ebook() / "txt"), ElementsAre(book.index.labels[0] + ".txt"));
    EXPECT_THAT(Read(Ebook() / "txt" / (book.index.labels[0] + ".txt")), HasSubstr("甲"));
    EXPECT_THAT(Read(Ebook() / "js" / "page.js"), HasSubstr(book.index.labels[0]));
    EXPECT_TRUE(fs::exists(Ebook() / "start.htm"));
}

// Pictures from the "pic" folder beside the input are copied next to the fragments, and a status
// announces the copy.
TEST_F(OutputRun, PicturesBesideTheBookGoIntoTxt) {
    fs::create_directories(dir.Path() / "pic" / "sub");
    dir.Write("pic/1.jpg", "jpeg");
    dir.Write("pic/2.png", "png");
    ASSERT_TRUE(Run().completed);
    EXPECT_EQ(Read(Ebook() / "txt" / "1.jpg"), "jpeg");
    EXPECT_EQ(Read(Ebook() / "txt" / "2.png"), "png");
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Contains("复制图片中…….."));
}

// An empty "pic" folder copies nothing and shows no copy status.
TEST_F(OutputRun, NoPicturesNoCopyMessage) {
    fs::create_directories(dir.Path() / "pic");
    ASSERT_TRUE(Run().completed);
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Status), Not(Contains("复制图片中……..")));
}

// With 100 chapters there is exactly one percentage per chapter, from "1%" to "100%", and at least
// one pump per percentage.
TEST_F(OutputRun, ProgressRunsFromOneToHundredPercent) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 100; ++i) lines.insert(lines.end(), {"卷 第" + std::to_string(i) + "章", "文", "", ""});
    Load(Crlf(lines), text::LayoutMode::OneLine);
    ASSERT_TRUE(Run().completed);
    std::vector<std::string> percents;
    for (const auto& s : ui.Texts(ScriptedUi::Call::Status)) {
        if (!s.empty() && s.back() == '%') percents.push_back(s);
    }
    ASSERT_EQ(percents.size(), 100u);
    EXPECT_EQ(percents.front(), "1%");
    EXPECT_EQ(percents.back(), "100%");
    EXPECT_GE(pumped, 100);
}

// --------------------------------------------------------- directories

TEST(MakeDirectoryPath, CreatesEveryMissingLevel) {
    test::TempDir dir;
    ScriptedUi ui;
    // A trailing empty component, as from a path ending in a separator, is accepted. A path that
    // already exists also succeeds, and success makes no UI call.
    EXPECT_TRUE(MakeDirectoryPath(dir.Path() / "a" / "b" / "c" / "", ui));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "a" / "b" / "c"));
    EXPECT_TRUE(MakeDirectoryPath(dir.Path() / "a", ui));  // there already
    EXPECT_THAT(ui.calls, IsEmpty());
}

// A file standing where a folder is needed makes creation fail. The message gives the whole
// requested path and the reason, with an error icon.
TEST(MakeDirectoryPath, AFileInTheWayIsToldAndLevelsMadeSoFarStay) {
    test::TempDir dir;
    ScriptedUi ui;
    fs::create_directories(dir.Path() / "a");
    dir.Write("a/file", "x");
    EXPECT_FALSE(MakeDirectoryPath(dir.Path() / "a" / "file" / "b", ui));
    EXPECT_THAT(
        ui.Texts(ScriptedUi::Call::Message),
        ElementsAre("目录创建失败！\r\n" + runtime::Utf8ToGbk((dir.Path() / "a" / "file" / "b").string()) +
                    "\r\n原因：Not a directory"));
    EXPECT_EQ(ui.calls.back().icon, runtime::Icon::Error);
}

class CopyTree : public ::testing::Test {
protected:
    // The source tree has folders a, b and a/c, with files f1, a/f2, a/c/f3 and b/f4. Each file's
    // content is its own relative name, so a copy can be traced back to its source.
    CopyTree() {
        for (const char* d : {"src/b", "src/a/c"}) fs::create_directories(dir.Path() / d);
        for (const char* f : {"src/f1", "src/a/f2", "src/a/c/f3", "src/b/f4"}) dir.Write(f, f);
    }
    // What appeared in the target since the previous call.
    std::function<void()> Recorder() {
        // Called after each copy step. It snapshots the target, records the single entry that
        // appeared, or "?k" when k entries appeared (0 or several), then keeps the snapshot for
        // the next call.
        return [this] {
            std::set<std::string> now;
            for (const auto& e : fs::recursive_directory_iterator(dir.Path() / "dst")) {
                now.insert(e.path().lexically_relative(dir.Path() / "dst").generic_string());
            }
            std::vector<std::string> added;
            std::set_difference(now.begin(), now.end(), seen.begin(), seen.end(), std::back_inserter(added));
            steps.push_back(added.size() == 1 ? added[0] : "?" + std::to_string(added.size()));
            seen = now;
        };
    }
    test::TempDir dir;
    std::set<std::string> seen;
    std::vector<std::string> steps;
};

TEST_F(CopyTree, FoldersBreadthFirstThenFilesFolderByFolder) {
    EXPECT_TRUE(CopyDirectoryTree(dir.Path() / "src", dir.Path() / "dst", Recorder()));
    // All folders come first, level by level (a, b, then a/c). Then come files folder by folder in
    // the same order: the root's f1, then a/f2, b/f4 and a/c/f3.
    EXPECT_THAT(steps, ElementsAre("a", "b", "a/c", "f1", "a/f2", "b/f4", "a/c/f3"));
    EXPECT_EQ(Read(dir.Path() / "dst" / "a" / "c" / "f3"), "src/a/c/f3");
}

TEST_F(CopyTree, StopsAtTheFirstFileThatCannotBeCopied) {
    // A folder occupies a/f2's place, so copying that file fails.
    fs::create_directories(dir.Path() / "dst" / "a" / "f2");  // a folder where the file should go
    fs::path failed;
    // The existing target entries are preloaded as seen. The first step, making folder a, then
    // adds nothing and records "?0".
    for (const auto& e : fs::recursive_directory_iterator(dir.Path() / "dst")) {
        seen.insert(e.path().lexically_relative(dir.Path() / "dst").generic_string());
    }
    // The failed target path is reported through the optional out parameter, and copying stops
    // there.
    EXPECT_FALSE(CopyDirectoryTree(dir.Path() / "src", dir.Path() / "dst", Recorder(), &failed));
    EXPECT_EQ(failed, dir.Path() / "dst" / "a" / "f2");
    // Folder a was there already; b/f4 and a/c/f3 are not copied.
    EXPECT_THAT(steps, ElementsAre("?0", "b", "a/c", "f1"));
    EXPECT_FALSE(fs::exists(dir.Path() / "dst" / "b" / "f4"));
}

TEST_F(CopyTree, ReplacesFilesAndCopiesASingleFile) {
    fs::create_directories(dir.Path() / "dst");
    dir.Write("dst/f1", "old");
    // An existing target file is overwritten. A source that is a single file is copied to the
    // target path as a file. A missing source returns false and creates no target.
    EXPECT_TRUE(CopyDirectoryTree(dir.Path() / "src", dir.Path() / "dst"));
    EXPECT_EQ(Read(dir.Path() / "dst" / "f1"), "src/f1");
    EXPECT_TRUE(CopyDirectoryTree(dir.Path() / "src" / "f1", dir.Path() / "single"));
    EXPECT_EQ(Read(dir.Path() / "single"), "src/f1");
    EXPECT_FALSE(CopyDirectoryTree(dir.Path() / "nothing", dir.Path() / "dst2"));
    EXPECT_FALSE(fs::exists(dir.Path() / "dst2"));
}

// ------------------------------------------------ clean and preview

TEST(CleanEbookDirectory, AsksThenMovesAndTellsTheResult) {
    test::TempDir dir;
    const fs::path ebook = dir.Path() / "book";
    const Text shown = runtime::Utf8ToGbk(ebook.string());
    int calls = 0;
    // Counts calls and reports success only for the e-book's own path, so a different path shows
    // the failure branch.
    auto mover = [&](const fs::path& p) {
        ++calls;
        return p == ebook;
    };

    TipUi no;
    no.answers = {Answer::No};
    // Answering no moves nothing; the mover is never called.
    EXPECT_FALSE(CleanEbookDirectory(ebook, no, mover));
    EXPECT_THAT(no.Texts(ScriptedUi::Call::Ask), ElementsAre("是否删除目录“" + shown + "”到回收站？"));
    EXPECT_EQ(calls, 0);

    TipUi yes;
    yes.answers = {Answer::Yes};
    EXPECT_TRUE(CleanEbookDirectory(ebook, yes, mover));
    EXPECT_THAT(yes.tips, ElementsAre("删除HTM目录“" + shown + "”到回收站成功"));

    TipUi failing;
    failing.answers = {Answer::Yes};
    // A failed move is reported in the tip, not as a success.
    EXPECT_FALSE(CleanEbookDirectory(dir.Path() / "other", failing, mover));
    EXPECT_THAT(failing.tips, ElementsAre(HasSubstr("”到回收站失败")));

    TipUi none;
    // An empty path returns false at once, with no question and no status.
    EXPECT_FALSE(CleanEbookDirectory({}, none, mover));
    EXPECT_THAT(none.calls, IsEmpty());
}

TEST(CheckPreviewReady, NeedsTheStartPage) {
    test::TempDir dir;
    ScriptedUi ui;
    // A folder without start.htm and an empty path get the same "file missing" message. Writing
    // start.htm alone is enough to pass.
    EXPECT_FALSE(CheckPreviewReady(dir.Path(), ui));
    EXPECT_FALSE(CheckPreviewReady({}, ui));
    EXPECT_THAT(ui.Texts(ScriptedUi::Call::Message),
                ElementsAre("文件不存在！\r\n请先输出文件！！！！", "文件不存在！\r\n请先输出文件！！！！"));
    dir.Write("start.htm", "");
    EXPECT_TRUE(CheckPreviewReady(dir.Path(), ui));
}

}  // namespace
}  // namespace qx::output

namespace qx::output {
namespace {

// A canceller: says yes from its n-th question on.
class CancellingUi : public test::ScriptedUi {
public:
    // Cancellation is requested once the number of statuses recorded so far reaches afterStatuses.
    // With 1, the first status, announcing the template copy, already makes the next check cancel.
    explicit CancellingUi(int afterStatuses) : m_after(afterStatuses) {}
    bool CancelRequested() override { return static_cast<int>(Texts(Call::Status).size()) >= m_after; }

private:
    int m_after;
};

TEST_F(OutputRun, FragmentsBuiltOnBothCoresAreThoseBuiltOneByOne) {
    const auto corpus = test::CorpusDir();
    // Needs the corpus named by QX_CORPUS_DIR; without it the test is skipped, not failed.
    if (corpus.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR to the corpus directory";
    Load(*runtime::ReadWholeFile(corpus / "strict_separate_lines.gbk.txt"), text::LayoutMode::SeparateLines);
    ASSERT_TRUE(Run().completed);
    // The page context is built from the same title, author and parameters as the run, so the two
    // builds of each fragment can be compared byte for byte.
    const PageContext page{job.title, job.author, job.parameters, 1};
    text::Book single;
    // The text is copied into a separate book, so building one chapter at a time cannot disturb
    // the index the run left behind.
    single.workingText.Adopt(std::string(book.workingText.Bytes()));
    single.index = book.index;
    for (int k = 0; k < single.index.ChapterCount(); ++k) {
        // The cursor selects which chapter BuildChapterFragment builds. Each result must equal the
        // file the run wrote for that label.
        single.index.cursor = k;
        const Text expected = BuildChapterFragment(single, page);
        const auto file = Ebook() / "txt" / (single.index.labels[static_cast<std::size_t>(k)] + ".txt");
        ASSERT_EQ(Read(file), expected) << k;
    }
    // The sizes left by the one-by-one builds must equal those the run recorded.
    EXPECT_EQ(single.index.sizes, book.index.sizes);
}

TEST_F(OutputRun, ACancelledRunLeavesTheOldDirectoryAndNothingElse) {
    fs::create_directories(Ebook());
    dir.Write((Ebook() / "old.txt").lexically_relative(dir.Path()).string(), "old");
    const auto sizesBefore = book.index.sizes;
    // Each cancel point must leave only the old e-book, with no hidden sibling, no trashed folder
    // and the index's sizes unchanged.
    for (const int after : {1, 4}) {  // after copying the templates, after writing the fragments
        CancellingUi cancelling(after);
        cancelling.answers = {Answer::Yes};
        const OutputResult r = RunOutput(job, cancelling);
        EXPECT_FALSE(r.completed) << after;
        EXPECT_TRUE(r.cancelled) << after;
        EXPECT_THAT(FilesUnder(Ebook()), ElementsAre("old.txt")) << after;
        for (const auto& e : fs::directory_iterator(Ebook().parent_path())) EXPECT_EQ(e.path(), Ebook()) << after;
        EXPECT_TRUE(trashed.empty()) << after;
        EXPECT_EQ(book.index.sizes, sizesBefore) << after;
        // The last status tells the user the run was cancelled with an older e-book still in
        // place.
        EXPECT_EQ(cancelling.LastStatus(), msg::kCancelled);
    }
    // Without an older e-book the status speaks of none.
    fs::remove_all(Ebook());
    // With no older e-book, the cancel status says nothing was written, and no e-book folder
    // exists afterwards.
    CancellingUi cancelling(1);
    EXPECT_TRUE(RunOutput(job, cancelling).cancelled);
    EXPECT_EQ(cancelling.LastStatus(), msg::kCancelledNothingWritten);
    EXPECT_FALSE(fs::exists(Ebook()));
}

}  // namespace
}  // namespace qx::output
