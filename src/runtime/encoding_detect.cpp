#include "runtime/encoding_detect.h"

#include <opencc/DictEntry.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>
#include <opencc/SerializableDict.hpp>
#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/gbk_text.h"

namespace qx::runtime {
namespace {

// Statistics need no more than this much text; the checks for zero bytes and
// for UTF-8 look at the whole sample, up to kLookedAtBytes.
constexpr std::size_t kAnalysedBytes = 1 << 20;
constexpr std::size_t kLookedAtBytes = 8 << 20;
// What the system's detector is given when the statistics say nothing.
constexpr std::size_t kDetectorBytes = 16 << 10;  // it reads about 2 MB/s

// The 500 most frequent characters of Chinese text, simplified. Their
// traditional forms are added from the conversion tables at start.
constexpr char16_t kCommonCharacters[] =
    u"的一是不了人我在有他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里"
    u"用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实"
    u"日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政"
    u"美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员"
    u"解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件"
    u"计管期市直德资命山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象"
    u"完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共确传师观清今切院让识候带导争运笑飞风步改"
    u"收根干造言联持组每济车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调"
    u"深商算质团集百需价花党华城石级整府离况亚请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企"
    u"八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历首医局突专费号尽另周较注语仅考落青随选列";

enum CharacterKind : std::uint8_t {
    kCommon = 1,
    kTraditionalOnly = 2,
    kSimplifiedOnly = 4,
    kKana = 8,     // hiragana and katakana, half-width too
    kHangul = 16,  // syllables and jamo
    kLatin = 32,   // accented Latin letters
};

// One byte per BMP code point: common, traditional-only, simplified-only.
struct CharacterTable {
    std::vector<std::uint8_t> kind = std::vector<std::uint8_t>(0x10000, 0);
};

// ICU's step over one UTF-8 character: the code point, or a negative value
// for an ill-formed sequence.
UChar32 NextUtf8(const char* s, int32_t& i, int32_t n) {
    UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"  // inside the macro
    U8_NEXT(s, i, n, c);
#pragma GCC diagnostic pop
    return c;
}

// The code point of a text of exactly one character, or -1.
UChar32 SingleCharacter(const std::string& utf8) {
    int32_t at = 0;
    const UChar32 c = NextUtf8(utf8.data(), at, static_cast<int32_t>(utf8.size()));
    return at == static_cast<int32_t>(utf8.size()) ? c : -1;
}

// Calls visit(key, values, keyAmongValues) for each one-character entry of
// an OpenCC character table; a missing table visits nothing.
template <class Visit>
void ForEachCharacterEntry(const char* file, Visit&& visit) {
    for (const char* dir : {"/usr/share/opencc/", "/usr/local/share/opencc/"}) {
        try {
            auto dict = opencc::SerializableDict::NewFromFile<opencc::MarisaDict>(std::string(dir) + file);
            for (const auto& entry : *dict->GetLexicon()) {
                const UChar32 key = SingleCharacter(entry->Key());
                if (key < 0x80 || key > 0xFFFF) continue;
                std::vector<UChar32> values;
                bool keyAmongValues = false;
                for (const auto& value : entry->Values()) {
                    const UChar32 v = SingleCharacter(value);
                    if (v < 0x80 || v > 0xFFFF) continue;
                    values.push_back(v);
                    keyAmongValues = keyAmongValues || v == key;
                }
                visit(key, values, keyAmongValues);
            }
            return;
        } catch (...) {
            // Not here: try the next place; without the tables the common
            // list holds simplified forms only and no text counts as
            // traditional.
        }
    }
}

const CharacterTable& Characters() {
    static const CharacterTable table = [] {
        CharacterTable t;
        for (const char16_t c : kCommonCharacters) {
            if (c != 0) t.kind[c] |= kCommon;
        }
        // Simplified to traditional: a key that is never its own traditional
        // form is simplified-only, and the traditional forms of a common
        // character are common too.
        ForEachCharacterEntry("STCharacters.ocd2", [&](UChar32 key, const auto& values, bool keyAmongValues) {
            if (!keyAmongValues) t.kind[key] |= kSimplifiedOnly;
            if (t.kind[key] & kCommon) {
                for (const UChar32 v : values) t.kind[v] |= kCommon;
            }
        });
        ForEachCharacterEntry("TSCharacters.ocd2", [&](UChar32 key, const auto&, bool keyAmongValues) {
            if (!keyAmongValues) t.kind[key] |= kTraditionalOnly;
        });
        for (auto& k : t.kind) {
            if ((k & kTraditionalOnly) && (k & kSimplifiedOnly)) k &= kCommon;  // no evidence either way
        }
        auto mark = [&](std::uint32_t from, std::uint32_t to, std::uint8_t bit) {
            for (std::uint32_t c = from; c <= to; ++c) t.kind[c] |= bit;
        };
        mark(0x3041, 0x30FA, kKana);
        mark(0x30FC, 0x30FF, kKana);
        mark(0xFF66, 0xFF9D, kKana);
        mark(0xAC00, 0xD7A3, kHangul);
        mark(0x1100, 0x11FF, kHangul);
        mark(0x3131, 0x318E, kHangul);
        mark(0xC0, 0x24F, kLatin);
        return t;
    }();
    return table;
}

// What one reading of the sample finds.
struct Tally {
    std::size_t nonAscii = 0;  // characters beyond ASCII, U+FFFD not counted
    std::size_t common = 0;
    std::size_t invalid = 0;  // U+FFFD and lone surrogates: bytes the reading cannot decode
    std::size_t traditional = 0;
    std::size_t simplified = 0;
    std::size_t kana = 0;    // hiragana and katakana: Japanese
    std::size_t hangul = 0;  // Korean
    std::size_t latin = 0;   // accented Latin letters

    long Score() const { return static_cast<long>(common) - 2 * static_cast<long>(invalid); }
    // Chinese text: at least a fifth of its characters (after the penalty for
    // undecodable bytes) are common ones. A wrong reading finds a few per cent.
    bool ReadsAsChinese() const { return common > 0 && 5 * Score() >= static_cast<long>(nonAscii); }
    bool AsciiOnly() const { return nonAscii == 0 && invalid == 0; }
    bool Traditional() const { return traditional > simplified; }
    // Japanese has kana among a tenth of its characters at least, Korean
    // hangul among a third; Chinese text quotes a word now and then.
    Script ScriptOf() const {
        if (kana >= 4 && kana * 10 >= nonAscii) return Script::Japanese;
        if (hangul >= 4 && hangul * 3 >= nonAscii) return Script::Korean;
        return Script::Chinese;
    }
};

Tally Count(std::u16string_view text) {
    const auto& kind = Characters().kind;
    Tally t;
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, n, c);
        if (c < 0x80) continue;
        if (c == 0xFFFD || U_IS_SURROGATE(c)) {
            ++t.invalid;
            continue;
        }
        ++t.nonAscii;
        if (c > 0xFFFF) continue;
        const std::uint8_t k = kind[static_cast<std::size_t>(c)];
        if (k & (kKana | kHangul | kLatin)) {
            t.kana += (k & kKana) != 0;
            t.hangul += (k & kHangul) != 0;
            t.latin += (k & kLatin) != 0;
        }
        t.common += k & kCommon;
        t.traditional += (k & kTraditionalOnly) != 0;
        t.simplified += (k & kSimplifiedOnly) != 0;
    }
    return t;
}

void SubstituteReplacementChar(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    static const UChar kReplacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// `bytes` read by an ICU converter, undecodable bytes as U+FFFD; empty when
// the converter is missing.
std::u16string Decode(const char* converter, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, CloseConverter> conv(ucnv_open(converter, &status));
    if (U_FAILURE(status) || !conv || bytes.empty()) return {};
    ucnv_setToUCallBack(conv.get(), &SubstituteReplacementChar, nullptr, nullptr, nullptr, &status);
    std::u16string out(bytes.size() + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()),
                                    static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::u16string DecodeUtf8(std::string_view bytes) {
    std::u16string out(bytes.size() + 1, u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::u16string DecodeUtf16(std::string_view bytes, bool littleEndian) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t k = 0; k < out.size(); ++k) {
        const auto first = static_cast<unsigned char>(bytes[2 * k]);
        const auto second = static_cast<unsigned char>(bytes[2 * k + 1]);
        out[k] = static_cast<char16_t>(littleEndian ? first | (second << 8) : (first << 8) | second);
    }
    return out;
}

// The part the statistics look at: up to kAnalysedBytes, ending after a line
// feed where one is near the end, so that no character is cut.
std::string_view Window(std::string_view sample) {
    if (sample.size() <= kAnalysedBytes) return sample;
    std::string_view window = sample.substr(0, kAnalysedBytes);
    const auto lf = window.rfind('\n');
    if (lf != std::string_view::npos && lf >= kAnalysedBytes / 2) window = window.substr(0, lf + 1);
    return window;
}

// UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF): how
// many multi-byte sequences are well-formed and how many bytes are not; a
// sequence cut by the end of the sample is neither.
struct Utf8Check {
    bool ascii = true;
    std::size_t multibyte = 0;
    std::size_t invalid = 0;
    bool Valid() const { return invalid == 0; }
    // A damaged download: a few ill-formed sequences (at most one byte in a
    // thousand) among many well-formed ones. GBK text with a few Chinese
    // words among ASCII has hardly any well-formed sequence.
    bool Damaged(std::size_t size) const {
        return invalid > 0 && invalid * 1000 <= size && multibyte >= 20 * invalid;
    }
};

// Whether the ill-formed sequence at `start` is only cut by the end of `s`:
// a lead byte and continuation bytes up to the end, fewer than it asks for.
bool CutByTheEnd(std::string_view s, std::size_t start) {
    const std::size_t n = s.size();
    const auto lead = static_cast<unsigned char>(s[start]);
    std::size_t wanted = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        wanted = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        wanted = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        wanted = 4;
    }
    bool cut = wanted > 0 && n - start < wanted;
    for (std::size_t k = start + 1; cut && k < n; ++k) cut = (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    if (cut && n - start >= 2) {  // the second byte rules out overlong forms and surrogates
        const auto second = static_cast<unsigned char>(s[start + 1]);
        if (wanted == 3) cut = U8_IS_VALID_LEAD3_AND_T1(lead, second);
        if (wanted == 4) cut = U8_IS_VALID_LEAD4_AND_T1(lead, second);
    }
    return cut;
}

Utf8Check CheckUtf8(std::string_view s) {
    Utf8Check check;
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        if (static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) < 0x80) {
            ++i;
            continue;
        }
        check.ascii = false;
        const int32_t start = i;
        if (NextUtf8(s.data(), i, n) >= 0) {
            ++check.multibyte;
            continue;
        }
        if (CutByTheEnd(s, static_cast<std::size_t>(start))) break;
        ++check.invalid;
        // Not UTF-8 at all: no need to read on.
        if (check.invalid > 16 && check.invalid * 20 > check.multibyte) break;
    }
    return check;
}

// Well-formed four-byte sequences that stand for a character: U+0080..U+FFFF
// (81 30 81 30 .. 84 31 A4 39) or U+10000..U+10FFFF (90 30 81 30 ..
// E3 32 9A 35).
bool HoldsFourByteCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharLengthAt(text, i);
        if (length == 4) {
            // Position in the order of all four-byte sequences.
            long linear = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const long byte = static_cast<unsigned char>(text[i + k]);
                linear = k % 2 == 0 ? linear * 126 + (byte - 0x81) : linear * 10 + (byte - 0x30);
            }
            constexpr long kBmpEnd = 39419;        // 84 31 A4 39
            constexpr long kSupplement = 189000;  // 90 30 81 30
            if (linear <= kBmpEnd || (linear >= kSupplement && linear < kSupplement + 0x100000)) return true;
        }
        i += length;
    }
    return false;
}

// What the system's character-set detector makes of the first part of a
// sample: its name for the encoding (upper case), or empty.
std::string DetectorSays(std::string_view sample) {
    uchardet_t detector = uchardet_new();
    if (!detector) return {};
    const std::string_view part = sample.substr(0, kDetectorBytes);
    std::string name;
    if (uchardet_handle_data(detector, part.data(), part.size()) == 0) {
        uchardet_data_end(detector);
        if (const char* charset = uchardet_get_charset(detector)) name = charset;
    }
    uchardet_delete(detector);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return name;
}

EncodingGuess Guess(SourceEncoding encoding, const char* name, bool byteOrderMark, const Tally& tally) {
    EncodingGuess g;
    g.encoding = encoding;
    g.name = name;
    g.byteOrderMark = byteOrderMark;
    g.asciiOnly = tally.AsciiOnly();
    g.script = tally.ScriptOf();
    // Only Chinese text is simplified: kanji and hanja are no traditional Chinese.
    g.traditional = g.script == Script::Chinese && (encoding == SourceEncoding::Big5 || tally.Traditional());
    return g;
}

EncodingGuess Utf16Guess(bool littleEndian, bool byteOrderMark, const Tally& tally) {
    return Guess(littleEndian ? SourceEncoding::Utf16Le : SourceEncoding::Utf16Be,
                 littleEndian ? "UTF-16LE" : "UTF-16BE", byteOrderMark, tally);
}

EncodingGuess OtherGuess(const char* charset, Script script, bool byteOrderMark, const Tally& tally) {
    EncodingGuess g = Guess(SourceEncoding::Other, charset, byteOrderMark, tally);
    g.charset = charset;
    if (script != Script::Chinese) g.script = script;
    g.traditional = false;
    return g;
}

// UTF-32 after its byte-order mark: every unit a code point, and some of
// them line ends.
bool ReadsAsUtf32(std::string_view text, bool little, Tally& tally) {
    std::u16string utf16;
    std::size_t units = 0, bad = 0, lineEnds = 0;
    for (std::size_t i = 0; i + 4 <= text.size() && i < kAnalysedBytes; i += 4) {
        const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
        const std::uint32_t c = little ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24
                                       : b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
        ++units;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            ++bad;
            continue;
        }
        lineEnds += c == '\n';
        if (c > 0xFFFF) {
            utf16.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(c));
        }
    }
    tally = Count(utf16);
    return units > 0 && bad * 100 <= units && (lineEnds > 0 || units < 256);
}

// UTF-16 after its byte-order mark: Chinese read so, or the line ends of
// UTF-16 text (0A 00, or 00 0A big end first). UTF-8 or GBK read as UTF-16
// gives neither.
bool ReadsAsUtf16(std::string_view text, bool little, const Tally& tally) {
    // (Not the script: UTF-8 Chinese read as UTF-16 is mostly hangul.)
    if (tally.ReadsAsChinese()) return true;
    const std::string_view lineEnd = little ? std::string_view("\n\0", 2) : std::string_view("\0\n", 2);
    for (std::size_t at = text.find(lineEnd); at != std::string_view::npos; at = text.find(lineEnd, at + 1)) {
        if (at % 2 == 0) return true;
    }
    return text.size() < 512 && tally.invalid == 0;
}

EncodingGuess DetectWithoutMark(std::string_view sample);

// A byte-order mark, when the text after it reads in that encoding; else the
// rest guessed on its own, the mark skipped.
std::optional<EncodingGuess> ByByteOrderMark(std::string_view sample) {
    auto skipped = [&](std::size_t mark) {
        EncodingGuess g = DetectWithoutMark(sample.substr(mark));
        g.skipBytes = mark;
        return g;
    };
    if (sample.starts_with("\xEF\xBB\xBF")) {
        const std::string_view rest = sample.substr(3);
        const Utf8Check utf8 = CheckUtf8(rest);
        if (!utf8.Valid() && !utf8.Damaged(rest.size())) return skipped(3);
        EncodingGuess g = Guess(SourceEncoding::Utf8, "UTF-8 (BOM)", true, Count(DecodeUtf8(Window(rest))));
        g.damaged = utf8.invalid;
        return g;
    }
    for (const bool little : {true, false}) {
        const std::string_view mark32 = little ? std::string_view("\xFF\xFE\0\0", 4) : std::string_view("\0\0\xFE\xFF", 4);
        if (!sample.starts_with(mark32)) continue;
        Tally tally;
        if (ReadsAsUtf32(sample.substr(4), little, tally)) {
            return OtherGuess(little ? "UTF-32LE" : "UTF-32BE", tally.ScriptOf(), true, tally);
        }
    }
    if (sample.starts_with("\xFF\xFE") || sample.starts_with("\xFE\xFF")) {
        const bool little = sample[0] == '\xFF';
        const std::string_view rest = sample.substr(2);
        const Tally tally = Count(DecodeUtf16(Window(rest), little));
        if (!ReadsAsUtf16(Window(rest), little, tally)) return skipped(2);
        return Utf16Guess(little, true, tally);
    }
    return std::nullopt;
}

// The ICU converter for what the system's detector names, with the script
// its text is in; nothing for Chinese encodings and Unicode, which the
// statistics decide.
struct Foreign {
    const char* charset;
    Script script;
};
std::optional<Foreign> ForeignCharset(const std::string& detected) {
    static const struct {
        const char* detected;
        Foreign foreign;
    } kKnown[] = {
        {"SHIFT_JIS", {"Shift_JIS", Script::Japanese}},
        {"EUC-JP", {"EUC-JP", Script::Japanese}},
        {"EUC-KR", {"windows-949", Script::Korean}},
        {"UHC", {"windows-949", Script::Korean}},
        {"CP949", {"windows-949", Script::Korean}},
        {"WINDOWS-1252", {"windows-1252", Script::Western}},
        {"ISO-8859-1", {"windows-1252", Script::Western}},
        {"ISO-8859-15", {"ISO-8859-15", Script::Western}},
        {"WINDOWS-1250", {"windows-1250", Script::Western}},
        {"ISO-8859-2", {"ISO-8859-2", Script::Western}},
        {"WINDOWS-1251", {"windows-1251", Script::Other}},
        {"KOI8-R", {"KOI8-R", Script::Other}},
        {"ISO-8859-5", {"ISO-8859-5", Script::Other}},
        {"WINDOWS-1253", {"windows-1253", Script::Other}},
        {"ISO-8859-7", {"ISO-8859-7", Script::Other}},
        {"WINDOWS-1254", {"windows-1254", Script::Western}},
        {"WINDOWS-1257", {"windows-1257", Script::Western}},
        {"WINDOWS-1258", {"windows-1258", Script::Western}},
    };
    for (const auto& k : kKnown) {
        if (detected == k.detected) return k.foreign;
    }
    return std::nullopt;
}

// Text that reads as no Chinese: what the system's detector names, when a
// reading in it decodes (nearly) every byte and finds the script it names.
// Bytes above 7F that stand next to another such byte, of all bytes above
// 7F: a single-byte encoding has its accented letters one by one among ASCII
// letters, a double-byte one its characters two bytes at a time.
double PairedHighBytes(std::string_view text) {
    std::size_t high = 0, paired = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        ++high;
        const bool before = i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80;
        const bool after = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80;
        paired += before || after;
    }
    return high == 0 ? 0.0 : static_cast<double>(paired) / static_cast<double>(high);
}

std::optional<EncodingGuess> ForeignGuess(std::string_view sample, std::string_view window, const std::string& detected) {
    const auto foreign = ForeignCharset(detected);
    if (!foreign) return std::nullopt;
    // A Western single-byte set for what are two-byte characters (Chinese
    // words among English) would misread them.
    if ((foreign->script == Script::Western || foreign->script == Script::Other) && PairedHighBytes(window) > 0.5) {
        return std::nullopt;
    }
    const Tally tally = Count(Decode(foreign->charset, window));
    if (tally.nonAscii == 0 || tally.invalid * 100 > tally.nonAscii) return std::nullopt;
    if (foreign->script == Script::Japanese && tally.ScriptOf() != Script::Japanese) return std::nullopt;
    if (foreign->script == Script::Korean && tally.ScriptOf() != Script::Korean) return std::nullopt;
    (void)sample;
    return OtherGuess(foreign->charset, foreign->script, false, tally);
}

EncodingGuess DetectWithoutMark(std::string_view sample) {
    const std::string_view window = Window(sample);
    // Readings as GBK (GB18030 reads its four-byte sequences too) and BIG5,
    // made when first needed.
    Tally gbk, big5;
    bool legacyCounted = false;
    auto countLegacy = [&] {
        if (legacyCounted) return;
        gbk = Count(Decode("gb18030", window));
        big5 = Count(Decode("windows-950-2000", window));
        legacyCounted = true;
    };

    // 2. UTF-16 without a byte-order mark. ASCII in UTF-16 has a zero byte at
    // one side, but so has a Chinese character U+xx00 (一 is U+4E00) at the
    // other: with few ASCII characters neither side need be the larger, so
    // the zeros only make UTF-16 worth reading, and the reading decides.
    std::size_t zeros[2] = {0, 0};  // at even, at odd offsets
    for (std::size_t i = 0; i < sample.size(); ++i) zeros[i & 1] += sample[i] == 0;
    const std::size_t allZeros = zeros[0] + zeros[1];
    if (allZeros > 0 && allZeros * 1000 >= sample.size()) {
        const Tally le = Count(DecodeUtf16(window, true));
        const Tally be = Count(DecodeUtf16(window, false));
        const bool leFirst = le.Score() >= be.Score();
        const Tally& best = leFirst ? le : be;
        countLegacy();
        if (best.ReadsAsChinese() && best.Score() > std::max(gbk.Score(), big5.Score())) {
            return Utf16Guess(leFirst, false, best);
        }
        // Mostly ASCII: a zero byte in a quarter of the bytes and nine in ten
        // of them at one side; no text in another encoding has that.
        const std::size_t side = zeros[1] >= zeros[0] ? 1 : 0;
        if (allZeros * 4 >= sample.size() && zeros[side] >= 9 * zeros[1 - side]) {
            const bool little = side == 1;
            return Utf16Guess(little, false, little ? le : be);
        }
    }

    // 3. UTF-8, or plain ASCII; a damaged download is UTF-8 still.
    const Utf8Check utf8 = CheckUtf8(sample);
    if (utf8.Valid() && utf8.ascii) return Guess(SourceEncoding::Gbk, "ASCII", false, Tally{});
    if (utf8.Valid() || utf8.Damaged(sample.size())) {
        const Tally t = Count(DecodeUtf8(window));
        // A few bytes of GBK may happen to be valid UTF-8.
        if (t.nonAscii < 32 && utf8.Valid()) {
            countLegacy();
            if (std::max(gbk.Score(), big5.Score()) > t.Score()) {
                return big5.Score() > gbk.Score() ? Guess(SourceEncoding::Big5, "BIG5", false, big5)
                                                  : Guess(SourceEncoding::Gbk, "GBK", false, gbk);
            }
        }
        EncodingGuess g = Guess(SourceEncoding::Utf8, "UTF-8", false, t);
        g.damaged = utf8.invalid;
        return g;
    }

    // 4. GBK or BIG5; or, where neither reads as Chinese, what the system's
    // detector names.
    countLegacy();
    std::string detected;
    // EUC-JP puts its kana where GBK has them, and where BIG5 has its most
    // common characters: a reading with kana asks the detector too.
    const bool chinese = (gbk.ReadsAsChinese() || big5.ReadsAsChinese()) && gbk.ScriptOf() == Script::Chinese;
    if (!chinese) {
        detected = DetectorSays(sample);
        if (auto foreign = ForeignGuess(sample, window, detected)) return *foreign;
    }
    bool isBig5 = big5.Score() > gbk.Score();
    if (big5.Score() == gbk.Score() || std::max(big5.Score(), gbk.Score()) <= 0) {
        if (detected.empty()) detected = DetectorSays(sample);
        isBig5 = detected.starts_with("BIG5");
    }
    if (isBig5) return Guess(SourceEncoding::Big5, "BIG5", false, big5);
    return Guess(SourceEncoding::Gbk, HoldsFourByteCharacters(window) ? "GB18030" : "GBK", false, gbk);
}

EncodingGuess Detect(std::string_view sample) {
    // 1. A byte-order mark that the text bears out.
    if (auto g = ByByteOrderMark(sample)) return *g;
    return DetectWithoutMark(sample);
}

}  // namespace

EncodingGuess DetectEncoding(std::string_view sample) {
    try {
        if (sample.empty()) return Guess(SourceEncoding::Gbk, "ASCII", false, Tally{});
        return Detect(sample.substr(0, kLookedAtBytes));
    } catch (...) {
        // Out of memory for the readings: the program's own encoding.
        EncodingGuess g;
        g.name = "GBK";
        return g;
    }
}

}  // namespace qx::runtime
