#include "headings/matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <bitset>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "headings/chinese_number.h"
#include "headings/shape.h"
#include "runtime/encoding.h"
#include "runtime/gbk_text.h"

namespace qx::headings {
namespace {

// Only so much of a line is decoded and tried: a heading stands at the start.
constexpr std::size_t kHeadBytes = 240;
// A heading line longer than this (in characters) holds body text too, or
// is a sentence.
constexpr std::size_t kLongLine = 40;
// A title longer than this is no title.
constexpr std::size_t kLongTitle = 30;
// A heading without anything between number and title reads as a sentence
// when the title goes on this long.
constexpr std::size_t kLongUnseparatedTitle = 20;
// A pattern of the user's may backtrack beyond any measure on some lines
// ("(a*)*b" on a line of a's). Every match is bounded: a sane heading
// pattern needs a few hundred steps on a line head, the bound is far above
// that and still small enough that a whole book is tried in seconds. A
// rule that reaches the bound on this many lines is set aside for the rest
// of the book (Matcher::SetAside), so a bad pattern costs little more than
// those lines. One that stays just under the bound on every line is set
// aside when its matches have taken kUserRuleBudgetMs over the book.
constexpr std::uint32_t kMatchLimit = 20000;
constexpr std::uint32_t kDepthLimit = 2000;
constexpr PCRE2_SIZE kHeapLimitKiB = 4096;
constexpr int kLimitHitsBeforeSetAside = 32;

char32_t Decode(std::string_view s, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > s.size())
        length = s.size() - at;
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    at += length;
    return c;
}

std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();)
        out.push_back(Decode(utf8, at));
    return out;
}

// Byte offset of code point `index` of `utf8`.
std::size_t OffsetOfCodePoint(std::string_view utf8, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && at < utf8.size(); ++i)
        Decode(utf8, at);
    return at;
}

bool IsGapChar(char32_t c) {
    return c == U'\x3000' || c == U'\t';
}
bool IsSpaceChar(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\x3000' || c == U'\xA0';
}
bool IsSentencePunctuation(char32_t c) {
    return c == U'，' || c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'…' || c == U'“' ||
           c == U'”' || c == U'「' || c == U'」';
}

// Characters that go on a sentence after "第三章": 第三章的内容, 第三章里.
bool IsParticle(char32_t c) {
    static const std::u32string kParticles = U"的了里是说讲就都也还已呢吗吧所和与在中时后前才又却被把给让";
    return kParticles.find(c) != std::u32string::npos;
}

// Number and unit that are the start of an ordinary word: 第一回合, 第二集团军.
bool ContinuesAsWord(const std::string& unit, char32_t next) {
    static const struct {
        const char* unit;
        const char32_t* nexts;
    } kWords[] = {
        {"回", U"合"},     {"集", U"团"}, {"部", U"分队门下长位件"}, {"章", U"程"},
        {"节", U"课目日"}, {"篇", U"幅"}, {"话", U"题语"},           {"幕", U"后"},
    };
    for (const auto& w : kWords) {
        if (unit == w.unit && std::u32string_view(w.nexts).find(next) != std::u32string_view::npos)
            return true;
    }
    return false;
}

std::optional<int> EnglishNumber(std::string_view word) {
    static const char* const kWords[] = {"one",     "two",       "three",    "four",     "five",
                                         "six",     "seven",     "eight",    "nine",     "ten",
                                         "eleven",  "twelve",    "thirteen", "fourteen", "fifteen",
                                         "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    std::string lower(word);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (int i = 0; i < 20; ++i) {
        if (lower == kWords[i])
            return i + 1;
    }
    return std::nullopt;
}

struct Groups {
    int num = -1, unit = -1, sep = -1, title = -1, rest = -1;
};

}  // namespace

namespace {

// A pattern compiled (and JIT-compiled) once. Matching only reads it, so
// one copy serves every matcher and every thread.
struct Program {
    pcre2_code* code = nullptr;
    Groups groups;
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { pcre2_code_free(code); }
};

}  // namespace

struct Matcher::Compiled {
    std::shared_ptr<const Program> program;
    pcre2_code* code = nullptr;  // the program's
    Groups groups;
    int rule = -1;
    Kind kind = Kind::Chapter;
    bool builtIn = false;
    std::string name;
    // Lines on which the match reached its bound (counted by every thread).
    mutable std::atomic<int> limitHits{0};
    // A rule of the user's is timed: what its matches took so far, by every
    // thread, against what it may take over the whole book.
    std::int64_t budgetNs = 0;  // 0: not timed
    mutable std::atomic<std::int64_t> spentNs{0};
    bool SetAside() const {
        return limitHits.load(std::memory_order_relaxed) >= kLimitHitsBeforeSetAside ||
               (budgetNs > 0 && spentNs.load(std::memory_order_relaxed) > budgetNs);
    }
};

namespace {

std::shared_ptr<const Program> CompileProgram(const std::string& pattern, std::string* error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    // The pattern's UTF-8 is checked: a user's pattern comes from a file that
    // may hold anything, and PCRE2 must not be given malformed UTF-8.
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                   &code, &offset, nullptr);
    if (!re) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        if (error)
            *error = reinterpret_cast<const char*>(message);
        return nullptr;
    }
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs: slower, same result
    auto program = std::make_shared<Program>();
    program->code = re;
    auto group = [&](const char* name) {
        const int n = pcre2_substring_number_from_name(re, reinterpret_cast<PCRE2_SPTR>(name));
        return n > 0 ? n : -1;
    };
    program->groups = {group("num"), group("unit"), group("sep"), group("title"), group("rest")};
    return program;
}

// Compiling the rules (JIT above all) costs far more than matching a
// chapter's worth of lines, and a matcher is made for every sample the
// window looks at and for every book of a batch: compiled programs are
// kept, by pattern, for the life of the process. The store is bounded; when
// full it starts again (programs in use live on in their matchers).
constexpr std::size_t kStoredPrograms = 128;

std::shared_ptr<const Program> StoredProgram(const std::string& pattern, std::string* error) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const Program>> store;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = store.find(pattern); it != store.end())
            return it->second;
    }
    auto program = CompileProgram(pattern, error);
    if (!program)
        return nullptr;  // a refused pattern is tried again and told again
    const std::lock_guard lock(mutex);
    if (store.size() >= kStoredPrograms)
        store.clear();
    store.emplace(pattern, program);
    return program;
}

std::unique_ptr<Matcher::Compiled> Compile(const std::string& pattern, std::string* error) {
    auto program = StoredProgram(pattern, error);
    if (!program)
        return nullptr;
    auto compiled = std::make_unique<Matcher::Compiled>();
    compiled->code = program->code;
    compiled->groups = program->groups;
    compiled->program = std::move(program);
    return compiled;
}

// One match's captures: byte ranges into the subject, npos when unset.
struct Match {
    std::size_t end = 0;
    std::array<std::pair<std::size_t, std::size_t>, 16> spans{};
    std::string_view Span(std::string_view subject, int group) const {
        if (group < 0 || group >= static_cast<int>(spans.size()))
            return {};
        const auto [b, e] = spans[static_cast<std::size_t>(group)];
        if (b == PCRE2_UNSET || e == PCRE2_UNSET)
            return {};
        return subject.substr(b, e - b);
    }
    std::size_t Begin(int group) const {
        if (group < 0 || group >= static_cast<int>(spans.size()))
            return PCRE2_UNSET;
        return spans[static_cast<std::size_t>(group)].first;
    }
};

// The bounds of every match (read only once made, so shared by all threads).
const pcre2_match_context* Bounds() {
    static pcre2_match_context* const context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        if (c) {
            pcre2_set_match_limit(c, kMatchLimit);
            pcre2_set_depth_limit(c, kDepthLimit);
            pcre2_set_heap_limit(c, kHeapLimitKiB);
        }
        return c;
    }();
    return context;
}

std::optional<Match> Run(const Matcher::Compiled& re, std::string_view subject) {
    thread_local pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
    const auto start = re.budgetNs > 0 ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    const int rc = pcre2_match(re.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               PCRE2_NO_UTF_CHECK, data, const_cast<pcre2_match_context*>(Bounds()));
    if (re.budgetNs > 0) {
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        re.spentNs.fetch_add(took.count(), std::memory_order_relaxed);
    }
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        re.limitHits.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    if (rc < 0)
        return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    const std::uint32_t pairs = std::min<std::uint32_t>(pcre2_get_ovector_count(data), 16);
    Match m;
    for (auto& s : m.spans)
        s = {PCRE2_UNSET, PCRE2_UNSET};
    for (std::uint32_t i = 0; i < pairs && i < static_cast<std::uint32_t>(rc); ++i) {
        m.spans[i] = {ov[2 * i], ov[2 * i + 1]};
    }
    m.end = ov[1];
    return m;
}

// The UTF-8 bytes of the heading and where the line's body text begins,
// both as offsets into `subject`, after the checks that tell a heading from
// a sentence. Nothing when the line reads as body text; `weak` when it has
// a heading's shape but reads as a sentence that a heading may still be
// (LineMatch::weak).
struct Extent {
    std::size_t headingEnd;
    std::size_t bodyBegin;
    std::size_t titleBegin;
    bool weak = false;
};

bool IsBlankOrPunctuation(char32_t c) {
    return IsSpaceChar(c) || c == U'（' || c == U'）' || c == U'(' || c == U')' || c == U'【' || c == U'】' ||
           c == U'。' || c == U'！' || c == U'!' || c == U'.' || c == U'-' || c == U'—' || c == U'…';
}

// A title that only says the volume or chapter has ended: 第三卷终, 第一卷
// 完, 第五章（完）. Such a line ends what came before; it starts nothing.
bool IsEndWord(std::u32string_view t, bool volume) {
    while (!t.empty() && IsBlankOrPunctuation(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsBlankOrPunctuation(t.back()))
        t.remove_suffix(1);
    // A chapter may well be called 终了 or 结束; a volume hardly.
    static const char32_t* const kEndWords[] = {U"终", U"終", U"完", U"全文完", U"本卷完", U"本章完", U"全书完",
                                                U"全書完"};
    static const char32_t* const kVolumeEndWords[] = {U"完结", U"完結", U"结束", U"結束", U"终了", U"終了",
                                                      U"完毕", U"完畢", U"终结", U"終結"};
    for (const char32_t* w : kEndWords) {
        if (t == w)
            return true;
    }
    for (const char32_t* w : kVolumeEndWords) {
        if (volume && t == w)
            return true;
    }
    return false;
}

// Text after a special word that goes on as a sentence: 结局：众人散去，各自回家。
bool ReadsAsSentence(std::u32string_view t) {
    if (t.empty())
        return false;
    const char32_t last = t.back();
    if (last == U'。' || last == U'…' || last == U'，' || last == U'；' || last == U'：')
        return true;
    const bool comma = t.find(U'，') != std::u32string_view::npos || t.find(U'；') != std::u32string_view::npos;
    return comma && (last == U'！' || last == U'？' || last == U'”' || last == U'」');
}

std::optional<Extent> BuiltInExtent(const Matcher::Compiled& re, const Match& m, std::string_view subject,
                                    std::size_t lineChars, const std::string& unit) {
    const Groups& g = re.groups;
    // Where the free text after the heading's fixed part begins, and whether
    // something separates the two.
    std::size_t titleBegin;
    bool separated;
    if (re.kind == Kind::Special) {
        // The rule itself asks for a separator (or a number) after the word.
        const std::size_t restBegin = m.Begin(g.rest);
        titleBegin = restBegin == PCRE2_UNSET ? m.end : restBegin;
        separated = true;
        // 结局—— or 尾声： with nothing after it introduces a sentence.
        const std::size_t unitEnd = m.Begin(g.unit) + m.Span(subject, g.unit).size();
        if (restBegin != PCRE2_UNSET && restBegin == m.end && restBegin > unitEnd) {
            const std::u32string between = CodePoints(subject.substr(unitEnd, restBegin - unitEnd));
            if (!std::all_of(between.begin(), between.end(), IsSpaceChar))
                return std::nullopt;
        }
    } else {
        titleBegin = m.Begin(g.title);
        if (titleBegin == PCRE2_UNSET)
            titleBegin = m.end;
        separated = !m.Span(subject, g.sep).empty();
    }
    const std::string_view title = subject.substr(titleBegin, m.end - titleBegin);
    const std::u32string t = CodePoints(title);
    const bool english = !unit.empty() && static_cast<unsigned char>(unit[0]) < 0x80;

    if (re.kind == Kind::Special && ReadsAsSentence(t))
        return std::nullopt;
    if (re.kind != Kind::Special && IsEndWord(t, re.kind != Kind::Chapter))
        return std::nullopt;
    // English text wrapped at a fixed width: a long line that goes on from
    // "Book I." into a sentence is text ("BOOK I. (Folio), CHAPTER I. ...");
    // a chapter's long title wrapped so is a heading where one is expected.
    if (english && lineChars > kLongLine && t.find(U',') != std::u32string::npos) {
        if (re.kind != Kind::Chapter)
            return std::nullopt;
        return Extent{m.end, m.end, titleBegin, true};
    }

    bool weak = false;
    if (!t.empty() && !separated && re.kind != Kind::Special) {
        // 第一回合, 第二集团军: the number and unit begin an ordinary word.
        if (ContinuesAsWord(unit, t.front()))
            return std::nullopt;
        // 第三章说的是……: a sentence that begins with a chapter number; or a
        // heading whose glued title happens to read so (第二十八章后备计划).
        if (std::any_of(t.begin(), t.end(), IsSentencePunctuation) || IsParticle(t.front()) ||
            t.size() > kLongUnseparatedTitle)
            weak = true;
        // 第三部电影上映了: a volume's title is seldom glued to its unit.
        if (re.kind == Kind::Part)
            weak = true;
        if (weak && lineChars > kLongLine)
            return std::nullopt;
    }
    if (lineChars <= kLongLine && t.size() <= kLongTitle)
        return Extent{m.end, m.end, titleBegin, weak};
    if (weak)
        return std::nullopt;

    // A long line: the heading and the chapter's first sentence share it.
    // The heading ends at the last gap before the first sentence
    // punctuation; without a gap, at the number and unit when something
    // separated them from the text.
    std::size_t firstPunctuation = t.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (IsSentencePunctuation(t[i])) {
            firstPunctuation = i;
            break;
        }
    }
    std::optional<std::size_t> gap;
    for (std::size_t i = 1; i < std::min(firstPunctuation, kLongTitle + 1); ++i) {
        const bool wide = IsGapChar(t[i]);
        const bool doubleSpace = t[i] == U' ' && i + 1 < t.size() && t[i + 1] == U' ';
        if (wide || doubleSpace)
            gap = i;
    }
    if (gap) {
        std::size_t bodyAt = *gap;
        while (bodyAt < t.size() && IsSpaceChar(t[bodyAt]))
            ++bodyAt;
        if (bodyAt < t.size()) {
            return Extent{titleBegin + OffsetOfCodePoint(title, *gap), titleBegin + OffsetOfCodePoint(title, bodyAt),
                          titleBegin};
        }
    }
    if (separated) {
        std::size_t headingEnd = titleBegin;
        while (headingEnd > 0 && (subject[headingEnd - 1] == ' ' || subject[headingEnd - 1] == '\t'))
            --headingEnd;
        if (subject.substr(0, headingEnd).ends_with("\xE3\x80\x80"))
            headingEnd -= 3;
        return Extent{headingEnd, titleBegin, titleBegin};
    }
    return std::nullopt;
}

}  // namespace

bool IsBlankLine(std::string_view line) {
    const std::size_t indent = IndentOf(line);
    for (std::size_t i = indent; i < line.size(); ++i) {
        if (line[i] != '\r' && line[i] != '\n') return false;
    }
    return true;
}

namespace {

// Characters that show nothing, as GB18030 four-byte sequences: zero-width
// space, non-joiner and joiner, word joiner, byte-order mark. Pieces of
// downloaded text joined together leave them at line starts.
bool IsInvisibleAt(std::string_view line, std::size_t i) {
    if (i + 4 > line.size() || (line[i] != '\x81' && line[i] != '\x84'))
        return false;
    const std::string_view c = line.substr(i, 4);
    return c == "\x81\x36\xA4\x37" || c == "\x81\x36\xA4\x38" || c == "\x81\x36\xA4\x39" ||
           c == "\x81\x36\xAB\x36" || c == "\x84\x31\x95\x33";
}

}  // namespace

std::size_t IndentOf(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (i + 1 < line.size() && line[i] == '\xA1' && line[i + 1] == '\xA1') {
            i += 2;
        } else if (IsInvisibleAt(line, i)) {
            i += 4;
        } else {
            break;
        }
    }
    return i;
}

// The GBK spellings MayMatch looks for, converted once for the process.
struct Matcher::LeadWords {
    std::array<std::vector<std::string>, 256> byFirstByte;  // words a heading may begin with
    // The first two bytes of those words that are GBK characters: a quick
    // no for the lines of dialogue, whose “ shares its first byte with 【.
    std::bitset<65536> firstTwo;
    std::array<char, 2> di{};                                // 第

    static const LeadWords& Get() {
        static const LeadWords words = [] {
            LeadWords w;
            const std::string di = runtime::Utf8ToGbk("第");
            w.di = {di[0], di[1]};
            // The words a heading without a number may begin with (their
            // first two characters where they have more), and the noise
            // words and signs that sites put before a heading.
            for (const char* word :
                 {"卷", "序", "楔子", "引子", "引言", "前言", "尾声", "尾聲", "后记", "後記", "后序", "後序", "终章",
                  "終章", "大结", "大結", "结局", "結局", "番外", "跋", "完本", "完结", "完結", "正文", "文字", "书名",
                  "章节", "最新", "免费", "作品", "【", "〖", "［", "（", "〈", "「", "『", "｛", "☆", "★", "◆",
                  "◇", "●", "○", "■", "□", "※", "◎"}) {
                const std::string gbk = runtime::Utf8ToGbk(word);
                w.byFirstByte[static_cast<unsigned char>(gbk[0])].push_back(gbk);
                w.firstTwo.set(static_cast<unsigned char>(gbk[0]) << 8 | static_cast<unsigned char>(gbk[1]));
            }
            for (const char* sign : {"[", "(", "<", "{"})
                w.byFirstByte[static_cast<unsigned char>(sign[0])].push_back(sign);
            return w;
        }();
        return words;
    }
};

std::size_t FindDi(std::string_view line, std::size_t from, std::size_t chars) {
    static const std::string di = runtime::Utf8ToGbk("第");
    const std::size_t limit = std::min(line.size(), from + 2 * chars);
    std::size_t walked = from;  // a character boundary at or before the search point
    for (std::size_t at = from; at + 1 < limit;) {
        const void* hit = std::memchr(line.data() + at, di[0], limit - 1 - at);
        if (!hit)
            return std::string_view::npos;
        const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
        if (line[pos + 1] == di[1]) {
            // Only where a character begins: the byte may be a second byte.
            while (walked < pos)
                walked += runtime::CharLengthAt(line, walked);
            if (walked == pos)
                return pos;
        }
        at = pos + 1;
    }
    return std::string_view::npos;
}

Matcher::Matcher(const RuleSet& set, long userRuleBudgetMs) {
    const auto& rules = set.Rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Rule& r = rules[i];
        if (!r.enabled)
            continue;
        if (r.builtIn && r.name == kBookPatternRule) {
            m_learnBookPattern = true;
            continue;
        }
        std::string error;
        auto compiled = Compile(r.pattern, &error);
        if (!compiled) {
            m_problems.push_back(r.name + ": " + error);
            continue;
        }
        compiled->rule = static_cast<int>(i);
        compiled->name = r.name;
        compiled->kind = r.kind;
        compiled->builtIn = r.builtIn;
        if (!r.builtIn) {
            m_anyUserRule = true;
            compiled->budgetNs = std::int64_t{userRuleBudgetMs} * 1000000;
        }
        if (r.builtIn && r.name == kBareNumbersRule)
            m_bareNumbers = true;
        m_rules.push_back(std::move(compiled));
    }
    m_ruleCount = rules.size();
    // Words and signs that sites put before a heading: 正文, VIP章节,
    // empty or short tag brackets, stars.
    m_noise = Compile(
        "^(?:[【\\[〖［(（<〈「『{｛][ "
        "\\t\\x{3000}]*(?:正文|VIP|vip|ＶＩＰ|新书|更新|手打|无弹窗|無彈窗|精校|"
        "免费|首发)?[ "
        "\\t\\x{3000}]*[】\\]〗］)）>〉」』}｝]|正文卷|正文部分|正文|文字|书名|VIP卷|VIP章节|vip卷|ＶＩＰ卷|VIP|"
        "章节目录|最新章节|免费章节|作品相关|[☆★◆◇●○■□※◎]+[、.．]?)[ \\t\\x{3000}:：]*",
        nullptr);
    // A site's own running number before the heading: "12|【12】", "1、第一章".
    m_siteNumber =
        Compile("^(?<num>[0-9]{1,5})[ \\t]*[、.．|｜:：][ \\t\\x{3000}]*(?=第|【|\\[|〖|［)", nullptr);
    m_lead = &LeadWords::Get();
}

Matcher::~Matcher() = default;

std::vector<std::string> Matcher::SetAside() const {
    std::vector<std::string> names;
    for (const auto& re : m_rules) {
        if (re->SetAside())
            names.push_back(re->name);
    }
    return names;
}


bool Matcher::MayMatch(std::string_view line) const {
    if (m_anyUserRule)
        return true;
    const std::size_t indent = IndentOf(line);
    if (indent >= line.size())
        return false;
    const auto first = static_cast<unsigned char>(line[indent]);
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))
        return true;
    if (m_bareNumbers && ((first >= '0' && first <= '9') || first >= 0x80))
        return true;
    const std::string_view rest = line.substr(indent);
    if (first < 0x80 || (rest.size() >= 2 && m_lead->firstTwo.test(first << 8 | static_cast<unsigned char>(rest[1])))) {
        for (const auto& word : m_lead->byFirstByte[first]) {
            if (rest.starts_with(word))
                return true;
        }
    }
    // A site's number before the heading ("1、第一章"), 第 after noise words
    // (正文), or after other text and a gap. This runs on every line of a
    // book: most have no 第 in their first characters and leave at memchr.
    return FindDi(line, indent, kPrefixChars) != std::string_view::npos;
}

std::optional<LineMatch> Matcher::Match(std::string_view line, bool weak) const {
    if (!MayMatch(line))
        return std::nullopt;
    const std::size_t indent = IndentOf(line);
    if (auto m = MatchAt(line, indent, true, weak)) {
        if (m->kind == Kind::Chapter && m->number && HasSecondHeading(line, *m)) {
            m->secondHeading = true;
        }
        return m;
    }
    if (FindDi(line, indent, kPrefixChars) == std::string_view::npos)
        return std::nullopt;
    return MatchAfterPrefix(line, indent, weak);
}

namespace {

bool IsGbkGap(std::string_view line, std::size_t at, std::size_t n) {
    return n == 1 ? line[at] == ' ' || line[at] == '\t' : n == 2 && line[at] == '\xA1' && line[at + 1] == '\xA1';
}

// Sentence punctuation in GBK: ，。！？；“”「」 (a prefix before a heading holds none).
bool IsGbkSentencePunctuation(std::string_view line, std::size_t at, std::size_t n) {
    if (n != 2)
        return false;
    static const std::vector<std::string> kMarks = [] {
        std::vector<std::string> marks;
        for (const char* m : {"，", "。", "！", "？", "；", "“", "”", "「", "」", "…"})
            marks.push_back(runtime::Utf8ToGbk(m));
        return marks;
    }();
    const std::string_view c = line.substr(at, 2);
    return std::find(kMarks.begin(), kMarks.end(), c) != kMarks.end();
}

bool IsGbkClosingBracket(std::string_view line, std::size_t at, std::size_t n) {
    if (n == 1)
        return line[at] == ']' || line[at] == ')';
    static const std::vector<std::string> kClosing = [] {
        std::vector<std::string> marks;
        for (const char* m : {"】", "〗", "］", "）", "〉", "」", "』", "》"})
            marks.push_back(runtime::Utf8ToGbk(m));
        return marks;
    }();
    const std::string_view c = line.substr(at, n);
    return std::find(kClosing.begin(), kClosing.end(), c) != kClosing.end();
}

}  // namespace

std::optional<LineMatch> Matcher::MatchAfterPrefix(std::string_view line, std::size_t indent, bool weak) const {
    std::size_t at = indent;
    for (std::size_t chars = 0; at < line.size() && chars < kPrefixChars; ++chars) {
        const std::size_t n = runtime::CharLengthAt(line, at);
        if (IsGbkSentencePunctuation(line, at, n))
            return std::nullopt;
        if (at > indent && IsGbkGap(line, at, n)) {
            const std::size_t gapStart = at;
            std::size_t next = at;
            while (next < line.size()) {
                const std::size_t k = runtime::CharLengthAt(line, next);
                if (!IsGbkGap(line, next, k))
                    break;
                next += k;
            }
            if (FindDi(line, next, 1) == next) {
                auto m = MatchAt(line, next, false, weak);
                if (m && m->number && (m->kind == Kind::Chapter || m->kind == Kind::Part)) {
                    m->prefixEnd = gapStart;
                    return m;
                }
            }
            chars += (next - at) / 2;
            at = next;
            continue;
        }
        // A site's tag in brackets right before the heading: 【笔趣阁 www.x.com】第一章.
        if (at > indent && IsGbkClosingBracket(line, at, n)) {
            std::size_t next = at + n;
            while (next < line.size() && IsGbkGap(line, next, runtime::CharLengthAt(line, next)))
                next += runtime::CharLengthAt(line, next);
            if (FindDi(line, next, 1) == next) {
                auto m = MatchAt(line, next, false, weak);
                if (m && m->number && (m->kind == Kind::Chapter || m->kind == Kind::Part)) {
                    m->prefixEnd = at + n;
                    return m;
                }
            }
        }
        at += n;
    }
    return std::nullopt;
}

bool Matcher::HasSecondHeading(std::string_view line, const LineMatch& first) const {
    std::size_t at = std::max(first.titleBegin, first.headingBegin + 2);
    bool afterGap = false, anyGap = false;
    while (at < line.size()) {
        const std::size_t n = runtime::CharLengthAt(line, at);
        if (IsGbkGap(line, at, n)) {
            afterGap = anyGap = true;
        } else {
            if (afterGap && n == 2 && line[at] == m_lead->di[0] && line[at + 1] == m_lead->di[1]) {
                const auto second = MatchAt(line, at, false, false);
                if (second && second->kind == Kind::Chapter && second->unit == first.unit)
                    return true;
            }
            afterGap = false;
        }
        at += n;
    }
    // 【第一章】甲　【第二章】乙, 1、第一章　2、第二章: the same shape again.
    return anyGap && HasSecondShape(line.substr(first.headingBegin));
}

std::optional<LineMatch> Matcher::MatchAt(std::string_view line, std::size_t indent, bool allowSameLine,
                                          bool weak) const {
    if (indent >= line.size())
        return std::nullopt;
    // The head of the line, cut at a character boundary, decoded.
    std::size_t headEnd = indent;
    std::size_t lineChars = 0;
    while (headEnd < line.size() && headEnd - indent < kHeadBytes) {
        headEnd += runtime::CharLengthAt(line, headEnd);
        ++lineChars;
    }
    headEnd = std::min(headEnd, line.size());
    for (std::size_t at = headEnd; at < line.size(); at += runtime::CharLengthAt(line, at))
        ++lineChars;
    const std::string_view gbkHead = line.substr(indent, headEnd - indent);
    const std::string utf8 = runtime::GbkToUtf8(gbkHead);

    // UTF-8 offset in the head to GBK offset in the line. Each GBK character
    // is one code point, so the two texts are walked side by side once; only
    // where they do not pair (bytes that make no character) is each character
    // decoded on its own.
    thread_local std::vector<std::uint16_t> gbkAt;  // by UTF-8 offset
    gbkAt.assign(utf8.size() + 1, 0);
    bool paired = true;
    {
        std::size_t g = 0, u = 0;
        while (g < gbkHead.size() && u < utf8.size()) {
            const std::size_t n = runtime::CharLengthAt(gbkHead, g);
            const auto lead = static_cast<unsigned char>(utf8[u]);
            const std::size_t m = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            for (std::size_t k = 0; k < m && u + k <= utf8.size(); ++k)
                gbkAt[u + k] = static_cast<std::uint16_t>(g);
            g += n;
            u += m;
        }
        paired = g == gbkHead.size() && u == utf8.size();
        if (paired)
            gbkAt[utf8.size()] = static_cast<std::uint16_t>(gbkHead.size());
    }
    auto gbkOffset = [&](std::size_t utf8Offset) {
        if (paired)
            return indent + gbkAt[std::min(utf8Offset, utf8.size())];
        std::size_t g = 0, u = 0;
        while (g < gbkHead.size() && u < utf8Offset) {
            const std::size_t n = runtime::CharLengthAt(gbkHead, g);
            u += runtime::GbkToUtf8(gbkHead.substr(g, n)).size();
            g += n;
        }
        return indent + g;
    };

    std::size_t skipped = 0;  // noise bytes (UTF-8) before the heading
    std::optional<int> siteNumber;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string_view subject = std::string_view(utf8).substr(skipped);
        std::optional<LineMatch> weakMatch;
        for (const auto& re : m_rules) {
            if (re->SetAside())
                continue;
            const auto m = Run(*re, subject);
            if (!m || m->end == 0)
                continue;
            LineMatch out;
            out.rule = re->rule;
            out.kind = re->kind;
            out.userRule = !re->builtIn;
            std::string unit(m->Span(subject, re->groups.unit));
            for (char& c : unit)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            out.unit = unit;
            const std::string_view num = m->Span(subject, re->groups.num);
            if (!num.empty()) {
                out.number = ParseNumber(num);
                if (!out.number)
                    out.number = EnglishNumber(num);
                if (!out.number)
                    continue;  // 第X章 with something that is no number
            }
            // A site's number stands only before a heading of the same number.
            if (siteNumber && out.number != siteNumber)
                continue;
            // Where the heading begins in the subject: after the noise for
            // the built-in rules; where a user's pattern matched (or its
            // group "title") for the user's.
            std::size_t begin = 0;
            Extent extent{m->end, m->end, m->end};
            if (re->builtIn) {
                const auto e = BuiltInExtent(*re, *m, subject, lineChars, unit);
                if (!e)
                    continue;
                extent = *e;
            } else {
                const std::size_t titleAt = m->Begin(re->groups.title);
                if (titleAt != PCRE2_UNSET) {
                    begin = titleAt;
                    extent.headingEnd = titleAt + m->Span(subject, re->groups.title).size();
                } else {
                    begin = m->spans[0].first;
                }
                extent.titleBegin = begin;
            }
            if (extent.weak && !weak)
                continue;
            // Trailing spaces are not part of the heading.
            std::string_view heading = subject.substr(begin, extent.headingEnd - begin);
            while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t'))
                heading.remove_suffix(1);
            while (heading.ends_with("\xE3\x80\x80"))
                heading.remove_suffix(3);
            if (heading.empty())
                continue;
            std::size_t bodyAt = extent.bodyBegin;
            while (bodyAt < subject.size() && (subject[bodyAt] == ' ' || subject[bodyAt] == '\t'))
                ++bodyAt;
            while (subject.substr(bodyAt, 3) == "\xE3\x80\x80")
                bodyAt += 3;
            out.weak = extent.weak;
            out.headingBegin = gbkOffset(skipped + begin);
            out.headingEnd = gbkOffset(skipped + begin + heading.size());
            out.titleBegin = std::min(gbkOffset(skipped + extent.titleBegin), out.headingEnd);
            out.bodyBegin = bodyAt >= subject.size() && headEnd == line.size() ? line.size()
                                                                               : gbkOffset(skipped + bodyAt);

            // 第一卷 风起 第一章 少年: a chapter heading after a volume
            // heading on the same line.
            if (allowSameLine && (out.kind == Kind::Part || out.kind == Kind::Volume)) {
                for (std::size_t at = out.headingBegin; at < out.headingEnd;) {
                    const std::size_t n = runtime::CharLengthAt(line, at);
                    const bool space = IsGbkGap(line, at, n);
                    at += n;
                    if (!space || at >= out.headingEnd)
                        continue;
                    const std::size_t next = at + IndentOf(line.substr(at));
                    if (next >= out.headingEnd)
                        continue;
                    const auto chapter = MatchAt(line, next, false, false);
                    if (chapter && (chapter->kind == Kind::Chapter || chapter->kind == Kind::Special)) {
                        out.chapterOnSameLine = next;
                        std::size_t end = at;
                        while (end > out.headingBegin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
                            --end;
                        while (end >= out.headingBegin + 2 && line[end - 1] == '\xA1' &&
                               line[end - 2] == '\xA1')
                            end -= 2;
                        out.headingEnd = end;
                        out.titleBegin = std::min(out.titleBegin, end);
                        break;
                    }
                }
            }
            if (out.weak) {
                // A later rule may still take the line as it stands.
                if (!weakMatch)
                    weakMatch = std::move(out);
                continue;
            }
            return out;
        }
        if (weakMatch)
            return weakMatch;
        // No rule at this point: try again after a site's number or a noise word.
        if (!siteNumber && m_siteNumber) {
            if (const auto site = Run(*m_siteNumber, subject); site && site->end > 0) {
                siteNumber = ParseNumber(site->Span(subject, m_siteNumber->groups.num));
                if (siteNumber) {
                    skipped += site->end;
                    continue;
                }
            }
        }
        if (!m_noise)
            break;
        const auto noise = Run(*m_noise, subject);
        if (!noise || noise->end == 0)
            break;
        skipped += noise->end;
    }
    return std::nullopt;
}

}  // namespace qx::headings
