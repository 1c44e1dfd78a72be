#include "text/next_step.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <stdexcept>

#include "runtime/encoding.h"
#include "runtime/gbk_text.h"
#include "runtime/files.h"
#include "text/layout.h"
#include "text/messages.h"
#include "text/nul_characters.h"

namespace qx::text {
namespace {

using runtime::Answer;
using runtime::Buttons;
using runtime::Icon;

struct SpecialBytes {
    std::array<bool, 256> table{};
    SpecialBytes() {
        table['\r'] = table['\n'] = table[0x1A] = table['\\'] = true;
    }
};

}  // namespace

bool HasZeroBytePair(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
        if (!zero) return false;
        p = static_cast<const char*>(zero) + 1;
        if (p < end && *p == 0) return true;
    }
    return false;
}

namespace {

// Where the plain stretch that starts at `i` ends: the first special byte
// that stands alone. A double-byte character is plain as a whole: its second
// byte may be 5C, which is part of the character, not a backslash, and must
// not be doubled.
//
// Bytes that make no character are counted in `undecodable` on the way: a
// lone lead byte, and U+FFFD (84 31 A4 37) that a conversion put in for bytes
// it could not read.
std::size_t PlainEnd(const char* in, std::size_t n, std::size_t i, std::uint64_t& undecodable) {
    static const SpecialBytes special;
    std::size_t j = i;
    while (j < n) {
        const auto c = static_cast<unsigned char>(in[j]);
        if (c < 0x81) {
            if (special.table[c]) break;
            ++j;
            continue;
        }
        // A lead byte: the whole character as runtime::CharLengthAt finds it
        // (written out here, this loop runs over every byte of the book). A
        // lone lead byte is no special byte either.
        if (j + 1 < n) {
            const auto second = static_cast<unsigned char>(in[j + 1]);
            if (second >= 0x40 && second != 0x7F && second != 0xFF) {
                j += 2;
                continue;
            }
            if (second >= 0x30 && second <= 0x39 && j + 3 < n) {
                const auto third = static_cast<unsigned char>(in[j + 2]);
                const auto fourth = static_cast<unsigned char>(in[j + 3]);
                if (third >= 0x81 && third != 0xFF && fourth >= 0x30 && fourth <= 0x39) {
                    if (c == 0x84 && second == 0x31 && third == 0xA4 && fourth == 0x37) ++undecodable;
                    j += 4;
                    continue;
                }
            }
        }
        if (c != 0xFF) ++undecodable;
        ++j;
    }
    return j;
}

struct NormaliseState {
    std::size_t i = 0;            // next byte to read
    std::size_t backslashes = 0;  // the current run, 1A bytes inside it ignored
    TextFacts facts;
};

// Appends to a string.
struct AppendOut {
    std::string& s;
    bool Put(const char* p, std::size_t len, std::size_t) {
        s.append(p, len);
        return true;
    }
    bool Fill(char c, std::size_t len, std::size_t) {
        s.append(len, c);
        return true;
    }
};

// Writes into the input's own buffer, behind the reading position; refuses
// what would overtake it.
struct InPlaceOut {
    char* d;
    std::size_t w = 0;
    bool Put(const char* p, std::size_t len, std::size_t readPos) {
        if (w + len > readPos) return false;
        if (d + w != p) std::memmove(d + w, p, len);
        w += len;
        return true;
    }
    bool Fill(char c, std::size_t len, std::size_t readPos) {
        if (w + len > readPos) return false;
        std::memset(d + w, c, len);
        w += len;
        return true;
    }
};

// The normalisation from `state` on; false when `out` refused a write, with
// `state` at the piece that was not written.
template <class Out>
bool Normalise(std::string_view raw, NormaliseState& state, Out& out) {
    const char* in = raw.data();
    const std::size_t n = raw.size();
    auto flush = [&](std::size_t readPos) {
        if (state.backslashes == 0) return true;
        if (!out.Fill('\\', (state.backslashes + 1) / 2 * 2, readPos)) return false;
        state.backslashes = 0;
        return true;
    };
    while (state.i < n) {
        const std::uint64_t before = state.facts.undecodable;
        const std::size_t j = PlainEnd(in, n, state.i, state.facts.undecodable);
        if (state.facts.undecodable != before && state.facts.firstUndecodableLine == 0)
            state.facts.firstUndecodableLine = state.facts.lines + 1;
        if (j > state.i) {
            if (!flush(state.i) || !out.Put(in + state.i, j - state.i, j)) return false;
            state.i = j;
            continue;
        }
        const char c = in[state.i];
        if (c == '\\') {
            ++state.backslashes;
            ++state.i;
        } else if (c == 0x1A) {
            ++state.i;
        } else {
            // CR LF, a lone CR and a lone LF all become CR LF.
            std::size_t next = state.i + 1;
            if (c == '\r' && next < n && in[next] == '\n') ++next;
            if (!flush(state.i) || !out.Put("\r\n", 2, next)) return false;
            state.i = next;
            ++state.facts.lines;
        }
    }
    return flush(n);
}

// Most books already use CR LF and hold few backslashes; the margin covers
// LF-only files without a reallocation in the common case, and reserving
// (rather than resizing) leaves untouched pages unmapped.
std::size_t OutputReserve(std::size_t inputSize) { return inputSize + inputSize / 8 + 64; }

}  // namespace

std::string NormaliseText(std::string_view raw) {
    std::string out;
    out.reserve(OutputReserve(raw.size()));
    AppendOut sink{out};
    NormaliseState state;
    Normalise(raw, state, sink);
    return out;
}

std::string NormaliseText(std::string&& raw, TextFacts* facts) {
    // A book with CR LF line ends and an even number of backslashes in each
    // run comes out no longer than it went in: it is normalised where it
    // lies, without a second buffer of its size. Where the text grows, the
    // rest goes into a new buffer.
    NormaliseState state;
    InPlaceOut inPlace{raw.data()};
    if (Normalise(raw, state, inPlace)) {
        raw.resize(inPlace.w);
        if (facts) *facts = state.facts;
        return std::move(raw);
    }
    std::string out;
    out.reserve(OutputReserve(raw.size()));
    out.append(raw.data(), inPlace.w);
    AppendOut rest{out};
    Normalise(raw, state, rest);
    std::string().swap(raw);
    if (facts) *facts = state.facts;
    return out;
}

namespace {

// UTF-16 with the big end first: by its byte-order mark, else by where the
// zero bytes of its ASCII characters (line ends at least) stand.
bool IsBigEndian(std::string_view raw) {
    if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF') return true;
    if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') return false;
    std::size_t even = 0, odd = 0;
    const std::size_t n = std::min<std::size_t>(raw.size(), 1 << 16);
    for (std::size_t i = 0; i < n; ++i) {
        if (raw[i] == 0) ++(i % 2 ? odd : even);
    }
    return even > odd;
}

}  // namespace

std::string ConvertInput(std::string raw, const FilePage& page) {
    using runtime::SourceEncoding;
    if (!page.convert) return raw;
    const bool simplify = page.simplify && !page.keepTraditional;
    if (page.fromUnicode) {
        const bool big = IsBigEndian(raw);
        return runtime::ConvertToGbk(std::move(raw), big ? SourceEncoding::Utf16Be : SourceEncoding::Utf16Le,
                                     simplify);
    }
    if (page.fromBig5) {
        if (page.keepTraditional) return runtime::ConvertToGbk(std::move(raw), SourceEncoding::Big5, false);
        return runtime::ConvertChinese(std::move(raw), runtime::ChineseConversion::Big5ToSimplifiedGbk);
    }
    if (page.fromTraditionalGbk) {
        if (page.keepTraditional) return raw;
        return runtime::ConvertChinese(std::move(raw), runtime::ChineseConversion::TraditionalGbkToSimplifiedGbk);
    }
    if (page.fromUtf8) return runtime::ConvertToGbk(std::move(raw), SourceEncoding::Utf8, simplify);
    if (!page.fromCharset.empty()) return runtime::ConvertCharsetToGbk(std::move(raw), page.fromCharset);
    return raw;
}

void ApplyEncodingGuess(const runtime::EncodingGuess& guess, FilePage& page) {
    using runtime::SourceEncoding;
    page.convert = page.fromUnicode = page.fromBig5 = page.fromTraditionalGbk = page.fromUtf8 = false;
    page.simplify = false;
    page.fromCharset.clear();
    page.skipBytes = guess.skipBytes;
    switch (guess.encoding) {
        case SourceEncoding::Other:
            page.convert = true;
            page.fromCharset = guess.charset;
            break;
        case SourceEncoding::Utf8:
            page.convert = page.fromUtf8 = true;
            page.simplify = guess.traditional;
            break;
        case SourceEncoding::Utf16Le:
        case SourceEncoding::Utf16Be:
            page.convert = page.fromUnicode = true;
            page.simplify = guess.traditional;
            break;
        case SourceEncoding::Big5:
            page.convert = page.fromBig5 = true;
            page.simplify = true;
            break;
        case SourceEncoding::Gbk:
            if (guess.traditional) {
                page.convert = page.fromTraditionalGbk = true;
                page.simplify = true;
            }
            break;
    }
}

std::string EncodingOfChoice(const FilePage& page, std::string_view raw) {
    if (!page.convert) return "GBK";
    if (page.fromUnicode) return IsBigEndian(raw) ? "UTF-16BE" : "UTF-16LE";
    if (page.fromBig5) return "BIG5";
    if (page.fromTraditionalGbk) return "GBK";
    if (page.fromUtf8) return "UTF-8";
    if (!page.fromCharset.empty()) return page.fromCharset;
    return "GBK";
}

namespace {

std::string CaptionOf(const FilePage& page) {
    if (!page.convert) return {};
    if (page.fromUnicode) return std::string(msg::kCaptionUnicode);
    if (page.fromBig5) return std::string(msg::kCaptionBig5);
    if (page.fromTraditionalGbk) return std::string(msg::kCaptionTraditionalGbk);
    if (page.fromUtf8) return std::string(msg::kCaptionUtf8);
    if (!page.fromCharset.empty()) return page.fromCharset + " -> GBK";
    return {};
}

std::string_view ScriptName(runtime::Script script) {
    switch (script) {
        case runtime::Script::Japanese: return msg::kJapanese;
        case runtime::Script::Korean: return msg::kKorean;
        case runtime::Script::Western: return msg::kWestern;
        case runtime::Script::Other: return msg::kOtherScript;
        case runtime::Script::Chinese: break;
    }
    return {};
}

// What the status bar says a file is: its encoding, and its script where it
// is not Chinese.
std::string ShownEncoding(const runtime::EncodingGuess& guess) {
    const std::string_view script = ScriptName(guess.script);
    return script.empty() ? guess.name : guess.name + "（" + std::string(script) + "）";
}

// The conversion of `page` reads the text by the set detection named (no
// radio is ticked).
bool ReadsByCharset(const FilePage& page) {
    return page.convert && !page.fromUnicode && !page.fromBig5 && !page.fromTraditionalGbk && !page.fromUtf8 &&
           !page.fromCharset.empty();
}

// The bytes a conversion of `page` reads a character from: 2 for UTF-16, 4
// for UTF-32, else 1 (NUL characters are units of zeros this long).
std::size_t UnitOf(const FilePage& page) {
    if (page.convert && page.fromUnicode) return 2;
    if (ReadsByCharset(page) && page.fromCharset.starts_with("UTF-32")) return 4;
    return 1;
}

// The first part of a text, ended at a line end.
std::string_view SampleOf(std::string_view text) {
    if (text.size() <= kSampleBytes) return text;
    const auto lf = text.rfind('\n', kSampleBytes);
    return text.substr(0, lf == std::string_view::npos ? kSampleBytes : lf + 1);
}

}  // namespace

LayoutMode ChooseMode(std::string_view workingText, const headings::RuleSet& rules, headings::SequenceVerdict* verdict) {
    const headings::Matcher matcher(rules);
    const auto found = headings::JudgeSequence(headings::FindHeadings(SampleOf(workingText), matcher));
    if (verdict) *verdict = found;
    return found.consistent ? LayoutMode::Headings : LayoutMode::SeparateLines;
}

namespace {

// How much of a book's beginning its title and author are looked for in.
constexpr std::size_t kHeadBytes = 64 << 10;

// The first bytes of a book read as the working text holds them (GBK), for
// the proposals; a sample that cannot be converted gives nothing.
std::string WorkingHead(std::string sample, const FilePage& proposed) {
    FilePage plain = proposed;
    plain.keepTraditional = true;  // no simplification: the rules know both scripts
    try {
        sample.erase(0, std::min(plain.skipBytes, sample.size()));
        DropNulCharacters(sample, UnitOf(plain));
        return ConvertInput(std::move(sample), plain);
    } catch (const std::exception&) {
        return {};  // no tables: nothing to read; the Next step tells the reason
    }
}

BookProposal NamesFor(const std::string& path, std::string_view workingHead, bool nameless = false) {
    return ProposeTitleAndAuthor(nameless ? Text() : runtime::Utf8ToGbk(StemOf(path)), workingHead.substr(0, kHeadBytes));
}

// Where a field came from, said after its name; nothing for the program's
// own file-name rules. A title that nothing gave is the file's stem.
std::string_view SourceName(InfoSource source, bool author) {
    switch (source) {
        case InfoSource::RealName: return msg::kFromFileName;
        case InfoSource::TextHead: return msg::kFromText;
        case InfoSource::Fallback: return author ? msg::kUnknownAuthor : msg::kFromFileName;
        case InfoSource::FileName:
        case InfoSource::None: break;
    }
    return {};
}

}  // namespace

BookProposal ProposeBookNames(const std::string& path, bool nameless) {
    auto sample = runtime::ReadFilePrefix(path, kHeadBytes);
    if (!sample) return NamesFor(path, {}, nameless);
    FilePage page;
    ApplyEncodingGuess(runtime::DetectEncoding(*sample), page);
    return NamesFor(path, WorkingHead(std::move(*sample), page), nameless);
}

Text NamesStatus(const BookProposal& names) {
    const std::string_view title = SourceName(names.titleFrom, false), author = SourceName(names.authorFrom, true);
    if (title.empty() && author.empty()) return {};
    if (title == author) return msg::NamesFrom(msg::kTitleAndAuthor, title);
    Text text;
    if (!title.empty()) text = msg::NamesFrom(msg::kTitle, title);
    if (!author.empty()) text += (text.empty() ? "" : "，") + msg::NamesFrom(msg::kAuthor, author);
    return text;
}

std::string TrialText(const FilePage& page) {
    std::error_code ec;
    if (page.inputPath.empty() || std::filesystem::file_size(page.inputPath, ec) > kLargestBook || ec) return {};
    auto raw = runtime::ReadWholeFile(page.inputPath);
    if (!raw || LooksBinary(std::string_view(*raw).substr(0, 1 << 16))) return {};
    return NormaliseText(WorkingHead(std::move(*raw), page));
}

std::optional<InputProposal> ProposeInput(const std::string& path, const headings::RuleSet& rules) {
    auto sample = runtime::ReadFilePrefix(path, kSampleBytes);
    if (!sample) return std::nullopt;
    std::error_code sizeError;
    const bool wholeBook = sample->size() < kSampleBytes || std::filesystem::file_size(path, sizeError) == sample->size();
    InputProposal p;
    if (LooksBinary(std::string_view(*sample).substr(0, 1 << 16))) {
        p.notText = true;
        p.status = std::string(msg::kNotText) + runtime::Utf8ToGbk(path);
        return p;
    }
    p.guess = runtime::DetectEncoding(*sample);
    ApplyEncodingGuess(p.guess, p.page);
    // The headings, title and author are looked for in the sample read as
    // the book will be, without the simplification (the rules know both scripts).
    std::string working = WorkingHead(std::move(*sample), p.page);
    p.names = NamesFor(path, working);
    p.page.mode = ChooseMode(NormaliseText(std::move(working)), rules, &p.verdict);
    p.status = msg::EncodingStatus(ShownEncoding(p.guess), p.guess.traditional, CaptionOf(p.page),
                                   p.page.simplify && (p.page.fromUtf8 || p.page.fromUnicode)) +
               "；" +
               msg::ModeStatus(p.page.mode == LayoutMode::Headings,
                               wholeBook ? std::optional<int>(p.verdict.chapters) : std::nullopt) +
               "。";
    if (const Text names = NamesStatus(p.names); !names.empty()) p.status += names + "。";
    p.status += std::string(msg::kPressNext);
    return p;
}

namespace {

// Nothing but line ends and blanks (half-width, ideographic, tabs).
bool IsBlankText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\f') {
            ++i;
        } else if (c == '\xA1' && i + 1 < text.size() && text[i + 1] == '\xA1') {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool LooksBinary(std::string_view sample) {
    if (sample.empty()) return false;
    static constexpr std::string_view kSignatures[] = {
        "\x89PNG", "\xFF\xD8\xFF", "GIF8", "PK\x03\x04", "%PDF", "\x7F" "ELF", "Rar!", "7z\xBC\xAF",
        "\x1F\x8B", "BM", "RIFF", "OggS", "ID3", "\xD0\xCF\x11\xE0", "MZ"};
    for (const auto sig : kSignatures) {
        // Two-letter signatures alone would refuse texts that begin "BM" or
        // "MZ": those count only beside control bytes, below.
        if (sig.size() > 2 && sample.starts_with(sig)) return true;
    }
    const auto guess = runtime::DetectEncoding(sample);
    if (guess.encoding == runtime::SourceEncoding::Utf16Le || guess.encoding == runtime::SourceEncoding::Utf16Be ||
        guess.charset.starts_with("UTF-32")) {
        return false;
    }
    // Control characters among the bytes that are not zero: text holds
    // hardly any, pictures, archives and programs hold them everywhere. The
    // zeros themselves say nothing: an interrupted download leaves blocks of
    // them in a text, and they are dropped when it is read.
    std::size_t control = 0, zeros = 0;
    for (const char ch : sample) {
        const auto c = static_cast<unsigned char>(ch);
        zeros += c == 0;
        if (c != 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A && c != 0x1B) {
            ++control;
        }
    }
    // A stray byte or two is no reason to refuse.
    return control > 8 && control * 100 > sample.size() - zeros;
}

NextStepResult RunNextStep(FilePage& page, Book& book, runtime::Ui& ui, bool automaticLayout) {
    if (page.inputPath.empty()) {
        ui.Message(msg::kChooseInputFirst, Icon::Exclamation);
        return NextStepResult::Stopped;
    }
    if (page.title.empty() || page.author.empty()) {
        ui.Message(msg::kTitleOrAuthorMissing, Icon::Exclamation);
        return NextStepResult::Stopped;
    }

    // What makes no book is told, instead of being loaded as an empty one.
    const std::string shownPath = runtime::Utf8ToGbk(page.inputPath);
    std::error_code ec;
    if (std::filesystem::is_directory(page.inputPath, ec)) {
        ui.Message(std::string(msg::kInputIsFolder) + shownPath, Icon::Error);
        return NextStepResult::Stopped;
    }
    const auto size = std::filesystem::file_size(page.inputPath, ec);
    if (!ec && size > kLargestBook) {
        ui.Message(msg::TooLarge(size, kLargestBook) + shownPath, Icon::Error);
        return NextStepResult::Stopped;
    }
    ui.Progress(msg::kReadingStage, 0, 4);
    errno = 0;
    auto raw = runtime::ReadWholeFile(page.inputPath);
    if (!raw) {
        const std::string reason = errno ? std::string("（") + runtime::Utf8ToGbk(std::strerror(errno)) + "）" : "";
        ui.Message(std::string(msg::kCannotReadInput) + shownPath + reason, Icon::Error);
        return NextStepResult::Stopped;
    }
    if (LooksBinary(std::string_view(*raw).substr(0, 1 << 16))) {
        ui.Message(std::string(msg::kNotText) + shownPath, Icon::Error);
        return NextStepResult::Stopped;
    }
    return RunNextStepOnBytes(std::move(*raw), page, book, ui, automaticLayout);
}

NextStepResult RunNextStepOnBytes(std::string bytes, FilePage& page, Book& book, runtime::Ui& ui,
                                  bool automaticLayout) {
    std::optional<std::string> raw(std::move(bytes));
    std::string encoding;  // what the file is read as, for reports
    std::vector<Text> notes;
    auto note = [&](std::string text) {
        ui.Status(text);
        notes.push_back(std::move(text));
    };
    // What the first part of the file reads as, found once when needed.
    std::optional<runtime::EncodingGuess> guess;
    auto guessed = [&]() -> const runtime::EncodingGuess& {
        if (!guess) guess = runtime::DetectEncoding(std::string_view(*raw).substr(0, kSampleBytes));
        return *guess;
    };
    if (page.detectEncoding) {
        const bool asked = page.simplify;
        ApplyEncodingGuess(guessed(), page);
        // Simplification never runs on Japanese or Korean text.
        if (asked && (page.fromUtf8 || page.fromUnicode) && guessed().script == runtime::Script::Chinese) {
            page.simplify = true;
        }
        if (page.keepTraditional) {
            page.simplify = false;
            if (page.fromTraditionalGbk) page.convert = page.fromTraditionalGbk = false;
        }
        encoding = guessed().name;
        ui.Status(msg::EncodingStatus(ShownEncoding(guessed()), guessed().traditional, CaptionOf(page),
                                      page.simplify && (page.fromUtf8 || page.fromUnicode)) +
                  (page.keepTraditional && guessed().traditional ? std::string(msg::kKeepingTraditional)
                                                                 : std::string()));
    } else if (page.convert && page.simplify && (page.fromUtf8 || page.fromUnicode) &&
               guessed().script != runtime::Script::Chinese) {
        page.simplify = false;
    }
    if (page.convert && !page.fromBig5 && !page.fromTraditionalGbk && !page.simplify) {
        const auto script = ScriptName(guessed().script);
        if (!script.empty() && (page.fromUtf8 || page.fromUnicode || ReadsByCharset(page))) {
            note(msg::ForeignScript(script));
        }
    }

    // Two zero bytes in a row ask whether the text is UTF-16 only where it
    // reads so; a block of zeros in another text is dropped below instead.
    if (!page.convert && HasZeroBytePair(*raw)) {
        const auto read = guessed().encoding;
        if (read == runtime::SourceEncoding::Utf16Le || read == runtime::SourceEncoding::Utf16Be) {
            switch (ui.Ask(msg::kLooksLikeUnicode, Buttons::YesNoCancel, Icon::Exclamation, msg::kAttention)) {
                case Answer::Yes:
                    page.convert = true;
                    page.fromUnicode = true;
                    page.fromBig5 = page.fromTraditionalGbk = page.fromUtf8 = false;
                    encoding.clear();
                    break;
                case Answer::No:
                    break;
                default:
                    return NextStepResult::Stopped;
            }
        }
    }
    if (encoding.empty()) encoding = EncodingOfChoice(page, *raw);

    // A byte-order mark the text does not bear out, and NUL characters: no
    // part of the book.
    if (page.skipBytes > 0 && page.skipBytes <= raw->size()) {
        raw->erase(0, page.skipBytes);
        note(std::string(msg::kByteOrderMarkIgnored));
    }
    if (const NulReport nuls = DropNulCharacters(*raw, UnitOf(page)); nuls.count > 0) {
        note(msg::NulsDropped(nuls.count, nuls.places, nuls.firstLine));
    }

    if (ui.CancelRequested()) return NextStepResult::Cancelled;
    ui.Progress(msg::kConvertingStage, 1, 4);
    std::string converted;
    try {
        converted = ConvertInput(std::move(*raw), page);
    } catch (const std::exception& e) {
        if (ReadsByCharset(page)) {
            ui.Message(msg::UnreadableCharset(page.fromCharset) + runtime::Utf8ToGbk(page.inputPath), Icon::Error);
        } else {
            ui.Message(std::string(msg::kConversionFailed) + e.what(), Icon::Error);
        }
        return NextStepResult::Stopped;
    }
    raw.reset();

    if (ui.CancelRequested()) return NextStepResult::Cancelled;
    ui.Progress(msg::kNormalisingStage, 2, 4);
    TextFacts facts;
    std::string normalised = NormaliseText(std::move(converted), &facts);
    if (ui.CancelRequested()) return NextStepResult::Cancelled;
    if (IsBlankText(normalised)) {
        ui.Message(std::string(msg::kEmptyBook) + runtime::Utf8ToGbk(page.inputPath), Icon::Error);
        return NextStepResult::Stopped;
    }
    if (facts.undecodable > 0) note(msg::Undecodable(facts.undecodable, facts.firstUndecodableLine));
    ui.Progress(msg::kLoadingStage, 3, 4);
    book.workingText.Adopt(std::move(normalised));
    book.encoding = encoding;
    book.notes = std::move(notes);
    if (!book.workingText.SeekStart()) return NextStepResult::Stopped;

    const auto rules = page.rules ? page.rules : std::make_shared<const headings::RuleSet>(headings::RuleSet::BuiltIn());
    if (page.chooseMode) {
        headings::SequenceVerdict verdict;
        page.mode = ChooseMode(book.workingText.Bytes(), *rules, &verdict);
        const bool wholeBook = book.workingText.Bytes().size() <= kSampleBytes;
        ui.Status(msg::ModeStatus(page.mode == LayoutMode::Headings,
                                  wholeBook ? std::optional<int>(verdict.chapters) : std::nullopt));
    }

    LoadChapters(book, page.mode, ui, rules.get());
    // Separate-lines mode finds nothing in a text without its blank-line
    // layout (one long line, say); left to choose, the step then reads it by
    // its headings, which keeps all of it.
    if (page.chooseMode && page.mode == LayoutMode::SeparateLines && book.index.ChapterCount() == 0) {
        page.mode = LayoutMode::Headings;
        ui.Status(msg::ModeStatus(true, std::nullopt));
        LoadChapters(book, page.mode, ui, rules.get());
    }
    if (page.mode == LayoutMode::OneLine) {
        AnalyzeChapters(book, page.mode, ui);
        if (automaticLayout) AutomaticLayout(book.index, page.mode, ui);
    } else if (page.mode == LayoutMode::SeparateLines) {
        ui.Status(msg::kNoLayoutNeeded);
    }
    ui.Progress(msg::kLoadingStage, 4, 4);
    return NextStepResult::Loaded;
}

}  // namespace qx::text
