// Compiled as GBK: the marker and bracket literals are GBK bytes.
#include "text/book_info.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qx::text {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t LastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsSeparator(path[i])) return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::string StemOf(std::string_view path) {
    const std::size_t sep = LastSeparator(path);
    const std::size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart) return {};
    return std::string(path.substr(nameStart, dot - nameStart));
}

std::string DirectoryOf(std::string_view path) {
    const std::size_t sep = LastSeparator(path);
    if (sep == std::string_view::npos) return {};
    if (sep == 0) return std::string(path.substr(0, 1));  // the root directory
    return std::string(path.substr(0, sep));
}

BookInfo ProposeBookInfo(std::string_view gbkStem) {
    using runtime::Find;
    using runtime::FindLast;
    using runtime::Text;
    // A control character in a file name (a newline, a tab) stands for a
    // blank: no title or author carries one into folder names and pages.
    std::string cleaned(gbkStem);
    for (char& c : cleaned) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    const std::string_view s = runtime::Trim(cleaned);
    static constexpr std::string_view kMarker = "作者：";
    static constexpr std::string_view kClosingBracket = "》";

    BookInfo info;
    if (const auto m = Find(s, kMarker); m > 0) {
        const auto at = static_cast<std::size_t>(m - 1);
        info.title = Text(runtime::TrimEnd(s.substr(0, at)));
        info.author = Text(runtime::TrimStart(s.substr(at + kMarker.size())));
        return info;
    }
    const auto p = FindLast(s, " ");
    const auto q = FindLast(s, kClosingBracket);
    if (q < p && p > 1) {
        info.title = Text(runtime::TrimEnd(s.substr(0, static_cast<std::size_t>(p - 1))));
        info.author = Text(s.substr(static_cast<std::size_t>(p)));
    } else if (p < q && q > 3) {
        const auto end = static_cast<std::size_t>(q - 1) + kClosingBracket.size();
        info.title = Text(s.substr(0, end));
        info.author = Text(runtime::TrimStart(s.substr(end)));
    }
    return info;
}

// ---------------------------------------------------------------------------
// Names as they are downloaded, and the first lines of a book.
//
// Names and lines are read character by character, never byte by byte: a GBK
// trail byte may be any of "[]_|{}~@" or a Latin letter (羅 is C1 5F, 遊 is DF
// 5B), and a four-byte sequence holds digits. The scanners are written here
// rather than with the regular-expression library the heading rules use:
// their patterns are short lists of words, and running a pattern over GBK
// would mean converting every name to UTF-8 and every match back.

namespace {

using runtime::Text;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// How many lines of the text, blank lines not counted, may name the book.
constexpr int kHeadLines = 40;
// A longer line is a paragraph, not a line that names the book.
constexpr std::size_t kLongestHeadLine = 200;
// A title or author taken from the text has at most this many characters.
constexpr std::size_t kLongestHeadValue = 30;

// One character: its GBK bytes and the key it is compared by. In the key,
// full-width Latin letters, digits and punctuation and the ideographic space
// are their half-width forms and Latin letters are lower case, so that
// "ＴＸＴ", "Txt" and "txt", "：" and ":", "（" and "(" are one.
struct Char {
    std::string_view raw;
    std::string key;
};
using Chars = std::vector<Char>;
using Span = std::span<const Char>;
using Word = std::vector<std::string>;  // the keys of a word's characters

// Control characters stand for blanks, as in ProposeBookInfo.
std::string Blanked(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

Chars SplitChars(std::string_view text) {
    Chars out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = runtime::CharLengthAt(text, at);
        Char c{text.substr(at, n), std::string(text.substr(at, n))};
        if (n == 2) c.key = runtime::ToHalfWidth(c.raw);
        if (c.key.size() == 1 && c.key[0] >= 'A' && c.key[0] <= 'Z') {
            c.key[0] = static_cast<char>(c.key[0] - 'A' + 'a');
        }
        out.push_back(std::move(c));
        at += n;
    }
    return out;
}

Text Join(Span s) {
    Text out;
    for (const Char& c : s) out += c.raw;
    return out;
}

// Words to look for, longest first so that 精校版 goes before 精校.
std::vector<Word> ToWords(std::initializer_list<std::string_view> gbkWords) {
    std::vector<Word> words;
    for (const std::string_view w : gbkWords) {
        Word word;
        for (Char& c : SplitChars(w)) word.push_back(std::move(c.key));
        words.push_back(std::move(word));
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.size() > b.size(); });
    return words;
}

// Words of downloads, not of the book: left off the ends of titles and
// authors, and a bracket holding only these is left out.
const std::vector<Word>& DownloadWords() {
    static const std::vector<Word> words = ToWords({
        "最新章节", "无弹窗",   "全文阅读", "在线阅读", "免费阅读", "精校版", "精校",   "校对版",
        "校对",     "精排版",   "精排",     "全本",     "完本",     "完结版", "完结",   "全集",
        "全文",     "完整版",   "未删节版", "未删节",   "无删节",   "手打版", "手打",   "文字版",
        "无错字",   "无错版",   "无错",     "txt",      "下载",     "免费",   "首发",
    });
    return words;
}

// Tags that only brackets hold ("【玄幻】", "(全本+番外)"): a bracket of these
// goes, and none of them is an author; a title ending in one keeps it
// ("中国历史" is a title).
const std::vector<Word>& TagWords() {
    static const std::vector<Word> words = ToWords({
        "玄幻",   "奇幻",   "武侠", "仙侠", "修真",   "都市", "言情", "科幻", "历史", "军事", "网游",
        "游戏",   "竞技",   "体育", "灵异", "悬疑",   "推理", "侦探", "恐怖", "惊悚", "耽美", "百合",
        "同人",   "穿越",   "重生", "架空", "官场",   "职场", "校园", "青春", "短篇", "中篇", "长篇",
        "名著",   "经典",   "古言", "现言", "轻小说", "网文", "文学", "末世", "异能", "魔幻", "女频",
        "男频",   "番外",   "含番外", "连载", "连载中", "已完结", "已完本", "合集", "系列", "vip",
        "全",     "完",
    });
    return words;
}

// Words of an edition: no author is made of these, and a bracket of these
// goes like one of download words ("围城(修订版)", "红楼梦(插图)").
const std::vector<Word>& EditionWords() {
    static const std::vector<Word> words = ToWords({
        "插图", "注释", "注音", "新版", "旧版", "修订", "精装", "平装", "典藏", "珍藏", "图文", "白话",
        "足本", "删节", "简体", "繁体", "原版", "英文", "中文", "双语", "全译", "评注", "批注", "彩图",
        "版",   "本",
    });
    return words;
}

// A part that holds one of these names a site ("八零电子书", "txt小说天堂",
// "奇书网"), as does one that ends in 网.
const std::vector<Word>& SiteWords() {
    static const std::vector<Word> words = ToWords({
        "小说", "书网", "中文网", "文学网", "电子书", "书屋", "书城", "书吧", "书库", "藏书", "论坛",
        "笔趣阁", "txt",
    });
    return words;
}

constexpr std::string_view kTopLevelDomains[] = {
    "com", "net", "org", "cn",  "cc",   "la",   "info", "me",   "tw",  "hk",  "co",   "io",  "xyz",  "top",
    "vip", "tv",  "so",  "in",  "us",   "biz",  "club", "site", "wang", "app", "mobi", "name", "cx", "ws",
};

// Characters that count as numbers in chapter ranges and volume marks.
constexpr std::string_view kChineseNumerals = "零〇一二两三四五六七八九十百千万廿卅";
// Units after a number: "1-2446章", "第七部", "全三册".
constexpr std::string_view kChapterUnits = "章回节";
constexpr std::string_view kPartUnits = "章回节卷部集册季篇辑";
constexpr std::string_view kSetUnits = "册部卷集本季";
// No author's name ends like an edition or a part of a book.
constexpr std::string_view kPartEndings = "版本卷部册集篇章回季节辑";

bool Is(const Char& c, std::string_view key) { return c.key == key; }

// Whether `c` is one of `gbkChars`, a list of double-byte characters.
bool IsOneOf(const Char& c, std::string_view gbkChars) {
    if (c.raw.size() != 2) return false;
    for (std::size_t i = 0; i + 1 < gbkChars.size(); i += 2) {
        if (gbkChars.substr(i, 2) == c.raw) return true;
    }
    return false;
}

bool IsBlank(const Char& c) { return Is(c, " "); }
bool IsLetter(const Char& c) { return c.key.size() == 1 && c.key[0] >= 'a' && c.key[0] <= 'z'; }
bool IsDigit(const Char& c) { return c.key.size() == 1 && c.key[0] >= '0' && c.key[0] <= '9'; }
bool IsNumeral(const Char& c) { return IsDigit(c) || IsOneOf(c, kChineseNumerals); }

// A Chinese character: a four-byte sequence, or a double-byte character
// outside rows A1-A9, where GBK keeps its punctuation and symbols.
bool IsHanzi(const Char& c) {
    if (c.key.size() == 1) return false;
    if (c.raw.size() == 4) return true;
    if (c.raw.size() != 2) return false;
    const auto lead = static_cast<unsigned char>(c.raw[0]);
    return lead < 0xA1 || lead > 0xA9;
}

bool HasHanzi(Span s) { return std::any_of(s.begin(), s.end(), IsHanzi); }

// What may stand between a title and an author: "书名-作者", "书名_作者",
// "书名 作者", "书名——作者", "书名~作者".
bool IsSplitter(const Char& c) {
    return IsBlank(c) || Is(c, "-") || Is(c, "_") || Is(c, "~") || Is(c, "—");
}

// What the ends of a title or author never keep: blanks, separators and
// punctuation left over when a site or word beside it goes.
bool IsJunk(const Char& c) {
    if (IsSplitter(c)) return true;
    // Not ! and ?: titles end in them (我真没想当救世主啊！).
    static constexpr std::string_view kJunkKeys = "+&,.|/\\#*=@:;'\"";
    return (c.key.size() == 1 && kJunkKeys.find(c.key[0]) != std::string_view::npos) || Is(c, "、") ||
           Is(c, "。") || Is(c, "…");
}

struct BracketPair {
    std::string_view open;
    std::string_view close;
};
constexpr std::array<BracketPair, 10> kBrackets = {{
    {"(", ")"},
    {"[", "]"},
    {"{", "}"},
    {"【", "】"},
    {"〔", "〕"},
    {"「", "」"},
    {"『", "』"},
    {"〖", "〗"},
    {"《", "》"},
    {"〈", "〉"},
}};

const BracketPair* OpeningPair(const Char& c) {
    for (const BracketPair& p : kBrackets) {
        if (c.key == p.open) return &p;
    }
    return nullptr;
}

const BracketPair* ClosingPair(const Char& c) {
    for (const BracketPair& p : kBrackets) {
        if (c.key == p.close) return &p;
    }
    return nullptr;
}

// 《》 and 〈〉 mark a title; what they hold is never an author.
bool IsTitleMark(const BracketPair* p) { return p != nullptr && (p->open == "《" || p->open == "〈"); }

// The bracket that closes the one at `open`, brackets of the same kind nested
// in between; kNone when there is none.
std::size_t ClosingIndex(Span s, std::size_t open) {
    const BracketPair* p = OpeningPair(s[open]);
    if (p == nullptr) return kNone;
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        if (Is(s[i], p->open)) ++depth;
        if (Is(s[i], p->close) && --depth == 0) return i;
    }
    return kNone;
}

// The bracket that opens the one at `close`; kNone when there is none.
std::size_t OpeningIndex(Span s, std::size_t close) {
    const BracketPair* p = ClosingPair(s[close]);
    if (p == nullptr) return kNone;
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (Is(s[i], p->close)) ++depth;
        if (Is(s[i], p->open) && --depth == 0) return i;
    }
    return kNone;
}

// The whole of `s` in one pair of brackets: what is inside, else `s`.
Span Unwrapped(Span s) {
    if (s.size() >= 2 && OpeningPair(s.front()) && ClosingIndex(s, 0) == s.size() - 1) {
        return s.subspan(1, s.size() - 2);
    }
    return s;
}

bool MatchesAt(Span s, std::size_t at, const Word& w) {
    if (at > s.size() || w.size() > s.size() - at) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (s[at + i].key != w[i]) return false;
    }
    return true;
}

// Length of the first of `words` that `s` begins or ends with; 0 for none.
std::size_t StartsWithAny(Span s, const std::vector<Word>& words) {
    for (const Word& w : words) {
        if (MatchesAt(s, 0, w)) return w.size();
    }
    return 0;
}

std::size_t EndsWithAny(Span s, const std::vector<Word>& words) {
    for (const Word& w : words) {
        if (w.size() <= s.size() && MatchesAt(s, s.size() - w.size(), w)) return w.size();
    }
    return 0;
}

bool ContainsAny(Span s, const std::vector<Word>& words) {
    for (std::size_t at = 0; at < s.size(); ++at) {
        for (const Word& w : words) {
            if (MatchesAt(s, at, w)) return true;
        }
    }
    return false;
}

// Takes words of `lists`, and junk and brackets, off both ends of `s` for as
// long as any is there; returns what is left.
Chars StripWords(Span s, std::initializer_list<const std::vector<Word>*> lists) {
    const auto isLoose = [](const Char& c) { return IsJunk(c) || OpeningPair(c) || ClosingPair(c); };
    Chars t(s.begin(), s.end());
    for (bool changed = true; changed && !t.empty();) {
        changed = false;
        if (isLoose(t.back())) {
            t.pop_back();
            changed = true;
        } else if (isLoose(t.front())) {
            t.erase(t.begin());
            changed = true;
        } else {
            for (const std::vector<Word>* words : lists) {
                if (const std::size_t n = EndsWithAny(t, *words); n > 0) {
                    t.resize(t.size() - n);
                    changed = true;
                    break;
                }
                if (const std::size_t n = StartsWithAny(t, *words); n > 0) {
                    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
                    changed = true;
                    break;
                }
            }
        }
    }
    return t;
}

// ---- web addresses and sites

bool IsAlnum(const Char& c) { return IsLetter(c) || IsDigit(c); }
bool IsAddressChar(const Char& c) {
    return IsAlnum(c) || Is(c, ".") || Is(c, "-") || Is(c, ":") || Is(c, "/");
}

// "www.qisuu.com", "m.biquge.la", "http://x.cc/1": begins with www. or
// http, or its host ends in a known top-level domain.
bool LooksLikeAddress(Span run) {
    std::string k;
    for (const Char& c : run) k += c.key;
    if (k.starts_with("http") || k.starts_with("www.") || k.starts_with("wap.")) return true;
    const std::string_view host = std::string_view(k).substr(0, k.find_first_of(":/"));
    const std::size_t dot = host.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view tld = host.substr(dot + 1);
    return std::ranges::find(kTopLevelDomains, tld) != std::end(kTopLevelDomains);
}

// Where the first web address in `s` begins and ends.
std::optional<std::pair<std::size_t, std::size_t>> FindAddress(Span s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!IsAddressChar(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && IsAddressChar(s[end])) ++end;
        std::size_t begin = i;
        while (begin < end && !IsAlnum(s[begin])) ++begin;  // "-www.x.com": the dash separates
        if (begin < end && LooksLikeAddress(s.subspan(begin, end - begin))) return std::pair{begin, end};
        i = end;
    }
    return std::nullopt;
}

bool NamesASite(Span s) {
    if (s.empty()) return false;
    return FindAddress(s).has_value() || ContainsAny(s, SiteWords()) || Is(s.back(), "网");
}

// ---- chapter ranges, volumes, sets

std::size_t NumeralsAt(Span s, std::size_t at) {
    std::size_t n = 0;
    while (at + n < s.size() && IsNumeral(s[at + n])) ++n;
    return n;
}

// "1-2446章", "第1-500章", "001~300", "1至100回", "2446章", "共2446章",
// "更新至1234章": a download's count of chapters, never part of a title.
bool IsChapterRange(Span s) {
    static const std::vector<Word> kPrefixes = ToWords({"更新至", "更新到", "共", "全"});
    std::size_t i = StartsWithAny(s, kPrefixes);
    if (i < s.size() && Is(s[i], "第")) ++i;
    std::size_t n = NumeralsAt(s, i);
    if (n == 0) return false;
    i += n;
    if (i < s.size() && IsOneOf(s[i], kPartUnits)) {
        if (i + 1 == s.size()) return IsOneOf(s[i], kChapterUnits);
        ++i;
    }
    if (i >= s.size() ||
        !(Is(s[i], "-") || Is(s[i], "~") || Is(s[i], "—") || Is(s[i], "至") || Is(s[i], "到"))) {
        return false;
    }
    ++i;
    if (i < s.size() && Is(s[i], "第")) ++i;
    n = NumeralsAt(s, i);
    if (n == 0) return false;
    i += n;
    if (i < s.size() && IsOneOf(s[i], kPartUnits)) ++i;
    return i == s.size();
}

// "全三册", "共4部": the whole set, a download's note.
bool IsCompleteSet(Span s) {
    if (s.size() < 3 || !(Is(s[0], "全") || Is(s[0], "共"))) return false;
    const std::size_t n = NumeralsAt(s, 1);
    return n > 0 && 1 + n + 1 == s.size() && IsOneOf(s.back(), kSetUnits);
}

// "上", "下册", "上中下", "续集", "外传", "第七部", "卷三", "2": which part of
// a book this is. It stays with the title and is never an author.
bool IsVolumeMark(Span s) {
    static const std::vector<Word> kWords =
        ToWords({"上中下", "上下", "上", "中", "下", "续集", "续", "前传", "后传", "外传"});
    if (s.empty()) return false;
    if (const std::size_t n = StartsWithAny(s, kWords); n > 0) {
        if (n == s.size() || (n + 1 == s.size() && IsOneOf(s.back(), kPartUnits))) return true;
    }
    std::size_t i = (Is(s[0], "第") || Is(s[0], "卷")) ? 1 : 0;
    const std::size_t n = NumeralsAt(s, i);
    if (n == 0) return false;
    i += n;
    if (i < s.size() && IsOneOf(s[i], kPartUnits)) ++i;
    return i == s.size();
}

// A part of a name that holds nothing of the book: download words, tags,
// sites, chapter ranges, the whole set's note, with separators between.
bool IsTagOnly(Span s) {
    if (NamesASite(s) || IsChapterRange(s) || IsCompleteSet(s)) return true;
    const Chars t = StripWords(s, {&DownloadWords(), &TagWords(), &EditionWords()});
    return t.empty() || IsChapterRange(t) || IsCompleteSet(t);
}

// ---- cleaning

// Takes junk, brackets that pair with nothing, and download words off both
// ends of `t`; whether anything went.
bool TrimEnds(Chars& t) {
    bool any = false;
    for (bool changed = true; changed && !t.empty();) {
        changed = false;
        const Char& back = t.back();
        const Char& front = t.front();
        const bool looseBack = OpeningPair(back) || (ClosingPair(back) && OpeningIndex(t, t.size() - 1) == kNone);
        const bool looseFront = ClosingPair(front) || (OpeningPair(front) && ClosingIndex(t, 0) == kNone);
        if (IsJunk(back) || looseBack) {
            t.pop_back();
            changed = true;
        } else if (IsJunk(front) || looseFront) {
            t.erase(t.begin());
            changed = true;
        } else if (const std::size_t n = EndsWithAny(t, DownloadWords()); n > 0) {
            t.resize(t.size() - n);
            changed = true;
        } else if (const std::size_t m = StartsWithAny(t, DownloadWords()); m > 0) {
            t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(m));
            changed = true;
        }
        any = any || changed;
    }
    return any;
}

// A title or author without what downloads add: web addresses anywhere,
// brackets that hold only tags or nothing, download words and junk at the ends.
Chars Clean(Span s) {
    Chars t(s.begin(), s.end());
    for (bool changed = true; changed;) {
        changed = false;
        while (const auto address = FindAddress(t)) {
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(address->first),
                    t.begin() + static_cast<std::ptrdiff_t>(address->second));
            changed = true;
        }
        for (std::size_t i = 0; i < t.size();) {
            const std::size_t close = OpeningPair(t[i]) ? ClosingIndex(t, i) : kNone;
            if (close != kNone && IsTagOnly(Span(t).subspan(i + 1, close - i - 1))) {
                t.erase(t.begin() + static_cast<std::ptrdiff_t>(i),
                        t.begin() + static_cast<std::ptrdiff_t>(close + 1));
                changed = true;
            } else {
                ++i;
            }
        }
        changed = TrimEnds(t) || changed;
    }
    return t;
}

std::size_t SkipBlanks(Span s, std::size_t at) {
    while (at < s.size() && IsBlank(s[at])) ++at;
    return at;
}

// "作者", "作 者" at `at`: the index after it, else kNone.
std::size_t SpacedPairEnd(Span s, std::size_t at, std::string_view first, std::string_view second) {
    if (at >= s.size() || !Is(s[at], first)) return kNone;
    const std::size_t i = SkipBlanks(s, at + 1);
    return i < s.size() && Is(s[i], second) ? i + 1 : kNone;
}

// Where the value after an author marker "作者:" ("作者：", "作 者：",
// "作者 :") that begins at `at` begins; kNone when there is none.
std::size_t AuthorMarkerEnd(Span s, std::size_t at) {
    const std::size_t end = SpacedPairEnd(s, at, "作", "者");
    if (end == kNone) return kNone;
    const std::size_t colon = SkipBlanks(s, end);
    return colon < s.size() && Is(s[colon], ":") ? colon + 1 : kNone;
}

// An author as a name gives it: cleaned, out of its own brackets, without an
// "作者：" before it, a country or dynasty in brackets before it ("[美]海明威",
// "(清)曹雪芹") and a "著" (编著, 作品) after it.
Chars AuthorPart(Span s) {
    static const std::vector<Word> kBy = ToWords({"编著", "著作", "作品", "著"});
    Chars a = Clean(s);
    if (const Span inner = Unwrapped(a); inner.size() != a.size()) a = Clean(inner);
    if (const std::size_t v = AuthorMarkerEnd(a, 0); v != kNone) a = Clean(Span(a).subspan(v));
    if (a.size() > 3 && OpeningPair(a[0]) && IsHanzi(a[1]) && ClosingIndex(a, 0) == 2) {
        a = Clean(Span(a).subspan(3));
    }
    if (const std::size_t n = EndsWithAny(a, kBy); n > 0 && a.size() >= n + 2) {
        a.resize(a.size() - n);
        TrimEnds(a);
    }
    return a;
}

// Whether a part of a name reads as an author. Most authors are 2 to 4
// Chinese characters and pen names run to about 8 (我吃西红柿, 烽火戏诸侯),
// with Latin letters or digits among them at times and the dot of foreign
// names (J·K·罗琳); a Latin pen name (zhttty) has 2 to 16 letters and digits
// and is taken only beside a Chinese title, so that a Latin title ("X-Men")
// is not split. One Chinese character is too little (上, 下, 全). A site,
// a download or genre word, a number or volume mark, a chapter range, an
// edition (插图, 新版) or a word ending like a part of a book (…版, …卷,
// …集) is no author.
bool IsPlausibleAuthor(Span a, bool besideChineseTitle) {
    std::size_t hanzi = 0;
    std::size_t letters = 0;
    for (const Char& c : a) {
        if (IsHanzi(c)) {
            ++hanzi;
        } else if (IsLetter(c)) {
            ++letters;
        } else if (!IsDigit(c) && !Is(c, "·")) {
            return false;
        }
    }
    if (hanzi > 0) {
        if (a.size() < 2 || a.size() > 8) return false;
    } else if (letters < 2 || a.size() > 16 || !besideChineseTitle) {
        return false;
    }
    if (IsTagOnly(a) || IsVolumeMark(a) || IsChapterRange(a) || IsOneOf(a.back(), kPartEndings)) return false;
    return !StripWords(a, {&EditionWords()}).empty();
}

BookInfo MakeInfo(Span title, Span author) { return BookInfo{Join(title), Join(author)}; }

// ---- the first lines of the text

enum class Label { None, Title, Author };

// A label at `at`: "书名：", "书 名:", "書名：", "小说名：", "作者：",
// "作 者:", "【书名】", "[作者]" (a colon may follow the bracket). Sets
// `valueBegin` just after it.
Label LabelAt(Span s, std::size_t at, std::size_t& valueBegin) {
    static const std::vector<Word> kTitleWords = ToWords({"小说名称", "小说名", "书籍名称", "书籍名"});
    std::size_t i = at;
    std::string_view close;
    if (i < s.size() && (Is(s[i], "【") || Is(s[i], "["))) {
        close = Is(s[i], "[") ? "]" : "】";
        i = SkipBlanks(s, i + 1);
    }
    Label label = Label::None;
    std::size_t end = kNone;
    if ((end = SpacedPairEnd(s, i, "书", "名")) != kNone || (end = SpacedPairEnd(s, i, "書", "名")) != kNone) {
        label = Label::Title;
    } else if (const std::size_t n = StartsWithAny(s.subspan(std::min(i, s.size())), kTitleWords); n > 0) {
        end = i + n;
        label = Label::Title;
    } else if ((end = SpacedPairEnd(s, i, "作", "者")) != kNone) {
        label = Label::Author;
    } else {
        return Label::None;
    }
    i = SkipBlanks(s, end);
    if (!close.empty()) {
        if (i >= s.size() || !Is(s[i], close)) return Label::None;
        i = SkipBlanks(s, i + 1);
        if (i < s.size() && Is(s[i], ":")) ++i;
    } else {
        if (i >= s.size() || !Is(s[i], ":")) return Label::None;
        ++i;
    }
    valueBegin = i;
    return label;
}

// Another label after the blanks at `gap`: a word of up to six characters and
// a colon ("更新时间：", "字数:").
bool OtherLabelAfter(Span s, std::size_t gap) {
    std::size_t i = SkipBlanks(s, gap);
    for (std::size_t n = 0; i < s.size() && !IsBlank(s[i]) && n <= 6; ++i, ++n) {
        if (Is(s[i], ":")) return n > 0;
    }
    return false;
}

// Where a value that begins at `from` ends: at the next title or author
// label, at blanks before another label, or at the end of the line.
std::size_t ValueEnd(Span s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
        std::size_t unused = 0;
        if (i > from && LabelAt(s, i, unused) != Label::None) return i;
        if (IsBlank(s[i]) && OtherLabelAfter(s, i)) return i;
    }
    return s.size();
}

bool HasAnyKey(Span s, std::initializer_list<std::string_view> keys) {
    return std::any_of(s.begin(), s.end(), [&](const Char& c) {
        return std::find(keys.begin(), keys.end(), c.key) != keys.end();
    });
}

// A title from the text, without its 《》. A full stop, semicolon or
// ellipsis makes it a sentence; a comma does not (你好，旧时光).
std::optional<Text> TitleValue(Span value) {
    Chars t = Clean(value);
    if (!t.empty() && Is(t.front(), "《") && ClosingIndex(t, 0) == t.size() - 1) {
        t = Clean(Span(t).subspan(1, t.size() - 2));
    }
    if (t.empty() || t.size() > kLongestHeadValue || HasAnyKey(t, {"。", ";", "…"})) return std::nullopt;
    return Join(t);
}

// An author from the text: any name its label gives, but no sentence.
std::optional<Text> AuthorValue(Span value) {
    const Chars a = AuthorPart(value);
    if (a.empty() || a.size() > kLongestHeadValue || HasAnyKey(a, {"。", ",", "!", "?", ";", "…", "、"})) {
        return std::nullopt;
    }
    return Join(a);
}

void Take(Label label, Span value, BookInfo& info) {
    if (label == Label::Title && info.title.empty()) {
        if (auto t = TitleValue(value)) info.title = std::move(*t);
    } else if (label == Label::Author && info.author.empty()) {
        if (auto a = AuthorValue(value)) info.author = std::move(*a);
    }
}

// "书名：X", "作者：Y", "书名：X 作者：Y 字数：…".
void ReadLabelLine(Span line, BookInfo& info) {
    std::size_t valueBegin = 0;
    for (Label label = LabelAt(line, 0, valueBegin); label != Label::None;) {
        const std::size_t end = ValueEnd(line, valueBegin);
        Take(label, line.subspan(valueBegin, end - valueBegin), info);
        const std::size_t next = SkipBlanks(line, end);
        if (next >= line.size()) break;
        label = LabelAt(line, next, valueBegin);
    }
}

// "《X》", "《X》全集", "《X》作者：Y", "《X》 Y 著", "《X》(Y)". Anything
// else after the title makes the line a sentence that quotes a book; words
// of a site are no download note here ("《X》是一部小说").
void ReadTitleLine(Span line, BookInfo& info) {
    const std::size_t close = ClosingIndex(line, 0);
    if (close == kNone) return;
    // "《X》全集 作者：Y": download words may come before the author.
    std::size_t restBegin = SkipBlanks(line, close + 1);
    while (const std::size_t n = StartsWithAny(line.subspan(restBegin), DownloadWords())) {
        restBegin = SkipBlanks(line, restBegin + n);
    }
    const Span rest = line.subspan(restBegin);
    std::optional<Text> author;
    std::size_t valueBegin = 0;
    if (rest.empty()) {
        // the title alone
    } else if (LabelAt(line, restBegin, valueBegin) == Label::Author) {
        author = AuthorValue(line.subspan(valueBegin, ValueEnd(line, valueBegin) - valueBegin));
        if (!author) return;
    } else if (Is(rest.back(), "著") || Unwrapped(rest).size() != rest.size()) {
        const Chars a = AuthorPart(rest);
        if (IsPlausibleAuthor(a, true)) {
            author = Join(a);
        } else if (!Clean(rest).empty()) {
            return;
        }
    } else if (!Clean(rest).empty()) {
        return;
    }
    if (info.title.empty()) {
        if (auto t = TitleValue(line.first(close + 1))) info.title = std::move(*t);
    }
    if (author && info.author.empty()) info.author = std::move(*author);
}

// Rules and stars around a line: "=====", "★《X》★", "---- 作者：Y ----".
void TrimDecoration(Chars& t) {
    const auto isDecoration = [](const Char& c) {
        static constexpr std::string_view kKeys = "=-*#~_+";
        return IsBlank(c) || (c.key.size() == 1 && kKeys.find(c.key[0]) != std::string_view::npos) ||
               IsOneOf(c, "★☆※◆◇■□●○—─");
    };
    while (!t.empty() && isDecoration(t.back())) t.pop_back();
    std::size_t n = 0;
    while (n < t.size() && isDecoration(t[n])) ++n;
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
}

// A field the file-name rules filled with what is plainly no author: a site
// or web address, download words, a chapter range, a volume mark, an edition.
bool IsNoAuthor(std::string_view gbkAuthor) {
    const Chars chars = SplitChars(gbkAuthor);
    const Chars a = Clean(chars);
    if (a.empty()) return true;
    const Span inner = Unwrapped(a);
    return NamesASite(chars) || IsTagOnly(inner) || IsVolumeMark(inner) || IsChapterRange(inner);
}

void TakeField(Text& field, InfoSource& from, const Text& value, InfoSource source) {
    if (field.empty() && !value.empty()) {
        field = value;
        from = source;
    }
}

}  // namespace

BookInfo ProposeFromRealName(std::string_view gbkStem) {
    const std::string stem = Blanked(gbkStem);
    const Chars chars = SplitChars(stem);
    const Chars all = Clean(chars);
    const Span s(all);
    if (s.empty()) return {};

    // "书名 作者：某", "书名作者:某": the marker says where the author begins.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (const std::size_t v = AuthorMarkerEnd(s, i); v != kNone) {
            return MakeInfo(Clean(s.first(i)), AuthorPart(s.subspan(v)));
        }
    }

    // "《书名》作者", "[作者]《书名》": the marks say where the title is; what
    // stands after them, else before them, may be the author.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!Is(s[i], "《")) continue;
        const std::size_t close = ClosingIndex(s, i);
        if (close == kNone) break;
        BookInfo info;
        info.title = Join(s.subspan(i, close - i + 1));
        const bool chinese = HasHanzi(s.subspan(i, close - i + 1));
        if (const Chars after = AuthorPart(s.subspan(close + 1)); IsPlausibleAuthor(after, chinese)) {
            info.author = Join(after);
        } else if (const Chars before = AuthorPart(s.first(i)); IsPlausibleAuthor(before, chinese)) {
            info.author = Join(before);
        }
        return info;
    }

    // "[作者]书名", "【作者】书名".
    if (const BracketPair* p = OpeningPair(s.front()); p != nullptr && !IsTitleMark(p)) {
        const std::size_t close = ClosingIndex(s, 0);
        if (close != kNone && close + 1 < s.size()) {
            const Chars title = Clean(s.subspan(close + 1));
            const Chars author = AuthorPart(s.subspan(1, close - 1));
            if (!title.empty() && IsPlausibleAuthor(author, HasHanzi(title))) return MakeInfo(title, author);
        }
    }

    // "书名(作者)", "书名（作者）", "书名【作者】", "书名[作者]". A tag or
    // an edition there is gone already; a volume mark ("三国演义(上)") is no
    // author and stays with the title.
    if (const BracketPair* p = ClosingPair(s.back()); p != nullptr && !IsTitleMark(p)) {
        const std::size_t open = OpeningIndex(s, s.size() - 1);
        if (open != kNone && open > 0) {
            const Chars title = Clean(s.first(open));
            const Chars author = AuthorPart(s.subspan(open + 1, s.size() - open - 2));
            if (!title.empty() && IsPlausibleAuthor(author, HasHanzi(title))) return MakeInfo(title, author);
        }
    }

    // "书名-作者", "书名_作者", "书名 作者", "书名——作者", "书名 作者 著": the
    // part after the last separator. A site there ("书名_八零电子书") is left
    // off and the separator before it tried. So is one volume mark or 番外,
    // which goes back after the title ("某书 某人 续集" is 某书 续集 by 某人).
    // Anything else that is no author ("西游记-上", "诛仙-1", "明朝那些事儿
    // 第七部") means the whole is the title: hyphenated titles are rare in
    // downloads, and their parts are mostly no names.
    static const std::vector<Word> kExtras = ToWords({"番外篇", "番外"});
    std::size_t end = s.size();
    if (end >= 2 && Is(s[end - 1], "著") && IsBlank(s[end - 2])) --end;
    std::size_t wholeEnd = end;  // the end of the title when there is no author
    Chars kept;                  // a volume mark and the separator before it
    for (;;) {
        std::size_t k = end;
        while (k > 0 && !IsSplitter(s[k - 1])) --k;
        if (k <= 1) break;
        const Span part = s.subspan(k, end - k);
        const Chars author = AuthorPart(part);
        if (author.empty() || NamesASite(part)) {
            end = k - 1;
            if (kept.empty()) wholeEnd = end;
            continue;
        }
        if (kept.empty() && (IsVolumeMark(author) || StartsWithAny(author, kExtras) == author.size())) {
            const Span volume = s.subspan(k - 1, end - (k - 1));
            kept.assign(volume.begin(), volume.end());
            end = k - 1;
            continue;
        }
        Chars title = Clean(s.first(k - 1));
        if (title.empty() || !IsPlausibleAuthor(author, HasHanzi(title))) break;
        title.insert(title.end(), kept.begin(), kept.end());
        return MakeInfo(title, author);
    }
    return MakeInfo(Clean(s.first(wholeEnd)), {});
}

BookInfo ProposeFromTextHead(std::string_view gbkHead) {
    BookInfo info;
    int lines = 0;
    for (std::size_t at = 0; at < gbkHead.size() && lines < kHeadLines;) {
        // LF and CR are never part of a GBK character: lines split byte-wise.
        std::size_t end = gbkHead.find('\n', at);
        if (end == std::string_view::npos) end = gbkHead.size();
        const std::string_view raw = gbkHead.substr(at, end - at);
        at = end + 1;
        const std::string line = Blanked(raw);
        if (runtime::Trim(line).empty()) continue;
        ++lines;
        if (line.size() > kLongestHeadLine) continue;
        Chars chars = SplitChars(line);
        TrimDecoration(chars);
        if (chars.empty()) continue;
        if (Is(chars.front(), "《")) {
            ReadTitleLine(chars, info);
        } else {
            ReadLabelLine(chars, info);
        }
        if (!info.title.empty() && !info.author.empty()) break;
    }
    return info;
}

BookProposal ProposeTitleAndAuthor(std::string_view gbkStem, std::string_view gbkHead) {
    BookProposal p;
    BookInfo byName = ProposeBookInfo(gbkStem);
    // "遮天 txt全集下载", "凡人修仙传 (1-2446章)": the split of the rules put a
    // download's words where the author goes, so it split in the wrong place.
    if (!byName.author.empty() && IsNoAuthor(byName.author)) byName = {};
    TakeField(p.info.title, p.titleFrom, byName.title, InfoSource::FileName);
    TakeField(p.info.author, p.authorFrom, byName.author, InfoSource::FileName);
    if (!p.info.title.empty() && !p.info.author.empty()) return p;

    const BookInfo real = ProposeFromRealName(gbkStem);
    TakeField(p.info.title, p.titleFrom, real.title, InfoSource::RealName);
    TakeField(p.info.author, p.authorFrom, real.author, InfoSource::RealName);
    if (!p.info.title.empty() && !p.info.author.empty()) return p;

    const BookInfo head = ProposeFromTextHead(gbkHead);
    TakeField(p.info.title, p.titleFrom, head.title, InfoSource::TextHead);
    TakeField(p.info.author, p.authorFrom, head.author, InfoSource::TextHead);
    return p;
}

void FillMissing(BookProposal& proposal, std::string_view gbkStem) {
    const std::string stem = Blanked(gbkStem);
    TakeField(proposal.info.title, proposal.titleFrom, Text(runtime::Trim(stem)), InfoSource::Fallback);
    TakeField(proposal.info.author, proposal.authorFrom, "佚名", InfoSource::Fallback);
}

}  // namespace qx::text
