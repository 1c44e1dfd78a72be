// Narrow literals here are GBK; u"" literals are UTF-16 and u8"" UTF-8.
#include "runtime/encoding_detect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/encoding.h"
#include "support/recode.h"

namespace qx::runtime {
namespace {

// The test novels: QX_CORPUS_DIR, else the corpus beside the repository.
std::string CorpusDir() {
    // QX_CORPUS_DIR wins when it is set and not empty. Otherwise the corpus beside the source tree
    // is used.
    const char* dir = std::getenv("QX_CORPUS_DIR");
    const std::string path = dir && *dir ? dir : QX_SOURCE_DIR "/../shared/corpus";
    // Without a README.md there, the empty string comes back and every corpus test skips itself.
    return std::ifstream(path + "/README.md") ? path : std::string();
}

// Reads the whole file in binary. A missing file yields an empty string, which the fixture asserts
// against.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::Recode;

// Copies UTF-8 code units into plain bytes, the form DetectEncoding takes.
std::string Utf8Of(std::u8string_view s) {
    return std::string(s.begin(), s.end());
}

// Each guess checked here must also be not ASCII only. The name is streamed, so a failure shows
// which input was being checked.
void ExpectGuess(const EncodingGuess& g, SourceEncoding encoding, const char* name, bool bom,
                 bool traditional) {
    EXPECT_EQ(g.encoding, encoding) << name;
    EXPECT_EQ(g.name, name);
    EXPECT_EQ(g.byteOrderMark, bom) << name;
    EXPECT_EQ(g.traditional, traditional) << name;
    EXPECT_FALSE(g.asciiOnly) << name;
}

// One corpus novel: its file, the ICU converter that reads it, and the detector's expected
// encoding, name and traditional flag.
struct Book {
    const char* file;
    const char* icuName;  // how ICU reads the original
    SourceEncoding encoding;
    const char* name;
    bool traditional;
};

// The traditional GBK copy is expected as GBK with the traditional flag set, and the Big5 book as
// BIG5 and traditional.
const Book kBooks[] = {
    {"sanguo.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", false},
    {"shuihu.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", false},
    {"shuihu.trad.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", true},
    {"xiyouji.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", false},
    {"xiyouji.trad.big5.txt", "windows-950-2000", SourceEncoding::Big5, "BIG5", true},
    {"strict_separate_lines.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", false},
    {"strict_one_line.gbk.txt", "windows-936-2000", SourceEncoding::Gbk, "GBK", false},
};

// Each book is decoded once into UTF-16LE, from which the tests make their UTF-8 and UTF-16BE
// copies.
class CorpusEncodings : public ::testing::TestWithParam<Book> {
protected:
    void SetUp() override {
        const std::string dir = CorpusDir();
        if (dir.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR to the corpus directory";
        original = ReadFile(dir + "/" + GetParam().file);
        ASSERT_FALSE(original.empty()) << GetParam().file;
        // Recode takes the target encoding first and the source second.
        utf16 = Recode("UTF-16LE", GetParam().icuName, original);
    }
    std::string original;
    std::string utf16;  // little-endian, no byte-order mark
};

// Test names may hold only letters, digits and underscores, so sanguo.gbk.txt becomes
// sanguo_gbk_txt.
INSTANTIATE_TEST_SUITE_P(Books, CorpusEncodings, ::testing::ValuesIn(kBooks), [](const auto& p) {
    std::string name = p.param.file;
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
});

TEST_P(CorpusEncodings, OriginalIsDetected) {
    const Book& b = GetParam();
    ExpectGuess(DetectEncoding(original), b.encoding, b.name, false, b.traditional);
    // A sample cut in the middle of a line, at an odd byte.
    ExpectGuess(DetectEncoding(std::string_view(original).substr(0, 100001)), b.encoding, b.name, false,
                b.traditional);
}

TEST_P(CorpusEncodings, UnicodeCopiesAreDetectedWithAndWithoutByteOrderMark) {
    const bool trad = GetParam().traditional;
    const std::string utf8 = Recode("UTF-8", "UTF-16LE", utf16);
    const std::string be = Recode("UTF-16BE", "UTF-16LE", utf16);
    ExpectGuess(DetectEncoding(utf8), SourceEncoding::Utf8, "UTF-8", false, trad);
    // Only the UTF-8 name changes with a mark; the UTF-16 names stay the same, and byteOrderMark
    // tells the two cases apart.
    ExpectGuess(DetectEncoding("\xEF\xBB\xBF" + utf8), SourceEncoding::Utf8, "UTF-8 (BOM)", true, trad);
    ExpectGuess(DetectEncoding(utf16), SourceEncoding::Utf16Le, "UTF-16LE", false, trad);
    ExpectGuess(DetectEncoding("\xFF\xFE" + utf16), SourceEncoding::Utf16Le, "UTF-16LE", true, trad);
    ExpectGuess(DetectEncoding(be), SourceEncoding::Utf16Be, "UTF-16BE", false, trad);
    ExpectGuess(DetectEncoding("\xFE\xFF" + be), SourceEncoding::Utf16Be, "UTF-16BE", true, trad);
    // Cut in the middle of a character.
    const std::string_view cutUtf8 = std::string_view(utf8).substr(0, 100000);
    // The UTF-8 prefix may stop inside a three-byte sequence, and 100001 bytes of UTF-16BE end on
    // half a code unit. Neither cut may change the answer.
    const std::string_view cutBe = std::string_view(be).substr(0, 100001);
    ExpectGuess(DetectEncoding(cutUtf8), SourceEncoding::Utf8, "UTF-8", false, trad);
    ExpectGuess(DetectEncoding(cutBe), SourceEncoding::Utf16Be, "UTF-16BE", false, trad);
}

// The Unicode copies of a GBK book convert back to exactly its bytes.
TEST_P(CorpusEncodings, UnicodeCopiesConvertBackToTheGbkOriginal) {
    // The Big5 book has no GBK original to compare against.
    if (GetParam().encoding != SourceEncoding::Gbk) GTEST_SKIP() << "not a GBK book";
    const std::string utf8 = Recode("UTF-8", "UTF-16LE", utf16);
    // Using == inside EXPECT_TRUE reports a mismatch without printing the whole novel.
    EXPECT_TRUE(Utf8TextToGbk(utf8) == original);
    // A leading UTF-8 mark is dropped in conversion, so the result is the same bytes as without
    // it.
    EXPECT_TRUE(Utf8TextToGbk("\xEF\xBB\xBF" + utf8) == original);
    EXPECT_TRUE(Utf16BeToGbk(Recode("UTF-16BE", "UTF-16LE", utf16)) == original);
    EXPECT_TRUE(Utf16LeToGbk(utf16) == original);
}

TEST(CorpusEncoding, TheUtf16BookIsDetectedAndReadsAsTheGbkOne) {
    const std::string dir = CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR to the corpus directory";
    const std::string utf16 = ReadFile(dir + "/sanguo.utf16le_bom.txt");
    // The corpus's own UTF-16LE copy carries a mark, is not traditional, and converts back to the
    // GBK novel byte for byte.
    ExpectGuess(DetectEncoding(utf16), SourceEncoding::Utf16Le, "UTF-16LE", true, false);
    EXPECT_TRUE(Utf16LeToGbk(utf16) == ReadFile(dir + "/sanguo.gbk.txt"));
}

TEST(CorpusEncoding, TraditionalUtf8SimplifiesLikeTraditionalGbk) {
    const std::string dir = CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR to the corpus directory";
    const std::string trad = ReadFile(dir + "/shuihu.trad.gbk.txt");
    // The traditional GBK novel is recoded to UTF-8. Converting that to GBK with the simplify flag
    // set must equal simplifying the GBK text directly.
    const std::string utf8 = Recode("UTF-8", "windows-936-2000", trad);
    EXPECT_TRUE(ConvertToGbk(utf8, SourceEncoding::Utf8, true) ==
                ConvertChinese(trad, ChineseConversion::TraditionalGbkToSimplifiedGbk));
}

// One line of a novel, in each encoding.
TEST(DetectEncoding, OneLineOfChineseInEachEncoding) {
    // The lines include a full-width space and CR LF. The second differs only in characters
    // written in their traditional forms.
    const std::u16string simplified = u"第一回 宴桃园豪杰三结义　斩黄巾英雄首立功\r\n";
    const std::u16string traditional = u"第一回 宴桃園豪傑三結義　斬黃巾英雄首立功\r\n";
    const std::string le(reinterpret_cast<const char*>(simplified.data()), simplified.size() * 2);
    const std::string tle(reinterpret_cast<const char*>(traditional.data()), traditional.size() * 2);
    // Recodes the UTF-16LE line into the named encoding and runs detection on the result.
    auto in = [](const char* encoding, const std::string& utf16) {
        return DetectEncoding(Recode(encoding, "UTF-16LE", utf16));
    };
    ExpectGuess(in("windows-936-2000", le), SourceEncoding::Gbk, "GBK", false, false);
    // The traditional line in GBK is still named GBK, with the flag set; in Big5 it is named BIG5.
    ExpectGuess(in("windows-936-2000", tle), SourceEncoding::Gbk, "GBK", false, true);
    ExpectGuess(in("windows-950-2000", tle), SourceEncoding::Big5, "BIG5", false, true);
    ExpectGuess(in("UTF-8", le), SourceEncoding::Utf8, "UTF-8", false, false);
    ExpectGuess(in("UTF-8", tle), SourceEncoding::Utf8, "UTF-8", false, true);
    ExpectGuess(in("UTF-16LE", le), SourceEncoding::Utf16Le, "UTF-16LE", false, false);
    ExpectGuess(in("UTF-16BE", le), SourceEncoding::Utf16Be, "UTF-16BE", false, false);
    // Without the line end, and with nothing but Chinese between: one zero byte.
    const std::string bare = Recode("UTF-16LE", "UTF-8", "\xE7\xAC\xAC\xE4\xB8\x80\xE5\x9B\x9E");  // 第一回
    // Both halves are UTF-16LE with no ASCII in them, and the guess must still be UTF-16LE.
    ExpectGuess(DetectEncoding(bare + Recode("UTF-16LE", "windows-936-2000", "宴桃园豪杰三结义")),
                SourceEncoding::Utf16Le, "UTF-16LE", false, false);
}

TEST(DetectEncoding, AsciiEmptyAndAsciiInUtf16) {
    // Pure ASCII reads the same in GBK, so it gets the GBK encoding under the name ASCII, with
    // asciiOnly set.
    EncodingGuess g = DetectEncoding("Chapter 1\r\nIt was a dark night.\r\n");
    EXPECT_EQ(g.encoding, SourceEncoding::Gbk);
    EXPECT_EQ(g.name, "ASCII");
    EXPECT_TRUE(g.asciiOnly);
    // Empty input gets the same GBK default and is not traditional.
    g = DetectEncoding("");
    EXPECT_EQ(g.encoding, SourceEncoding::Gbk);
    EXPECT_TRUE(g.asciiOnly);
    EXPECT_FALSE(g.traditional);
    // ASCII recoded to UTF-16LE keeps the UTF-16LE encoding but is still ASCII only.
    g = DetectEncoding(Recode("UTF-16LE", "UTF-8", "Chapter 1\r\nIt was a dark night.\r\n"));
    EXPECT_EQ(g.encoding, SourceEncoding::Utf16Le);
    EXPECT_TRUE(g.asciiOnly);
    // One short line of big-endian ASCII is enough for the UTF-16BE name.
    g = DetectEncoding(Recode("UTF-16BE", "UTF-8", "Chapter 1\r\n"));
    EXPECT_EQ(g.encoding, SourceEncoding::Utf16Be);
    EXPECT_EQ(g.name, "UTF-16BE");
    // A UTF-8 mark before plain ASCII puts the mark in the name, while asciiOnly stays true.
    g = DetectEncoding("\xEF\xBB\xBF" "abc");
    EXPECT_EQ(g.name, "UTF-8 (BOM)");
    EXPECT_TRUE(g.asciiOnly);
}

TEST(DetectEncoding, StrayZeroBytesDoNotMakeGbkUtf16) {
    std::string gbk;
    // Fifty numbered GBK lines mix ASCII digits with double-byte Chinese.
    for (int i = 0; i < 50; ++i) gbk += "第" + std::to_string(i) + "回 宴桃园豪杰三结义，斩黄巾英雄首立功。\r\n";
    // A zero pair is inserted 301 bytes in, mid-text, and the guess must stay GBK.
    const std::string withPair = gbk.substr(0, 301) + std::string(2, '\0') + gbk.substr(301);
    ExpectGuess(DetectEncoding(withPair), SourceEncoding::Gbk, "GBK", false, false);
    // Two single zeros, both at odd offsets.
    std::string twoOdd = gbk;
    // Offsets 101 and 503 are odd, the place where a zero is the high byte of an ASCII character
    // in UTF-16LE.
    twoOdd[101] = '\0';
    twoOdd[503] = '\0';
    ExpectGuess(DetectEncoding(twoOdd), SourceEncoding::Gbk, "GBK", false, false);
    // A short line ending in a zero pair.
    ExpectGuess(DetectEncoding(std::string("第一回 宴桃园\0\0", 15)), SourceEncoding::Gbk, "GBK", false, false);
    // A block of zeros at the end, as a broken download leaves it.
    ExpectGuess(DetectEncoding(gbk + std::string(4096, '\0')), SourceEncoding::Gbk, "GBK", false, false);
}

TEST(DetectEncoding, StrayZeroBytesDoNotMakeUtf8Utf16) {
    std::string utf8;
    for (int i = 0; i < 50; ++i) {
        // 第N回 宴桃园 in UTF-8.
        utf8 += "\xE7\xAC\xAC" + std::to_string(i) + "\xE5\x9B\x9E \xE5\xAE\xB4\xE6\xA1\x83\xE5\x9B\xAD\r\n";
    }
    // Before the third and the tenth line: one, then two zeros.
    utf8.insert(utf8.find("\xE7\xAC\xAC" "3"), 1, '\0');
    // With one zero inserted before line three and two before line ten, the text must still read
    // as UTF-8.
    utf8.insert(utf8.find("\xE7\xAC\xAC" "10"), 2, '\0');
    ExpectGuess(DetectEncoding(utf8), SourceEncoding::Utf8, "UTF-8", false, false);
}

TEST(DetectEncoding, FourByteSequencesMakeItGb18030) {
    // 吉, U+20BB7 and 祥 as the working text holds them.
    const std::string text = "第一回 吉\x95\x34\xB2\x35祥，宴桃园豪杰三结义\r\n";
    const EncodingGuess g = DetectEncoding(text);
    // The encoding stays Gbk while the name changes to GB18030.
    EXPECT_EQ(g.encoding, SourceEncoding::Gbk);
    EXPECT_EQ(g.name, "GB18030");
    // A single four-byte sequence in otherwise GBK text is enough for the GB18030 name.
    EXPECT_EQ(DetectEncoding("第一回 \x81\x32\xCE\x39，宴桃园豪杰三结义\r\n").name, "GB18030");  // Thai
    // Well-formed, but standing for no character: a stray byte pattern.
    EXPECT_EQ(DetectEncoding("第一回 \x84\x31\xA5\x30，宴桃园豪杰三结义\r\n").name, "GBK");
}

// UTF-8 with a few bad bytes is a damaged download of UTF-8; GBK with a few
// Chinese words among English, whose bytes are no UTF-8, is GBK still.
TEST(DetectEncoding, AFewBadBytesLeaveUtf8Utf8AndAFewChineseWordsLeaveGbkGbk) {
    std::string utf8;
    // Four hundred copies of a GBK line are recoded to UTF-8, giving a long, clean UTF-8 text.
    for (int i = 0; i < 400; ++i) utf8 += Recode("UTF-8", "windows-936-2000", "第一回 宴桃园豪杰三结义，斩黄巾英雄首立功。\r\n");
    std::string damaged = utf8;
    // Two bad bytes go in at a third and at half the length. The guess stays UTF-8, and damaged
    // counts both.
    damaged.insert(damaged.size() / 3, "\xFF");
    damaged.insert(damaged.size() / 2, "\xC3");
    const EncodingGuess g = DetectEncoding(damaged);
    EXPECT_EQ(g.encoding, SourceEncoding::Utf8);
    EXPECT_EQ(g.damaged, 2u);
    // One bad byte in a hundred is no damaged UTF-8.
    std::string broken = utf8;
    // Replacing every hundredth byte with 0xFF is far more damage, and the guess must no longer be
    // UTF-8.
    for (std::size_t at = 100; at < broken.size(); at += 100) broken[at] = '\xFF';
    EXPECT_NE(DetectEncoding(broken).encoding, SourceEncoding::Utf8);
    std::string english;
    for (int i = 0; i < 300; ++i) english += "He said it was a long way to the river, and they went on.\r\n";
    // The two GBK words are inserted at byte offsets 5000 and 9000, deep inside 300 English lines.
    english.insert(5000, "宴桃园");
    english.insert(9000, "斩黄巾");
    EXPECT_EQ(DetectEncoding(english).encoding, SourceEncoding::Gbk);
}

// A byte-order mark counts only where the text after it reads so.
TEST(DetectEncoding, AByteOrderMarkTheTextDoesNotBearOutIsSkipped) {
    std::string gbk;
    for (int i = 0; i < 50; ++i) gbk += "第" + std::to_string(i) + "回 宴桃园豪杰三结义，斩黄巾英雄首立功。\r\n";
    const std::string utf8 = Recode("UTF-8", "windows-936-2000", gbk);
    // A mark is accepted when the text after it reads in its encoding. A UTF-8 mark before GBK, or
    // a UTF-16LE mark before UTF-8 or GBK, is skipped by its length of 3 or 2, and the encoding
    // comes from the rest. The UTF-32LE mark begins with the UTF-16LE one, yet it gives Other.
    const struct {
        std::string bytes;
        SourceEncoding encoding;
        std::size_t skip;
        bool mark;
    } cases[] = {
        {"\xEF\xBB\xBF" + utf8, SourceEncoding::Utf8, 0, true},
        {"\xEF\xBB\xBF" + gbk, SourceEncoding::Gbk, 3, false},
        {"\xFF\xFE" + Recode("UTF-16LE", "windows-936-2000", gbk), SourceEncoding::Utf16Le, 0, true},
        {"\xFE\xFF" + Recode("UTF-16BE", "windows-936-2000", gbk), SourceEncoding::Utf16Be, 0, true},
        {"\xFF\xFE" + utf8, SourceEncoding::Utf8, 2, false},
        {"\xFF\xFE" + gbk, SourceEncoding::Gbk, 2, false},
        {std::string("\xFF\xFE\0\0", 4) + Recode("UTF-32LE", "windows-936-2000", gbk), SourceEncoding::Other, 0,
         true},
    };
    // skipBytes is 0 wherever the mark is accepted, and byteOrderMark is set only then.
    for (const auto& c : cases) {
        const EncodingGuess g = DetectEncoding(c.bytes);
        EXPECT_EQ(g.encoding, c.encoding) << g.name;
        EXPECT_EQ(g.skipBytes, c.skip) << g.name;
        EXPECT_EQ(g.byteOrderMark, c.mark) << g.name;
    }
}

// Japanese and Korean are named in any encoding and never count as
// traditional Chinese; Chinese that quotes a Japanese word stays Chinese.
TEST(DetectEncoding, JapaneseAndKoreanAreNamed) {
    std::string japanese, korean, chinese;
    // Forty copies of each line make a text long enough to judge. The Chinese line quotes one kana
    // character.
    for (int i = 0; i < 40; ++i) {
        japanese += Utf8Of(u8"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\r\n");
        korean += Utf8Of(u8"대한민국은 민주공화국이다. 모든 권력은 국민으로부터 나온다.\r\n");
        chinese += Utf8Of(u8"他们说这家店叫“の”，其实是日本人开的，名字很好听，大家都喜欢去那里吃饭。\r\n");
    }
    // Each case pairs bytes with the expected script and the detector's name. EUC-KR bytes are
    // named windows-949, and the UTF-16LE Korean case carries a mark.
    const struct {
        std::string bytes;
        Script script;
        const char* name;
    } cases[] = {
        {japanese, Script::Japanese, "UTF-8"},
        {Recode("Shift_JIS", "UTF-8", japanese), Script::Japanese, "Shift_JIS"},
        {Recode("EUC-JP", "UTF-8", japanese), Script::Japanese, "EUC-JP"},
        {"\xFF\xFE" + Recode("UTF-16LE", "UTF-8", korean), Script::Korean, "UTF-16LE"},
        {Recode("EUC-KR", "UTF-8", korean), Script::Korean, "windows-949"},
        {chinese, Script::Chinese, "UTF-8"},
    };
    for (const auto& c : cases) {
        const EncodingGuess g = DetectEncoding(c.bytes);
        EXPECT_EQ(g.script, c.script) << c.name;
        EXPECT_EQ(g.name, c.name);
        // The traditional flag is checked only for the Japanese and Korean cases.
        if (c.script != Script::Chinese) {
            EXPECT_FALSE(g.traditional) << c.name;
        }
    }
}

// Whatever the bytes, an answer comes back, the same each time.
TEST(DetectEncoding, AnyBytesGiveAnAnswerAndTheSameOneTwice) {
    // A fixed seed makes the random samples the same on every run.
    std::mt19937 random(20240611);
    // Hand-picked short inputs come first, among them partial marks and runs of zeros.
    std::vector<std::string> samples = {"\xEF", "\xEF\xBB", "\xFF", "\xFE", std::string(1, '\0'),
                                        std::string(7, '\0'), "\xE4\xB8", "\xC0\xAF", "\x81\x30\x81"};
    // Each length gets 20 pairs of samples, or 4 pairs for 65537.
    for (std::size_t length : {1u, 2u, 3u, 17u, 64u, 1000u, 65537u}) {
        for (int k = 0; k < (length > 1000 ? 4 : 20); ++k) {
            std::string s(length, '\0');
            // Fully random bytes come first. The same buffer is then refilled with bytes from 0x81
            // to 0xFE, the GBK lead-byte range.
            for (char& c : s) c = static_cast<char>(random() & 0xFF);
            samples.push_back(s);
            // Mostly high bytes, as Chinese text has them.
            for (char& c : s) c = static_cast<char>(0x81 + random() % 0x7E);
            samples.push_back(s);
        }
    }
    // Each sample is detected twice, and both runs must agree on encoding, name and traditional
    // flag.
    for (const auto& s : samples) {
        const EncodingGuess first = DetectEncoding(s);
        const EncodingGuess second = DetectEncoding(s);
        EXPECT_EQ(first.encoding, second.encoding);
        EXPECT_EQ(first.name, second.name);
        EXPECT_EQ(first.traditional, second.traditional);
        // No input may come back with an empty name.
        EXPECT_FALSE(first.name.empty());
    }
}

}  // namespace
}  // namespace qx::runtime
