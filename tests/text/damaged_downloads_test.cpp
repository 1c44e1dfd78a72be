// Texts here are compiled as GBK, like the program's own; u8"" literals are
// UTF-8.
//
// Downloads as they arrive: damaged (zeros of an interrupted transfer, a bad
// byte, a byte-order mark that lies) and foreign (Japanese, Korean, Western,
// UTF-32). Each is read from its bytes as the command line reads a file,
// and compared with the undamaged book: the encoding found, what the user
// is told, the chapters and the working text kept.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/encoding.h"
#include "support/recode.h"
#include "support/scripted_ui.h"
#include "text/messages.h"
#include "text/next_step.h"

namespace qx::text {
namespace {

std::string U8(std::u8string_view s) {
    return std::string(s.begin(), s.end());
}

using test::Recode;
std::string Utf8(std::string_view gbk) {
    return Recode("UTF-8", "windows-936-2000", gbk);
}

// A novel of 120 chapters in GBK, LF line ends; `copies` of it one after another.
std::string Novel(int copies = 1) {
    std::string one;
    for (int n = 1; n <= 120; ++n) {
        one += "第" + std::to_string(n) + "回 英雄相会\n\n";
        for (int p = 0; p < 8; ++p) one += "　　他们说了很多话，天色已经晚了，大家都要回家去。\n\n";
    }
    std::string book;
    for (int c = 0; c < copies; ++c) book += one;
    return book;
}

// Where line `n` (from 1) of a text begins.
std::size_t LineStart(std::string_view text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return at;
}

struct Read {
    NextStepResult result;
    std::string encoding;
    std::vector<std::string> notes;  // GBK
    int chapters = 0;
    std::string working;
};

Read ReadBytes(std::string bytes) {
    FilePage page;
    page.inputPath = "book.txt";
    page.title = "书";
    page.author = "人";
    page.detectEncoding = true;
    page.chooseMode = true;
    Book book;
    test::ScriptedUi ui;
    Read r;
    r.result = RunNextStepOnBytes(std::move(bytes), page, book, ui);
    EXPECT_TRUE(ui.Texts(test::ScriptedUi::Call::Ask).empty()) << "no question is asked";
    r.encoding = book.encoding;
    r.notes = book.notes;
    r.chapters = book.index.ChapterCount();
    if (book.workingText.IsOpen()) r.working = std::string(book.workingText.Bytes());
    return r;
}

struct Download {
    const char* what;
    std::function<std::string()> bytes;
    const char* encoding;
    std::function<std::vector<std::string>()> notes;  // GBK
    bool sameAsUndamaged = true;                      // else the chapters at least
};

void PrintTo(const Download& d, std::ostream* os) {
    *os << d.what;
}

class Downloads : public ::testing::TestWithParam<Download> {};

TEST_P(Downloads, AreReadWholeAndSayWhatWasWrong) {
    static const Read undamaged = ReadBytes(Novel());
    ASSERT_EQ(undamaged.chapters, 120);
    const Download& d = GetParam();
    const Read r = ReadBytes(d.bytes());
    ASSERT_EQ(r.result, NextStepResult::Loaded);
    EXPECT_EQ(r.encoding, d.encoding);
    EXPECT_EQ(r.notes, d.notes());
    EXPECT_EQ(r.chapters, 120);
    if (d.sameAsUndamaged) {
        EXPECT_EQ(r.working, undamaged.working);
    }
}

using Notes = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    DamagedAndForeign, Downloads,
    ::testing::Values(
        Download{"UTF-8 with a NUL in the middle",
                 [] {
                     std::string u = Utf8(Novel());
                     return u.insert(LineStart(u, 541), 1, '\0');
                 },
                 "UTF-8", [] { return Notes{msg::NulsDropped(1, 1, 541)}; }},
        Download{"UTF-16 with a NUL in the middle",
                 [] {
                     std::string u = Recode("UTF-16LE", "windows-936-2000", Novel());
                     u.insert(2 * 20000, std::string(2, '\0'));
                     return "\xFF\xFE" + u;
                 },
                 "UTF-16LE",
                 [] {
                     const std::string upTo = Recode("windows-936-2000", "UTF-16LE",
                                                     Recode("UTF-16LE", "windows-936-2000", Novel()).substr(0, 40000));
                     return Notes{msg::NulsDropped(1, 1, 1 + std::count(upTo.begin(), upTo.end(), '\n'))};
                 }},
        Download{"GBK with a block of zeros in its first 64 KB",
                 [] { return Novel().insert(LineStart(Novel(), 101), std::string(4096, '\0')); }, "GBK",
                 [] { return Notes{msg::NulsDropped(4096, 1, 101)}; }},
        Download{"GBK with zeros in two places further on",
                 [] {
                     std::string u = Novel();
                     u.insert(LineStart(u, 1801), std::string(512, '\0'));
                     return u.insert(LineStart(u, 1201), std::string(512, '\0'));
                 },
                 "GBK", [] { return Notes{msg::NulsDropped(1024, 2, 1201)}; }},
        Download{"UTF-8 with one bad byte",
                 [] {
                     std::string u = Utf8(Novel());
                     return u.insert(LineStart(u, 701), "\xFF");
                 },
                 "UTF-8", [] { return Notes{msg::Undecodable(1, 701)}; }, false},
        Download{"a UTF-8 byte-order mark before GBK text", [] { return "\xEF\xBB\xBF" + Novel(); }, "GBK",
                 [] { return Notes{std::string(msg::kByteOrderMarkIgnored)}; }},
        Download{"a UTF-16 byte-order mark before UTF-8 text", [] { return "\xFF\xFE" + Utf8(Novel()); },
                 "UTF-8", [] { return Notes{std::string(msg::kByteOrderMarkIgnored)}; }},
        Download{"UTF-32 with its byte-order mark",
                 [] { return "\xFF\xFE" + std::string(2, '\0') + Recode("UTF-32LE", "windows-936-2000", Novel()); },
                 "UTF-32LE", [] { return Notes{}; }}));

// A book of more than the 4 MB that detection looks at.
TEST(LargeDownloads, AreCheckedWholeAndACharacterAcrossTheSampleEndIsNoFault) {
    std::string book = Novel(110);
    ASSERT_GT(book.size(), kSampleBytes + (1 << 20));
    // A double-byte character across the end of the sample.
    std::size_t at = kSampleBytes - 1;
    while (static_cast<unsigned char>(book[at]) < 0x80) ++at;
    book.insert(kSampleBytes - 1, book.substr(at, 2));
    EXPECT_TRUE(ReadBytes(book).notes.empty());
    // A bad byte after the sample is counted, on its own line.
    const std::size_t line = static_cast<std::size_t>(std::count(book.begin(), book.begin() + kSampleBytes + 100000, '\n'));
    book.insert(LineStart(book, static_cast<int>(line) + 1), "\x81");
    EXPECT_EQ(ReadBytes(book).notes, Notes{msg::Undecodable(1, line + 1)});
}

// Japanese, Korean and Western text: named, kept character for character
// (through GB18030), never simplified.
struct Foreign {
    const char* what;
    const char* icuName;
    const char* encoding;
    std::string_view script;
};

void PrintTo(const Foreign& f, std::ostream* os) {
    *os << f.what;
}

class ForeignDownloads : public ::testing::TestWithParam<Foreign> {};

std::string ForeignText(std::string_view script) {
    std::string one;
    const std::string para = script == msg::kJapanese ? U8(u8"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。")
                             : script == msg::kKorean ? U8(u8"대한민국은 민주공화국이다. 대한민국의 주권은 국민에게 있고, 모든 권력은 국민으로부터 나온다.")
                                                      : U8(u8"Le cœur a ses raisons que la raison ne connaît point. Déjà l'été, à Noël, même là.");
    for (int n = 1; n <= 20; ++n) one += "Chapter " + std::to_string(n) + "\n\n" + para + "\n\n" + para + "\n\n";
    return one;
}

TEST_P(ForeignDownloads, AreNamedAndKeptAsTheyAre) {
    const Foreign& f = GetParam();
    const std::string utf8 = ForeignText(f.script);
    const Read r = ReadBytes(Recode(f.icuName, "UTF-8", utf8));
    ASSERT_EQ(r.result, NextStepResult::Loaded);
    EXPECT_EQ(r.encoding, f.encoding);
    EXPECT_EQ(r.notes, Notes{msg::ForeignScript(f.script)});
    EXPECT_EQ(r.chapters, 20);
    // Every character as it was: the working text reads back as the UTF-8 text.
    std::string back = runtime::GbkToUtf8(r.working);
    std::erase(back, '\r');
    EXPECT_EQ(back, utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ForeignDownloads,
    ::testing::Values(Foreign{"Japanese in Shift-JIS", "Shift_JIS", "Shift_JIS", msg::kJapanese},
                      Foreign{"Japanese in EUC-JP", "EUC-JP", "EUC-JP", msg::kJapanese},
                      Foreign{"Japanese in UTF-8", "UTF-8", "UTF-8", msg::kJapanese},
                      Foreign{"Korean in EUC-KR", "EUC-KR", "windows-949", msg::kKorean},
                      Foreign{"French in Latin-1", "windows-1252", "windows-1252", msg::kWestern}));

}  // namespace
}  // namespace qx::text
