#include "headings/shape.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "headings/chinese_number.h"
#include "headings/matcher.h"
#include "runtime/encoding.h"
#include "runtime/gbk_text.h"

namespace qx::headings {
namespace {

// A line longer than this (in characters) is no heading of a shape.
constexpr std::size_t kLongestLine = 60;
// The title after the number, at most.
constexpr std::size_t kLongestTitle = 40;
// Digits of an Arabic number, characters of a Chinese one.
constexpr std::size_t kLongestArabic = 5;
constexpr std::size_t kLongestChinese = 8;

// What a GBK character is to a shape. The line is walked on its GBK bytes:
// a shape is looked for on every line that begins with a numeral, and
// decoding them all would cost more than the rest of the loading.
enum class Cls : std::uint8_t {
    None,
    CnDigit,   // 一 … 九, 〇, 零, 两, and the financial forms
    CnUnit,    // 十 百 千 万 廿 卅 …
    Wide,      // ０ … ９
    Di,        // 第
    Unit,      // 章 回 节 话 幕 卷 部 集 篇 季 册
    Open,      // 【 〖 ［ （ 「 『 〔
    Close,     // the closing partners
    Gap,       // the ideographic space
    SepDun,    // 、
    SepDot,    // ．
    SepMid,    // · ‧ • ・
    SepColon,  // ：
    SepBar,    // ｜
    SepDash,   // — － ～
    Sentence,  // ，。！？；“”…
};

struct Table {
    std::array<Cls, 65536> cls{};
    std::array<std::uint16_t, 65536> partner{};  // closing bracket of an opening one
    std::uint16_t fen = 0;                       // 分, after 部
    std::uint16_t bu = 0;                        // 部

    static std::uint16_t Code(const char* utf8) {
        const std::string g = runtime::Utf8ToGbk(utf8);
        return g.size() == 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(g[0]) << 8 |
                                                          static_cast<unsigned char>(g[1]))
                             : 0;
    }
    void Set(std::initializer_list<const char*> chars, Cls c) {
        for (const char* ch : chars) {
            if (const auto code = Code(ch))
                cls[code] = c;
        }
    }
    static const Table& Get() {
        static const Table table = [] {
            Table t;
            t.Set({"一", "二", "三", "四", "五", "六", "七", "八", "九", "〇", "零", "○", "两", "兩", "壹", "贰", "貳",
                   "叁", "參", "肆", "伍", "陆", "陸", "柒", "捌", "玖"},
                  Cls::CnDigit);
            t.Set({"十", "百", "千", "万", "萬", "廿", "卅", "拾", "佰", "仟"}, Cls::CnUnit);
            t.Set({"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"}, Cls::Wide);
            t.Set({"第"}, Cls::Di);
            t.Set({"章", "回", "节", "節", "话", "話", "幕", "卷", "部", "集", "篇", "季", "册", "冊"}, Cls::Unit);
            t.Set({"　"}, Cls::Gap);
            t.Set({"、"}, Cls::SepDun);
            t.Set({"．"}, Cls::SepDot);
            t.Set({"·", "‧", "•", "・"}, Cls::SepMid);
            t.Set({"："}, Cls::SepColon);
            t.Set({"｜"}, Cls::SepBar);
            t.Set({"—", "－", "～"}, Cls::SepDash);
            t.Set({"，", "。", "！", "？", "；", "“", "”", "…"}, Cls::Sentence);
            const char* const pairs[][2] = {{"【", "】"}, {"〖", "〗"}, {"［", "］"}, {"（", "）"},
                                            {"「", "」"}, {"『", "』"}, {"〔", "〕"}};
            for (const auto& p : pairs) {
                const auto open = Code(p[0]), close = Code(p[1]);
                t.cls[open] = Cls::Open;
                t.cls[close] = Cls::Close;
                t.partner[open] = close;
            }
            t.fen = Code("分");
            t.bu = Code("部");
            return t;
        }();
        return table;
    }
};

// One character of the line: its code (the byte for ASCII) and class.
struct Char {
    std::uint16_t code = 0;
    std::size_t size = 0;
    Cls cls = Cls::None;
    bool Ascii(char c) const { return size == 1 && code == static_cast<unsigned char>(c); }
    bool AsciiDigit() const { return size == 1 && code >= '0' && code <= '9'; }
};

Char At(std::string_view line, std::size_t at) {
    Char c;
    if (at >= line.size())
        return c;
    c.size = runtime::CharLengthAt(line, at);
    if (c.size == 1) {
        c.code = static_cast<unsigned char>(line[at]);
        switch (line[at]) {
            case ' ':
            case '\t':
                c.cls = Cls::Gap;
                break;
            case '.':
                c.cls = Cls::SepDot;
                break;
            case ':':
                c.cls = Cls::SepColon;
                break;
            case '|':
                c.cls = Cls::SepBar;
                break;
            case '-':
            case '_':
            case '~':
                c.cls = Cls::SepDash;
                break;
            case '[':
            case '(':
                c.cls = Cls::Open;
                break;
            case ']':
            case ')':
                c.cls = Cls::Close;
                break;
            case ',':
            case '!':
            case '?':
            case ';':
                c.cls = Cls::Sentence;
                break;
            default:
                break;
        }
    } else if (c.size == 2) {
        c.code = static_cast<std::uint16_t>(static_cast<unsigned char>(line[at]) << 8 |
                                            static_cast<unsigned char>(line[at + 1]));
        c.cls = Table::Get().cls[c.code];
    }
    return c;
}

bool IsOpeningQuote(const Char& c) {
    static const std::uint16_t kQuote = Table::Code("“");
    return c.size == 2 && c.code == kQuote;
}

bool IsSeparator(Cls c) {
    return c == Cls::Gap || c == Cls::SepDun || c == Cls::SepDot || c == Cls::SepMid || c == Cls::SepColon ||
           c == Cls::SepBar || c == Cls::SepDash;
}

// The class of a separator run: a character of the key (0: none).
struct SeparatorClass {
    char key = 0;
};
SeparatorClass ClassOf(Cls first, bool anyGap) {
    switch (first) {
        case Cls::SepDun:
            return {'d'};
        case Cls::SepDot:
            return {'.'};
        case Cls::SepMid:
            return {'m'};
        case Cls::SepColon:
            return {':'};
        case Cls::SepBar:
            return {'|'};
        case Cls::SepDash:
            return {'-'};
        default:
            return anyGap ? SeparatorClass{' '} : SeparatorClass{};
    }
}

// The value of a number of the given form ('1' Arabic, 'w' full-width, 'c'
// Chinese); Arabic digits are read without decoding.
std::optional<int> NumberOf(std::string_view gbk, char form) {
    if (form == '1') {
        int value = 0;
        const auto [end, error] = std::from_chars(gbk.data(), gbk.data() + gbk.size(), value);
        if (error != std::errc() || end != gbk.data() + gbk.size())
            return std::nullopt;
        return value;
    }
    return ParseNumber(runtime::GbkToUtf8(gbk));
}

// The shape from `at` on; `site` allows a site's running number before an
// inner heading of the same number ("12|【12】二更").
std::optional<LineShape> ParseAt(std::string_view line, std::size_t at, bool site) {
    const Table& table = Table::Get();
    LineShape s;
    s.headingBegin = at;
    std::size_t i = at;
    Char c = At(line, i);

    // An opening bracket, 第.
    std::uint16_t close = 0;
    std::string open;
    if (c.cls == Cls::Open) {
        close = c.size == 1 ? static_cast<std::uint16_t>(c.code == '[' ? ']' : ')') : table.partner[c.code];
        open = std::string(line.substr(i, c.size));
        i += c.size;
        while ((c = At(line, i)).cls == Cls::Gap)
            i += c.size;
    }
    if (c.cls == Cls::Di) {
        s.di = true;
        i += c.size;
        while ((c = At(line, i)).cls == Cls::Gap)
            i += c.size;
    }

    // The number.
    const std::size_t numberBegin = i;
    char form = 0;  // '1' Arabic, 'w' full-width, 'c' Chinese
    bool garbled = false;
    std::size_t count = 0;
    if (c.AsciiDigit()) {
        form = '1';
        while ((c = At(line, i)).AsciiDigit() && count <= kLongestArabic) {
            i += 1;
            ++count;
        }
        if (count > kLongestArabic)
            return std::nullopt;
    } else if (c.cls == Cls::Wide) {
        form = 'w';
        while ((c = At(line, i)).cls == Cls::Wide && count <= kLongestArabic) {
            i += c.size;
            ++count;
        }
        if (count > kLongestArabic)
            return std::nullopt;
    } else if (c.cls == Cls::CnDigit || c.cls == Cls::CnUnit) {
        form = 'c';
        while (count <= kLongestChinese) {
            c = At(line, i);
            if (c.cls == Cls::CnDigit || c.cls == Cls::CnUnit) {
                i += c.size;
                ++count;
                continue;
            }
            // 第两百而十二章: one stray character between numerals, then a unit.
            if (s.di && !garbled && c.size == 2 && c.cls == Cls::None) {
                const Char after = At(line, i + c.size);
                if (after.cls == Cls::CnDigit || after.cls == Cls::CnUnit) {
                    garbled = true;
                    i += c.size;
                    ++count;
                    continue;
                }
            }
            break;
        }
        if (count > kLongestChinese)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const std::size_t numberEnd = i;
    // Decoded only for the few lines that keep a heading's shape to the end.
    const std::string_view numberGbk = line.substr(numberBegin, numberEnd - numberBegin);

    // What follows the number after 第.
    c = At(line, i);
    if (s.di) {
        if (c.code == table.bu && At(line, i + c.size).code == table.fen) {
            s.unit = std::string(line.substr(i, 4));
            s.knownUnit = true;
            i += 4;
        } else if (c.cls == Cls::Unit) {
            s.unit = std::string(line.substr(i, c.size));
            s.knownUnit = true;
            i += c.size;
        } else if (c.size == 2 && c.cls == Cls::None && !garbled) {
            // 第1009张: a character that only a typo makes the unit, when
            // the heading's separator or the line's end follows it.
            const Char after = At(line, i + 2);
            if (after.size == 0 || IsSeparator(after.cls)) {
                s.unit = std::string(line.substr(i, 2));
                i += 2;
            }
        }
        if (garbled && !s.knownUnit)
            return std::nullopt;
    }
    c = At(line, i);
    if (close) {
        while (c.cls == Cls::Gap) {
            i += c.size;
            c = At(line, i);
        }
        if (c.code != close)
            return std::nullopt;
        i += c.size;
        c = At(line, i);
    }

    const std::size_t coreEnd = i;
    // The separator.
    bool anyGap = false;
    Cls firstMark = Cls::None;
    while (IsSeparator(c.cls)) {
        if (c.cls == Cls::Gap) {
            anyGap = true;
        } else if (firstMark == Cls::None) {
            firstMark = c.cls;
        }
        i += c.size;
        c = At(line, i);
    }
    const SeparatorClass sep = ClassOf(firstMark, anyGap);
    s.titleBegin = i;
    const bool bare = !s.di && open.empty();
    const bool end = i >= line.size();

    // A site's number before the heading it numbers.
    if (site && bare && form == '1' && sep.key != 0 && sep.key != ' ' && !end) {
        if (auto inner = ParseAt(line, i, false)) {
            if (inner->number && inner->number == NumberOf(numberGbk, form))
                return inner;
        }
    }
    if (bare || (s.di && s.unit.empty())) {
        // 1. 标题, 一 标题, 第1 标题: something must part number and title.
        if (sep.key == 0 && !end)
            return std::nullopt;
        // 1.5, 10:30: a number, not a heading.
        if ((sep.key == '.' || sep.key == ':') && c.AsciiDigit())
            return std::nullopt;
        if (form == 'c' && (sep.key == '|' || sep.key == '-'))
            return std::nullopt;
    }
    // 1，2，3 or 一。: a number in a sentence. A title may open with a quote.
    if (c.cls == Cls::Sentence && !IsOpeningQuote(c))
        return std::nullopt;

    // Short enough for a heading; trailing blanks are not part of it.
    std::size_t titleChars = 0;
    std::size_t lastEnd = i;
    for (std::size_t k = i; k < line.size();) {
        const Char t = At(line, k);
        if (++titleChars > kLongestTitle)
            return std::nullopt;
        k += t.size;
        if (t.cls != Cls::Gap)
            lastEnd = k;
    }
    // Without a title the heading ends where the number, unit or bracket do.
    s.headingEnd = lastEnd > i ? lastEnd : coreEnd;
    if (lastEnd <= i)
        s.titleBegin = s.headingEnd;

    if (!garbled) {
        s.number = NumberOf(numberGbk, form);
        if (!s.number)
            return std::nullopt;
    }
    // The key and how the shape shows.
    // The key is made of the line's own GBK bytes and a letter for the
    // number's form: it is compared, never shown.
    const char* const formKey = form == '1' ? "1" : form == 'w' ? "W" : "C";
    std::string closeText;
    if (close)
        closeText = close < 0x80 ? std::string(1, static_cast<char>(close))
                                 : std::string{static_cast<char>(close >> 8), static_cast<char>(close & 0xFF)};
    s.base = open + (s.di ? "D" : "") + formKey + s.unit + closeText;
    s.key = s.base + (sep.key ? std::string(1, sep.key) : std::string());
    return s;
}

bool BeginsAsShape(std::string_view line, std::size_t indent) {
    const Char c = At(line, indent);
    return c.AsciiDigit() || c.cls == Cls::Wide || c.cls == Cls::CnDigit || c.cls == Cls::CnUnit ||
           c.cls == Cls::Di || c.cls == Cls::Open;
}

}  // namespace

bool MayHaveShape(std::string_view line) {
    const std::size_t indent = IndentOf(line);
    if (indent >= line.size())
        return false;
    return BeginsAsShape(line, indent) || FindDi(line, indent, kPrefixChars) != std::string_view::npos;
}

bool MayHaveShapeWithoutDi(std::string_view line) {
    const std::size_t indent = IndentOf(line);
    return indent < line.size() && BeginsAsShape(line, indent);
}

namespace {

// A heading of the same shape as `first` with another number, after a gap
// in its title.
bool SecondShapeAfter(std::string_view line, const LineShape& first) {
    if (!first.number)
        return false;
    bool gap = false;
    for (std::size_t at = first.titleBegin; at < line.size();) {
        const Char c = At(line, at);
        if (c.cls == Cls::Gap) {
            gap = true;
        } else {
            if (gap) {
                // A bare number needs its separator and a title too: "泼野第二 2" is one title.
                const auto second = ParseAt(line, at, false);
                if (second && second->number && *second->number != *first.number && second->base == first.base &&
                    ((first.di && first.knownUnit) ||
                     (second->key == first.key && second->titleBegin < second->headingEnd)))
                    return true;
            }
            gap = false;
        }
        at += c.size;
    }
    return false;
}

}  // namespace

bool HasSecondShape(std::string_view line) {
    const std::size_t indent = IndentOf(line);
    if (indent >= line.size())
        return false;
    // Most headings have no gap followed by what may begin a shape: they
    // are not parsed at all.
    bool gap = false, maybe = false;
    for (std::size_t at = indent; at < line.size() && !maybe;) {
        const Char c = At(line, at);
        if (c.cls == Cls::Gap) {
            gap = true;
        } else {
            maybe = gap && BeginsAsShape(line, at);
            gap = false;
        }
        at += c.size;
    }
    if (!maybe)
        return false;
    const auto first = ParseAt(line, indent, false);
    return first && SecondShapeAfter(line, *first);
}

std::optional<LineShape> ShapeOf(std::string_view line) {
    const std::size_t indent = IndentOf(line);
    if (indent >= line.size())
        return std::nullopt;
    std::size_t chars = 0;
    for (std::size_t k = indent; k < line.size(); k += runtime::CharLengthAt(line, k)) {
        if (++chars > kLongestLine)
            return std::nullopt;
    }
    if (auto s = ParseAt(line, indent, true)) {
        s->secondHeading = SecondShapeAfter(line, *s);
        return s;
    }
    // Text and a gap before a shape that begins with 第 ("上部面壁者 第1部分").
    std::size_t at = indent;
    bool gap = false;
    for (std::size_t k = 0; at < line.size() && k < kPrefixChars; ++k) {
        const Char c = At(line, at);
        if (c.cls == Cls::Sentence)
            return std::nullopt;
        if (c.cls == Cls::Gap) {
            gap = true;
        } else if (gap && c.cls == Cls::Di && at > indent) {
            auto s = ParseAt(line, at, false);
            if (s && s->di) {
                std::size_t prefixEnd = at;
                while (prefixEnd > indent) {
                    const auto back = prefixEnd >= 2 && line[prefixEnd - 2] == '\xA1' && line[prefixEnd - 1] == '\xA1'
                                          ? 2u
                                          : 1u;
                    if (At(line, prefixEnd - back).cls != Cls::Gap)
                        break;
                    prefixEnd -= back;
                }
                s->prefixEnd = prefixEnd;
                return s;
            }
            gap = false;
        } else {
            gap = false;
        }
        at += c.size;
    }
    return std::nullopt;
}

}  // namespace qx::headings
