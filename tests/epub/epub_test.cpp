// The EPUB writer: the package and its documents, read back from the zip.
// This file is UTF-8 (it reads the package with Qt's XML reader); the
// book's texts are made GBK with G().
#include "epub/epub_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unzip.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "epub/book_plan.h"
#include "epub/documents.h"
#include "epub/messages.h"
#include "epub/pictures.h"
#include "epub/style_sheets.h"
#include "epub/xml_text.h"
#include "epub/zip_writer.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/scripted_ui.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "text/chapters.h"

namespace qx::epub {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies the bytes of a u8 literal into a std::string, so text written in this UTF-8 source can be
// compared with the UTF-8 package documents without any conversion.
std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }
// The book's inputs are GBK, so titles, authors, book text and edited tree texts are passed
// through this before they reach the book or the job.
std::string G(std::string_view utf8) { return runtime::Utf8ToGbk(utf8); }

// Every entry of a zip archive, in the archive's order.
std::vector<std::pair<std::string, std::string>> Unzip(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> entries;
    // An archive that cannot be opened gives an empty list, so a later Files(...).at(name) throws
    // and the test fails there.
    unzFile zip = unzOpen64(file.c_str());
    if (!zip) return entries;
    // Walks the central directory from the first entry until unzGoToNextFile stops returning
    // UNZ_OK at the end of the list.
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Sized from the entry's uncompressed size in the header, so the single read below fills
        // the whole entry.
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(zip);
        entries.emplace_back(name, bytes);
    }
    unzClose(zip);
    return entries;
}

// The same entries, keyed by name for lookup: archive order is lost, and if a name repeats, the
// later entry's bytes replace the earlier one's.
std::map<std::string, std::string> Files(const fs::path& file) {
    std::map<std::string, std::string> out;
    for (auto& [name, bytes] : Unzip(file)) out[name] = bytes;
    return out;
}

// The labels of nav.xhtml's contents as "label" and "  label" (a level deeper).
std::vector<std::string> NavTree(const std::string& nav) {
    std::vector<std::string> out;
    QXmlStreamReader xml(QByteArray::fromStdString(nav));
    // Starts at -1 so the toc's outer <ol> brings it to 0 and top-level labels get no indent; a
    // nested <ol> makes it 1, giving two spaces.
    int depth = -1;
    bool inToc = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // Every nav start tag sets inToc again from its epub:type, so labels in any nav other than
        // the toc are skipped.
        if (xml.isStartElement() && xml.name() == u"nav") inToc = xml.attributes().value("epub:type") == u"toc";
        if (!inToc) continue;
        if (xml.isStartElement() && xml.name() == u"ol") ++depth;
        if (xml.isEndElement() && xml.name() == u"ol") --depth;
        if (xml.isStartElement() && xml.name() == u"a") {
            // readElementText consumes the <a> up to its end tag and returns its text, which is
            // prefixed with two spaces per nesting level.
            out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + xml.readElementText().toStdString());
        }
        if (xml.isEndElement() && xml.name() == u"nav") inToc = false;
    }
    // A parse error fails the test, but the labels collected before the error are still returned.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

// Checks well-formedness only by reading to the end; why is filled with Qt's message only when
// there is an error and a pointer was given.
bool WellFormed(const std::string& xml, std::string* why = nullptr) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError() && why) *why = reader.errorString().toStdString();
    return !reader.hasError();
}

// Each test gets a fresh temporary directory, trash, book and scripted ui, so a file written by
// one test never triggers a replace question in another.
class EpubTest : public ::testing::Test {
protected:
    // Adopts the GBK text as the book's working text and splits it into chapters; only OneLine
    // mode also runs the chapter analysis, which produces the volume names its contents show.
    text::Book& Load(const std::string& utf8, text::LayoutMode mode) {
        book.workingText.Adopt(G(utf8));
        test::ScriptedUi quiet;
        // Loading reports to its own ScriptedUi, so the fixture's ui records only what WriteEpub
        // says.
        text::LoadChapters(book, mode, quiet);
        if (mode == text::LayoutMode::OneLine) text::AnalyzeChapters(book, mode, quiet);
        return book;
    }
    // Defaults are a GBK title 书 and author 人, output under dir/out, and a fixed modification
    // stamp so the package text can be matched exactly.
    EpubJob Job(const std::string& title = "书", const std::string& author = "人") {
        EpubJob job;
        job.book = &book;
        job.title = G(title);
        job.author = G(author);
        job.outputDirectory = dir.Path() / "out";
        // The input file's directory is dir itself, where the picture and cover tests put their
        // files.
        job.inputFile = dir.Path() / "book.txt";
        job.modified = "2026-12-09T00:00:00Z";
        return job;
    }
    // Fails the test if nothing was written, but still returns r.file, so the caller continues
    // with whatever path came back.
    fs::path Written(const EpubJob& job) {
        const EpubResult r = WriteEpub(job, ui);
        EXPECT_TRUE(r.written);
        return r.file;
    }
    // Separate-lines layout with CRLF ends: one chapter before any volume, then two volumes
    // holding three titled chapters, which gives the spine title-page, c00001, v0001, c00002,
    // c00003, v0002, c00004.
    static std::string Separate() {
        return "序言\r\n正文零\r\n\r\n\r\n第一卷\r\n\r\n\r\n第一章 甲\r\n正文一\r\n\r\n\r\n第二章 乙\r\n正文二\r\n\r\n\r\n"
               "第二卷\r\n\r\n\r\n第三章 丙\r\n正文三\r\n";
    }

    // Declared before dataHome, whose initializer reads dir.Path(): members are constructed in
    // declaration order.
    test::TempDir dir;
    // A replaced EPUB goes to the trash: each test has a trash of its own.
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir.Path() / "data").string()};
    text::Book book;
    // Fixture ui shared by each WriteEpub call in a test; answers pushed onto it are consumed by
    // the replace questions.
    test::ScriptedUi ui;
};

TEST_F(EpubTest, MimetypeComesFirstStoredWithoutExtraField) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    const fs::path file = Written(Job());
    // The file name is the title plus .epub inside the output directory.
    EXPECT_EQ(file, dir.Path() / "out" / "书.epub");
    const std::string raw = *runtime::ReadWholeFile(file);
    // Guards the substr calls below, which read up to byte 58.
    ASSERT_GT(raw.size(), 60u);
    // Offsets follow the ZIP local file header: signature at 0, compression method at 8,
    // extra-field length at 28, and the name from 30; an 8-byte name therefore puts the data at
    // 38.
    EXPECT_EQ(raw.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(raw[8], 0);   // method: stored
    EXPECT_EQ(raw[9], 0);
    EXPECT_EQ(raw[28], 0);  // no extra field
    EXPECT_EQ(raw[29], 0);
    EXPECT_EQ(raw.substr(30, 8), "mimetype");
    EXPECT_EQ(raw.substr(38, 20), "application/epub+zip");
    const auto entries = Unzip(file);
    ASSERT_FALSE(entries.empty());
    // Unzip keeps archive order, so the front entry is the one written first.
    EXPECT_EQ(entries.front().first, "mimetype");
    const auto files = Files(file);
    EXPECT_THAT(files.at("META-INF/container.xml"), HasSubstr("full-path=\"OEBPS/content.opf\""));
    for (const auto& [name, bytes] : files) {
        // Every XML-based entry (pages, package, NCX, container) must parse.
        if (name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".ncx") || name.ends_with(".xml")) {
            std::string why;
            EXPECT_TRUE(WellFormed(bytes, &why)) << name << ": " << why;
        }
    }
}

TEST_F(EpubTest, PackageDocumentNamesTheBookAndListsThePagesInOrder) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    const auto opf = Files(Written(Job("《书&名》", "某<人>"))).at("OEBPS/content.opf");
    // The 《》 marks around the title are dropped and & is escaped; the author's < and > are escaped
    // the same way.
    EXPECT_THAT(opf, HasSubstr(U8(u8"<dc:title>书&amp;名</dc:title>")));  // without its marks
    EXPECT_THAT(opf, HasSubstr(U8(u8"<dc:creator id=\"author\">某&lt;人&gt;</dc:creator>")));
    EXPECT_THAT(opf, HasSubstr("<dc:language>zh-CN</dc:language>"));
    EXPECT_THAT(opf, HasSubstr("<meta property=\"dcterms:modified\">2026-12-09T00:00:00Z</meta>"));
    EXPECT_THAT(opf, HasSubstr("<dc:identifier id=\"book-id\">urn:uuid:"));
    // Title page, then volumes and chapters in book order.
    std::vector<std::string> spine;
    // Collects every idref value: at + 16 skips the 16 characters of <itemref idref=" and the
    // value runs to the next quote.
    for (std::size_t at = opf.find("<itemref idref=\""); at != std::string::npos; at = opf.find("<itemref idref=\"", at + 1)) {
        spine.push_back(opf.substr(at + 16, opf.find('"', at + 16) - at - 16));
    }
    // Chapters are numbered across the whole book with five digits and volumes with four, both
    // starting at 1.
    EXPECT_THAT(spine, ElementsAre("title-page", "c00001", "v0001", "c00002", "c00003", "v0002", "c00004"));
    EXPECT_THAT(opf, HasSubstr("properties=\"nav\""));
    EXPECT_THAT(opf, HasSubstr("<spine toc=\"ncx\">"));
    // With no cover given and no cover.jpg beside the input, nothing in the package mentions a
    // cover.
    EXPECT_THAT(opf, ::testing::Not(HasSubstr("cover")));
}

TEST_F(EpubTest, IdentifierStaysForTheSameBookAndDiffersForAnother) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    // Derived from title, author and the book's index, so the same inputs give the same
    // identifier.
    const std::string first = BookIdentifier(G("书"), G("人"), book.index);
    EXPECT_EQ(BookIdentifier(G("书"), G("人"), book.index), first);
    EXPECT_NE(BookIdentifier(G("书二"), G("人"), book.index), first);
    // The shape of a name-based version-5 UUID: version digit 5 and a variant digit of 8, 9, a or
    // b.
    EXPECT_THAT(first, ::testing::MatchesRegex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    // Written twice, at different times, the package keeps its identifier.
    EpubJob job = Job();
    const auto a = Files(Written(job)).at("OEBPS/content.opf");
    // The first write left 书.epub behind, so the second asks whether to replace it; Yes lets it go
    // ahead.
    ui.answers.push_back(runtime::Answer::Yes);
    // Only the modification stamp changes, and the identifier must not depend on it.
    job.modified = "2027-01-01T00:00:00Z";
    const auto b = Files(Written(job)).at("OEBPS/content.opf");
    EXPECT_THAT(a, HasSubstr(first));
    EXPECT_THAT(b, HasSubstr(first));
}

TEST_F(EpubTest, ContentsFollowTheTreeInEachMode) {
    // Separate lines: chapters before the first volume stand at the top.
    Load(Separate(), text::LayoutMode::SeparateLines);
    // Separate lines: 序言 stands at the top beside the volumes, and chapters are indented under
    // their volume.
    EXPECT_THAT(NavTree(Files(Written(Job())).at("OEBPS/nav.xhtml")),
                ElementsAre(U8(u8"序言"), U8(u8"第一卷"), U8(u8"  第一章 甲"), U8(u8"  第二章 乙"), U8(u8"第二卷"),
                            U8(u8"  第三章 丙")));
    // One line, analysed and laid out: the volume names the tree shows.
    Load("甲卷 第一章\r\n正文\r\n\r\n\r\n甲卷 第二章\r\n正文\r\n\r\n\r\n乙卷 第三章\r\n正文\r\n", text::LayoutMode::OneLine);
    // The previous write left 书.epub in out, so this write asks to replace it.
    ui.answers.push_back(runtime::Answer::Yes);
    EXPECT_THAT(NavTree(Files(Written(Job())).at("OEBPS/nav.xhtml")),
                ElementsAre(U8(u8"甲卷"), U8(u8"  第一章"), U8(u8"  第二章"), U8(u8"乙卷"), U8(u8"  第三章")));
    // Headings: front matter at the top, then volumes.
    Load("简介\r\n第一卷 风起\r\n第一章 甲\r\n正文\r\n第二章 乙\r\n正文\r\n第三章 丙\r\n正文\r\n", text::LayoutMode::Headings);
    ui.answers.push_back(runtime::Answer::Yes);
    const auto files = Files(Written(Job()));
    // The front matter appears first as 卷首, then the volume with its three chapters one level
    // deeper.
    EXPECT_THAT(NavTree(files.at("OEBPS/nav.xhtml")),
                ElementsAre(U8(u8"卷首"), U8(u8"第一卷 风起"), U8(u8"  第一章 甲"), U8(u8"  第二章 乙"), U8(u8"  第三章 丙")));
    // The NCX has the same entries, numbered in reading order.
    const std::string& ncx = files.at("OEBPS/toc.ncx");
    // Five contents entries are numbered 1 to 5, so a 6 must not appear; volume plus chapter gives
    // a depth of 2.
    EXPECT_THAT(ncx, HasSubstr("playOrder=\"5\""));
    EXPECT_THAT(ncx, ::testing::Not(HasSubstr("playOrder=\"6\"")));
    EXPECT_THAT(ncx, HasSubstr("<meta name=\"dtb:depth\" content=\"2\"/>"));
}

TEST_F(EpubTest, EditedTreeTextsAreWhatTheContentsShow) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    // NodeOfChapter counts from 0 and 序言 is chapter 0, so chapter 1 is 第一章 甲, whose page is c00002
    // and whose nav label is the third.
    book.index.tree.SetText(book.index.NodeOfChapter(1), G("第一章 改过的题目"));
    const auto files = Files(Written(Job()));
    EXPECT_THAT(NavTree(files.at("OEBPS/nav.xhtml"))[2], U8(u8"  第一章 改过的题目"));
    EXPECT_THAT(files.at("OEBPS/text/c00002.xhtml"), HasSubstr(U8(u8"<h2>第一章 改过的题目</h2>")));
}

TEST_F(EpubTest, TitlesAndTextAreEscapedAndParagraphsNormalised) {
    // Hostile title characters, doubled backslashes, an ideographic-space indent, a control
    // character and a whitespace-only line, plus an empty chapter in headings layout.
    Load("第一章 <甲> & \"乙\" 'x' \\\\路\r\n　　第一段 a<b>&c\x01\r\n\r\n  第二段 \\\\n  \r\n第二章 空\r\n\r\n第三章 丙\r\n正文\r\n",
         text::LayoutMode::Headings);
    const auto files = Files(Written(Job()));
    const std::string& c1 = files.at("OEBPS/text/c00001.xhtml");
    // Quotes become &quot; and &#39;, and the doubled backslash in the text becomes one.
    EXPECT_THAT(c1, HasSubstr(U8(u8"<h2>第一章 &lt;甲&gt; &amp; &quot;乙&quot; &#39;x&#39; \\路</h2>")));
    // Each non-empty line becomes one <p>: the indent and the trailing spaces are trimmed, \x01 is
    // dropped, and the blank line between paragraphs produces nothing.
    EXPECT_THAT(c1, HasSubstr(U8(u8"<p>第一段 a&lt;b&gt;&amp;c</p>\n<p>第二段 \\n</p>\n</section>")));
    // A chapter with no text still gets a page holding only its heading.
    EXPECT_THAT(files.at("OEBPS/text/c00002.xhtml"), HasSubstr(U8(u8"<h2>第二章 空</h2>\n</section>")));  // empty chapter
    for (const auto& [name, bytes] : files) {
        if (name.ends_with(".xhtml")) {
            EXPECT_TRUE(WellFormed(bytes)) << name;
        }
    }
    // Characters XML cannot carry (vertical tab, U+FFFE, U+FFFF) are removed, while a tab is kept.
    EXPECT_EQ(EscapeXml(U8(u8"a\x0b\uFFFE\uFFFF\tb")), "a\tb");
    // Paragraphs takes GBK and returns UTF-8; lines that are blank or hold only an ideographic
    // space are dropped, the leading tab and trailing space are trimmed, and the doubled backslash
    // becomes one.
    EXPECT_THAT(Paragraphs(G("\r\n  \r\n\t甲\\\\乙 \r\n　\r\n丙")), ElementsAre(U8(u8"甲\\乙"), U8(u8"丙")));
}

TEST_F(EpubTest, TraditionalTextIsMarkedAsTaiwanChinese) {
    std::string text;
    // Twenty repetitions of a chapter written only in traditional forms; G maps them into GBK,
    // which holds them.
    for (int i = 0; i < 20; ++i) text += "第一章 說話\r\n這個國家說話時總是聽見遠處傳來鐘聲\r\n";
    Load(text, text::LayoutMode::SeparateLines);
    EpubJob job = Job();
    const auto files = Files(Written(job));
    EXPECT_THAT(files.at("OEBPS/content.opf"), HasSubstr("<dc:language>zh-TW</dc:language>"));
    // The language tag appears on the pages as well as in the package.
    EXPECT_THAT(files.at("OEBPS/text/c00001.xhtml"), HasSubstr("xml:lang=\"zh-TW\""));
}

TEST_F(EpubTest, PicturesAndCoverArePackedAndMissingOnesReported) {
    fs::create_directories(dir.Path() / "pic");
    // Only leading signature bytes are written; the tests below expect these bytes to be copied
    // unchanged into the archive.
    dir.Write("pic/1.png", "\x89PNG fake");
    dir.Write("cover.jpg", "\xFF\xD8\xFF fake");
    // The picture lines stand alone like volume headings, so their pages are v0001 and v0002; the
    // first uses a backslash path and the second names a file that does not exist.
    Load("<img src=pic\\1.png>\r\n\r\n\r\n插图说明\r\n正文\r\n\r\n\r\n<img src=pic/missing.jpg>\r\n\r\n\r\n说明二\r\n正文\r\n",
         text::LayoutMode::SeparateLines);
    const EpubResult r = WriteEpub(Job(), ui);
    ASSERT_TRUE(r.written);
    // The missing picture is reported with forward slashes, as written in the text.
    EXPECT_THAT(r.missingPictures, ElementsAre("pic/missing.jpg"));
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kPicturesMissing)));
    const auto files = Files(r.file);
    // Packed pictures are renamed by number, keeping their extension.
    EXPECT_EQ(files.at("OEBPS/images/img0001.png"), "\x89PNG fake");
    // job.cover is not set: the cover.jpg beside the input file is the one packed.
    EXPECT_EQ(files.at("OEBPS/images/cover.jpg"), "\xFF\xD8\xFF fake");
    const std::string& opf = files.at("OEBPS/content.opf");
    EXPECT_THAT(opf, HasSubstr("href=\"images/img0001.png\" media-type=\"image/png\""));
    EXPECT_THAT(opf, HasSubstr("properties=\"cover-image\""));
    // The cover page opens the spine.
    EXPECT_THAT(opf, HasSubstr("<itemref idref=\"cover\"/>"));
    EXPECT_THAT(files.at("OEBPS/text/v0001.xhtml"), HasSubstr("<img src=\"../images/img0001.png\""));
    // The missing picture leaves no <img> at all on its page.
    EXPECT_THAT(files.at("OEBPS/text/v0002.xhtml"), ::testing::Not(HasSubstr("<img")));  // no broken reference
}

TEST_F(EpubTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    fs::create_directories(dir.Path() / "out");
    const fs::path old = dir.Write("out/书.epub", "old");
    // No: the existing file must stay untouched and nothing is written.
    ui.answers.push_back(runtime::Answer::No);
    EXPECT_FALSE(WriteEpub(Job(), ui).written);
    EXPECT_EQ(*runtime::ReadWholeFile(old), "old");
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Ask).back(), HasSubstr(std::string(msg::kEpubExists)));
    ui.answers.push_back(runtime::Answer::Yes);
    EXPECT_TRUE(WriteEpub(Job(), ui).written);
    // Yes: the path now holds the new EPUB.
    EXPECT_NE(*runtime::ReadWholeFile(old), "old");
    // The old one is in the trash under its own name, to be restored where it was.
    const fs::path trash = dir.Path() / "data" / "Trash";
    // Trashed under its own name, with an info file whose Path line gives the original location,
    // the file name percent-encoded.
    EXPECT_EQ(runtime::ReadWholeFile(trash / "files" / "书.epub"), "old");
    EXPECT_THAT(runtime::ReadWholeFile(trash / "info" / "书.epub.trashinfo").value_or(""),
                HasSubstr("Path=" + (dir.Path() / "out").string() + "/%E4%B9%A6.epub\n"));
    // Nothing besides the new file is left in the output directory.
    EXPECT_EQ(test::NamesIn(dir.Path() / "out"), std::vector<std::string>{"书.epub"});
}

// A run that died leaves its half-written archive, or the older EPUB it was
// replacing on its way to the trash; the next run of the book removes the
// one and trashes the other. Where the trash cannot take the older EPUB, it
// stays as it was.
TEST_F(EpubTest, WhatRunsThatDiedLeftIsClearedAndAnOlderFileTheTrashRefusesStays) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    // Leftovers of runs that died: a half-written .part file and an .old-77 directory holding the
    // EPUB being replaced, plus a .mine file whose name only begins like a part file.
    fs::create_directories(dir.Path() / "out" / ".书.epub.old-77");
    dir.Write("out/.书.epub.0123abcd.part", "half");
    dir.Write("out/.书.epub.old-77/书.epub", "older");
    dir.Write("out/.书.epub.0123abcd.part.mine", "not a run's");
    EXPECT_TRUE(WriteEpub(Job(), ui).written);
    // The part file and the .old directory are gone, while the .mine file, which does not match,
    // stays.
    EXPECT_EQ(test::NamesIn(dir.Path() / "out"), (std::vector<std::string>{".书.epub.0123abcd.part.mine", "书.epub"}));
    EXPECT_EQ(runtime::ReadWholeFile(dir.Path() / "data" / "Trash" / "files" / "书.epub"), "older");

    const std::string written = *runtime::ReadWholeFile(dir.Path() / "out" / "书.epub");
    fs::remove_all(dir.Path() / "data");
    // A regular file named data keeps a Trash directory from being created under it.
    dir.Write("data", "no trash can be made here");
    ui.answers.push_back(runtime::Answer::Yes);
    // The existing file cannot go to the trash, so the write is refused and the current EPUB stays
    // byte for byte.
    EXPECT_FALSE(WriteEpub(Job(), ui).written);
    EXPECT_EQ(runtime::ReadWholeFile(dir.Path() / "out" / "书.epub"), written);
    EXPECT_EQ(test::NamesIn(dir.Path() / "out"), (std::vector<std::string>{".书.epub.0123abcd.part.mine", "书.epub"}));
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kTrashFailed)));
}

TEST_F(EpubTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    fs::create_directories(dir.Path() / "out");
    const fs::path old = dir.Write("out/书.epub", "old");
    ui.answers.push_back(runtime::Answer::Yes);
    // Every rename fails, so the finished archive cannot take the old file's place; the hook is
    // cleared right after so later tests use the real rename.
    runtime::SetRenameFunctionForTesting([](const fs::path&, const fs::path&) { return false; });
    const EpubResult r = WriteEpub(Job(), ui);
    runtime::SetRenameFunctionForTesting(nullptr);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(*runtime::ReadWholeFile(old), "old");
    // Only the old file remains: the temporary archive was removed.
    for (const auto& e : fs::directory_iterator(dir.Path() / "out")) EXPECT_EQ(e.path(), old);
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kWriteFailed)));
    // A place where nothing can be written: told, with no older file spoken of.
    EpubJob job = Job();
    // A directory that cannot be created under /proc gives kNotWritten rather than kWriteFailed,
    // since there is no older file to speak of.
    job.outputDirectory = "/proc/qx-no-such-place";
    EXPECT_FALSE(WriteEpub(job, ui).written);
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kNotWritten)));
}

TEST_F(EpubTest, RefusesWhatItCannotWrite) {
    // A fresh book has no chapters, so WriteEpub refuses and sets kNoChapters as the status.
    EXPECT_FALSE(WriteEpub(Job(), ui).written);  // nothing loaded
    EXPECT_EQ(ui.LastStatus(), msg::kNoChapters);
    Load(Separate(), text::LayoutMode::SeparateLines);
    EpubJob job = Job();
    // A missing cover, a BMP cover and a missing style sheet are each refused before anything is
    // written.
    job.cover = dir.Path() / "nope.jpg";
    EXPECT_FALSE(WriteEpub(job, ui).written);
    job.cover = dir.Write("cover.bmp", "BM");
    EXPECT_FALSE(WriteEpub(job, ui).written);
    job.cover.reset();
    job.css = dir.Path() / "nope.css";
    EXPECT_FALSE(WriteEpub(job, ui).written);
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "书.epub"));
    job.css = dir.Write("my.css", "p { color: red; }");
    const auto files = Files(Written(job));
    // The user's sheet is packed as styles/user.css while the built-in style.css is still present.
    EXPECT_EQ(files.at("OEBPS/styles/user.css"), "p { color: red; }");
    EXPECT_THAT(files.at("OEBPS/style.css"), HasSubstr("Noto Serif CJK SC"));  // the user's sheet comes after it
    // A file of text named .png is no picture: refused, not packed as one.
    job.css.reset();
    job.cover = dir.Write("cover.png", "just text");
    // The earlier write left 书.epub, so the replace question is answered Yes to reach the cover
    // check.
    ui.answers.push_back(runtime::Answer::Yes);
    EXPECT_FALSE(WriteEpub(job, ui).written);
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kNotAPicture)));
}

// 3 x 5 pixels, lossless.
const std::string kWebp(
    "\x52\x49\x46\x46\x38\x00\x00\x00\x57\x45\x42\x50\x56\x50\x38\x4C\x2B\x00\x00\x00\x2F\x02\x00\x01\x00\x77"
    "\x20\x16\x4C\xF6\xE5\x4F\x9D\xC2\x20\x0F\xCA\xFC\xA7\x87\x81\x82\x46\x92\x9A\xEF\x8D\xEA\x09\x4F\x78\xC2"
    "\x13\xC2\x22\xFA\x1F\x9B\x8E\xDE\x78\xED\x4F\x00",
    64);

// SniffPicture decides the type and the size from the content alone.
TEST(PictureTest, KindAndSizeComeFromTheBytes) {
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string("\0\0\x01\x2C\0\0\x01\x90", 8);
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x02\x58\x01\x90", 17);
    const std::string gif = std::string("GIF89a\x20\x00\x10\x00", 10);
    const struct {
        std::string bytes;
        const char* type;
        int width, height;
    } cases[] = {
        {jpeg, "image/jpeg", 400, 600},
        {png, "image/png", 300, 400},
        {gif, "image/gif", 32, 16},
        {kWebp, "image/webp", 3, 5},
        {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 900'/>", "image/svg+xml", 600, 900},
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg width=\"120px\" height=\"80\">",
         "image/svg+xml", 120, 80},
        {"<svg xmlns='http://www.w3.org/2000/svg'>", "image/svg+xml", 0, 0},
    };
    for (const auto& c : cases) {
        const auto kind = SniffPicture(c.bytes);
        ASSERT_TRUE(kind) << c.type;
        EXPECT_EQ(kind->mediaType, c.type);
        EXPECT_EQ(kind->width, c.width) << c.type;
        EXPECT_EQ(kind->height, c.height) << c.type;
    }
    // Empty input, text, HTML, truncated JPEG and GIF headers, and other formats are all rejected.
    for (const char* notAPicture : {"", "just text", "<html><body/></html>", "\xFF\xD8", "GIF8", "RIFF\0\0\0\0WAVE", "BM6"}) {
        EXPECT_FALSE(SniffPicture(notAPicture)) << notAPicture;
    }
    // The converted WebP must sniff as a PNG with the same 3 by 5 size.
    const auto converted = WebpToPng(kWebp);
    ASSERT_TRUE(converted);
    const auto kind = SniffPicture(*converted);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->mediaType, "image/png");
    EXPECT_EQ(kind->width, 3);
    EXPECT_EQ(kind->height, 5);
    // A truncated WebP cannot be converted.
    EXPECT_FALSE(WebpToPng(kWebp.substr(0, 30)));
}

TEST_F(EpubTest, CoverTypeIsTheBytesNotTheName) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    // PNG bytes that the test expects to be read as 2 by 3 pixels.
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x02\0\0\0\x03", 24);
    EpubJob job = Job();
    // The .jpg name is ignored: the bytes make it a PNG, stored as cover.png.
    job.cover = dir.Write("really-png.jpg", png);
    auto files = Files(Written(job));
    EXPECT_EQ(files.at("OEBPS/images/cover.png"), png);
    EXPECT_THAT(files.at("OEBPS/content.opf"), HasSubstr("href=\"images/cover.png\" media-type=\"image/png\""));
    const std::string& cover = files.at("OEBPS/text/cover.xhtml");
    // The cover page's SVG viewBox and <image> take their size from the picture.
    EXPECT_THAT(cover, HasSubstr("viewBox=\"0 0 2 3\" preserveAspectRatio=\"xMidYMid meet\""));
    EXPECT_THAT(cover, HasSubstr("<image width=\"2\" height=\"3\" xlink:href=\"../images/cover.png\"/>"));
    EXPECT_THAT(files.at("OEBPS/nav.xhtml"), HasSubstr("epub:type=\"cover\" href=\"text/cover.xhtml\""));
    // WebP goes in as PNG of the same size.
    job.cover = dir.Write("cover.webp", kWebp);
    // The earlier write left 书.epub, so this one asks to replace it.
    ui.answers.push_back(runtime::Answer::Yes);
    files = Files(Written(job));
    // A WebP cover is not packed as WebP but converted to a PNG of the same size.
    EXPECT_EQ(files.count("OEBPS/images/cover.webp"), 0u);
    EXPECT_EQ(SniffPicture(files.at("OEBPS/images/cover.png"))->width, 3);
}

TEST(StyleSheetTest, ReferencesOutsideCommentsAndWithoutSchemes) {
    const std::string sheet =
        "@import \"a.css\";\n@import url( 'b c.css' ) screen;\n/* url(no.png) */\n"
        "@font-face { src: url(fonts/f.ttf) format('truetype'), url(\"http://x.org/f.woff\"); }\n"
        "body { background: URL(img/p\\(1\\).png) } .a { content: \"url(not.png)\" }\n"
        "i { background: url(data:image/png;base64,AAA=) } b { mask: url(#m) } u { x: url(/abs.png) }";
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& r : CssReferences(sheet)) found.emplace_back(r.target, r.import);
    // Only these four are found: the url in the comment, the http one, the one inside a quoted
    // string, the data: one, #m and /abs.png are all left out; URL( is matched regardless of case
    // and \( \) are unescaped.
    EXPECT_THAT(found, ElementsAre(std::pair<std::string, bool>("a.css", true), std::pair<std::string, bool>("b c.css", true),
                                   std::pair<std::string, bool>("fonts/f.ttf", false),
                                   std::pair<std::string, bool>("img/p(1).png", false)));
}

TEST_F(EpubTest, FilesTheUsersSheetNamesArePackedAndMissingOnesReported) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    fs::create_directories(dir.Path() / "css/more");
    fs::create_directories(dir.Path() / "css/fonts");
    dir.Write("css/fonts/f.ttf", "font bytes");
    dir.Write("css/p.png", std::string("\x89PNG\r\n\x1A\n", 8));
    // b.css imports user.css back, forming a cycle, shares p.png with user.css, and names
    // gone.woff, which does not exist.
    dir.Write("css/more/b.css", "@import \"../user.css\";\nh2 { background: url(../p.png) } i { src: url(gone.woff) }");
    EpubJob job = Job();
    job.css = dir.Write("css/user.css",
                        "@import 'more/b.css';\n@font-face { src: url(fonts/f.ttf#x) } p { background: url(p.png) }");
    const EpubResult r = WriteEpub(job, ui);
    ASSERT_TRUE(r.written);
    ASSERT_EQ(r.missingStyleFiles.size(), 1u);
    // Only gone.woff is missing; the cycle back to user.css is not reported.
    EXPECT_THAT(r.missingStyleFiles[0], HasSubstr("gone.woff"));
    EXPECT_THAT(ui.Texts(test::ScriptedUi::Call::Message).back(), HasSubstr(std::string(msg::kStyleFilesMissing)));
    const auto files = Files(r.file);
    const std::string& user = files.at("OEBPS/styles/user.css");
    // Files are named rNNN- in the order they are first met depth-first: user.css imports b
    // (r002), b names p.png (r003), and then user.css names f.ttf (r004); rewritten urls are
    // quoted.
    EXPECT_EQ(user, "@import \"r002-b.css\";\n@font-face { src: url(\"r004-f.ttf#x\") } p { background: url(\"r003-p.png\") }");
    EXPECT_EQ(files.at("OEBPS/styles/r002-b.css"),
              "@import \"user.css\";\nh2 { background: url(\"r003-p.png\") } i { src: url(gone.woff) }");
    EXPECT_EQ(files.at("OEBPS/styles/r004-f.ttf"), "font bytes");
    const std::string& opf = files.at("OEBPS/content.opf");
    EXPECT_THAT(opf, HasSubstr("href=\"styles/r004-f.ttf\" media-type=\"font/ttf\""));
    EXPECT_THAT(opf, HasSubstr("href=\"styles/r003-p.png\" media-type=\"image/png\""));
    EXPECT_THAT(opf, HasSubstr("href=\"styles/r002-b.css\" media-type=\"text/css\""));
    const std::string& page = files.at("OEBPS/text/c00001.xhtml");
    // The built-in sheet is linked before the user's, so the user's rules come later in the
    // cascade.
    EXPECT_LT(page.find("href=\"../style.css\""), page.find("href=\"../styles/user.css\""));
    // --css-only: the user's sheet alone.
    job.cssOnly = true;
    ui.answers.push_back(runtime::Answer::Yes);
    const auto only = Files(Written(job));
    EXPECT_EQ(only.count("OEBPS/style.css"), 0u);
    EXPECT_THAT(only.at("OEBPS/text/c00001.xhtml"), ::testing::Not(HasSubstr("../style.css")));
}

TEST(SplitTest, PartsEndAtLineEndsAndStayUnderTheLimit) {
    // 正文正文 and a line end: 22 bytes of XHTML with <p></p>.
    const std::string line = "\xD5\xFD\xCE\xC4\xD5\xFD\xCE\xC4\r\n";
    std::string many;
    for (int i = 0; i < 100; ++i) many += line;
    const struct {
        std::string body;
        std::size_t limit;
        // Number of parts expected, i.e. split points plus one.
        std::size_t parts;
    } cases[] = {
        {many, 1000, 3},           // 45 lines a part, 10 in the last
        {many, 100000, 1},         // small enough: one part
        {line + std::string(3000, 'x') + "\r\n" + line, 1000, 3},  // a paragraph larger than the limit stays whole
        {std::string(3000, 'x'), 1000, 1},  // no line end: no cut
    };
    for (const auto& c : cases) {
        const auto points = SplitPoints(c.body, c.limit);
        // Split points are cut offsets into the body, so n points give n + 1 parts.
        EXPECT_EQ(points.size() + 1, c.parts) << c.body.size();
        std::size_t from = 0;
        for (const std::size_t at : points) {
            // Offsets strictly increase, so no part is empty.
            ASSERT_GT(at, from);
            // Each cut falls just after a line end, never inside a line.
            EXPECT_EQ(c.body[at - 1], '\n');
            from = at;
        }
    }
    // Each line is 10 bytes of body, so 45 lines are 450 bytes and the cuts fall at 450 and 900;
    // the parts hold 45, 45 and 10 lines.
    for (std::size_t at : SplitPoints(many, 1000)) EXPECT_EQ(at % (45 * line.size()), 0u);
}

TEST_F(EpubTest, ALongChapterIsSeveralPagesUnderOneEntry) {
    std::string text = "第一章 长\r\n";
    // Thirty thousand numbered paragraphs make one chapter too large for a single page.
    for (int i = 0; i < 30000; ++i) text += "这是一个很长的章节里的一段文字，第" + std::to_string(i) + "段。\r\n";
    text += "\r\n\r\n第二章 短\r\n正文\r\n";
    Load(text, text::LayoutMode::SeparateLines);
    const auto files = Files(Written(Job()));
    EXPECT_THAT(NavTree(files.at("OEBPS/nav.xhtml")), ElementsAre(U8(u8"第一章 长"), U8(u8"第二章 短")));
    std::string paragraphs;
    std::size_t pages = 0;
    // Parts are named c00001, c00001-2, c00001-3, and so on; pages counts the parts read so far,
    // so it is 0 only on the first part.
    for (std::string id = "c00001"; files.count("OEBPS/text/" + id + ".xhtml"); id = "c00001-" + std::to_string(++pages + 1)) {
        const std::string& page = files.at("OEBPS/text/" + id + ".xhtml");
        // No part may exceed kPageLimit bytes.
        EXPECT_LE(page.size(), kPageLimit) << id;
        EXPECT_TRUE(WellFormed(page)) << id;
        EXPECT_EQ(page.find("<h2>") != std::string::npos, pages == 0) << id;  // the heading on the first part only
        const auto from = page.find("<p>"), to = page.rfind("</p>");
        // Joins each part's paragraphs, from its first <p> to its last </p>, to check that nothing
        // is lost or cut.
        paragraphs += page.substr(from, to + 4 - from) + "\n";
    }
    // At least four parts are expected for this chapter.
    EXPECT_GE(pages, 4u);
    EXPECT_EQ(paragraphs.find("<p>这是一个很长的章节里的一段文字，第0段。</p>\n"), 0u);
    EXPECT_NE(paragraphs.find("第29999段。</p>"), std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = paragraphs.find("<p>", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 30000u);  // none lost, none cut
    const std::string& opf = files.at("OEBPS/content.opf");
    // The parts follow each other in the spine before the next chapter, while the nav shows only
    // one entry for the chapter.
    EXPECT_LT(opf.find("<itemref idref=\"c00001\"/>"), opf.find("<itemref idref=\"c00001-2\"/>"));
    EXPECT_LT(opf.find("<itemref idref=\"c00001-2\"/>"), opf.find("<itemref idref=\"c00002\"/>"));
}

TEST_F(EpubTest, ContentsPagesHoldAHundredEntriesGroupedByVolume) {
    std::string text;
    // Three volumes of 60 chapters: 3 + 180 = 183 contents entries, which at 100 per page gives
    // two pages.
    for (int v = 1; v <= 3; ++v) {
        text += "第" + std::to_string(v) + "卷\r\n\r\n\r\n";
        for (int c = 1; c <= 60; ++c) text += "第" + std::to_string(c) + "章\r\n正文\r\n\r\n\r\n";
    }
    Load(text, text::LayoutMode::SeparateLines);
    EpubJob job = Job();
    // contents asks for contents pages in the book itself; they follow the title page and come
    // before the first volume.
    job.contents = true;
    const auto files = Files(Written(job));
    const std::string& opf = files.at("OEBPS/content.opf");
    EXPECT_LT(opf.find("<itemref idref=\"title-page\"/>"), opf.find("<itemref idref=\"contents-001\"/>"));
    EXPECT_LT(opf.find("<itemref idref=\"contents-002\"/>"), opf.find("<itemref idref=\"v0001\"/>"));
    EXPECT_EQ(opf.find("contents-003"), std::string::npos);  // 183 entries: two pages
    EXPECT_THAT(files.at("OEBPS/nav.xhtml"), HasSubstr("epub:type=\"toc\" href=\"text/contents-001.xhtml\""));
    std::size_t total = 0;
    for (const char* name : {"OEBPS/text/contents-001.xhtml", "OEBPS/text/contents-002.xhtml"}) {
        const std::string& page = files.at(name);
        EXPECT_TRUE(WellFormed(page));
        std::size_t links = 0;
        for (std::size_t at = 0; (at = page.find("<a href", at)) != std::string::npos; ++at) ++links;
        // At most 100 entries plus a link for a volume carried over from the previous page.
        EXPECT_LE(links, 101u) << name;  // 100 entries and the name of a volume carried over
        total += links;
    }
    const std::string& second = files.at("OEBPS/text/contents-002.xhtml");
    // Entry 101 is chapter 39 of volume 2: its volume is named again, then its chapters follow.
    EXPECT_THAT(second, HasSubstr("<h2 class=\"contents-volume\"><a href=\"v0002.xhtml\">第2卷</a>（续）</h2>\n"
                                  "<ol class=\"contents-list\">\n  <li><a href=\"c00099.xhtml\">第39章</a></li>"));
    EXPECT_THAT(second, HasSubstr("<h2 class=\"contents-volume\"><a href=\"v0003.xhtml\">第3卷</a></h2>"));
    // The 183 entries plus the repeated link to volume 2.
    EXPECT_EQ(total, 183u + 1);
}

TEST_F(EpubTest, PackageCarriesAccessibilityAndTheAuthorsRole) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    EpubJob job = Job();
    auto opf = Files(Written(job)).at("OEBPS/content.opf");
    EXPECT_THAT(opf, HasSubstr("<dc:creator id=\"author\">"));
    // The author's role is given by refining the creator by its id.
    EXPECT_THAT(opf, HasSubstr("<meta refines=\"#author\" property=\"role\" scheme=\"marc:relators\">aut</meta>"));
    EXPECT_THAT(opf, HasSubstr("<meta property=\"schema:accessibilityHazard\">none</meta>"));
    // Without a cover, visual is not listed as an access mode.
    EXPECT_THAT(opf, ::testing::Not(HasSubstr("<meta property=\"schema:accessMode\">visual")));
    EXPECT_THAT(opf, ::testing::Not(HasSubstr("<dc:date>")));  // no date known, none made up
    job.date = "2020-05-01";
    // A cover.jpg beside the input file gives the book a cover, which makes visual an access mode.
    dir.Write("cover.jpg", "\xFF\xD8\xFF\xE0");
    // The previous write left 书.epub, so the replacement needs a Yes.
    ui.answers.push_back(runtime::Answer::Yes);
    opf = Files(Written(job)).at("OEBPS/content.opf");
    EXPECT_THAT(opf, HasSubstr("<dc:date>2020-05-01</dc:date>"));
    EXPECT_THAT(opf, HasSubstr("<meta property=\"schema:accessMode\">visual</meta>"));
}

}  // namespace
}  // namespace qx::epub

namespace qx::epub {
namespace {

// Entries compressed ahead on other threads are the entries the archive
// would have compressed itself.
TEST(ZipWriterTest, PrecompressedEntriesGiveTheSameArchive) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "第" + std::to_string(i) + "段，重复的文字。\n";
    {
        ZipWriter a(dir.Path() / "a.zip");
        ASSERT_TRUE(a.AddDeflated("x.txt", text) && a.AddDeflated("empty", "") && a.Close());
        ZipWriter b(dir.Path() / "b.zip");
        // Compress output is added as-is through AddCompressed, the empty entry included.
        ASSERT_TRUE(b.AddCompressed("x.txt", Compress(text)) && b.AddCompressed("empty", Compress("")) && b.Close());
    }
    // Byte-for-byte equality means headers, checksums and compressed data all match.
    EXPECT_EQ(*runtime::ReadWholeFile(dir.Path() / "a.zip"), *runtime::ReadWholeFile(dir.Path() / "b.zip"));
    EXPECT_EQ(Files(dir.Path() / "b.zip").at("x.txt"), text);
}

// Reports a cancel request every time it is asked.
class CancellingUi : public test::ScriptedUi {
public:
    bool CancelRequested() override { return true; }
};

TEST_F(EpubTest, ACancelledRunKeepsTheOldFileAndLeavesNoTemporary) {
    Load(Separate(), text::LayoutMode::SeparateLines);
    fs::create_directories(dir.Path() / "out");
    const fs::path old = dir.Write("out/书.epub", "old");
    CancellingUi cancelling;
    // An answer is queued for the question about replacing the old file.
    cancelling.answers.push_back(runtime::Answer::Yes);
    const EpubResult r = WriteEpub(Job(), cancelling);
    // A cancel is reported as cancelled, not as written.
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(*runtime::ReadWholeFile(old), "old");
    // Only the old file remains: nothing temporary is left behind.
    for (const auto& e : fs::directory_iterator(dir.Path() / "out")) EXPECT_EQ(e.path(), old);
    EXPECT_EQ(cancelling.LastStatus(), msg::kCancelled);
    // Without an older file the status speaks of none.
    fs::remove(old);
    EXPECT_TRUE(WriteEpub(Job(), cancelling).cancelled);
    EXPECT_EQ(cancelling.LastStatus(), msg::kCancelledNothingWritten);
    // The cancelled write leaves the output directory empty.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
}

}  // namespace
}  // namespace qx::epub
