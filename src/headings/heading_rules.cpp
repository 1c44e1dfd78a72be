/*
 * Defines the built-in heading rules as PCRE2 patterns assembled from shared macros, and reads and
 * writes the rules file that switches them on or off and adds the user's own rules.
 * RuleSet::BuiltIn copies the kBuiltIn table in order. FromFileText starts from that set, applies
 * each file line's on/off state to a built-in rule by name or collects a user rule, then puts the
 * user rules in front. ToFileText writes the same line format back, turning lines it could not
 * read into comments. LoadRules and SaveRules tie this to heading_rules.txt in the program home,
 * and PatternError compiles a pattern only to report whether it is valid.
 */
#include "headings/heading_rules.h"

// Must come before the include: it selects the 8-bit code-unit API, which works on UTF-8 text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "runtime/encoding.h"
#include "runtime/files.h"

namespace qx::headings {

// These names are how the file refers to the two rules; a builtin line whose name matches no table
// entry is refused as unread.
const char* const kBareNumbersRule = "编号 标题";
const char* const kBookPatternRule = "本书的标题格式";

namespace {

// Chinese numerals as headings write them, with the financial and
// traditional forms.
#define QX_CN_DIGITS "零〇○一二两兩三四五六七八九十百千万萬廿卅壹贰貳叁參肆伍陆陸柒捌玖拾佰仟"
// The character class accepts numerals in any order and mix, so 十十 still matches here, and the
// expression does not decide whether the text is a real number. Digit runs are capped at 7 and
// Chinese runs at 12.
#define QX_NUMBER "(?<num>[0-9０-９]{1,7}|[" QX_CN_DIGITS "]{1,12})"
// Space, tab or the ideographic space U+3000.
#define QX_SPACE "[ \\t\\x{3000}]"
// What may stand between a heading's number and its title; a closing
// bracket ends a bracketed heading (【第一章】标题).
#define QX_SEPARATOR "(?<sep>[ \\t\\x{3000}:：、，,.．·‧•・|｜_\\-—】\\]〗］]*)"
// An opening bracket before 第 (【第一章】标题).
#define QX_OPEN "(?:[【\\[〖［]" QX_SPACE "*)?"
// The trailing \b stops a word number from matching the start of a longer word: "Chapter tenth"
// fails after "ten" because t follows. The letters are lower case, and the rules that use this
// macro add (?i).
#define QX_ENGLISH_NUMBER                                                                               \
    "(?<num>[0-9]{1,5}|[ivxlcdm]{1,10}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|" \
    "thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty)\\b"

// One entry of the constant table; enabled is the state a rule has before any file changes it.
struct BuiltInRule {
    const char* name;
    Kind kind;
    const char* pattern;
    bool enabled;
};

// Most specific first. A chapter unit comes before the volume units so that
// 第一集 counts as a volume only beside real chapters (see Kind::Part).
const BuiltInRule kBuiltIn[] = {
    {"第N章", Kind::Chapter,
     "^" QX_OPEN "第" QX_SPACE "*" QX_NUMBER QX_SPACE "*(?<unit>[章回节節话話幕])" QX_SEPARATOR "(?<title>.*)$",
     true},
    {"第N卷", Kind::Part,
     "^" QX_OPEN "第" QX_SPACE "*" QX_NUMBER QX_SPACE "*(?<unit>[卷部集篇季册冊])" QX_SEPARATOR "(?<title>.*)$",
     true},
    {"卷N", Kind::Part,
     "^(?<unit>卷)" QX_SPACE "*" QX_NUMBER "(?<sep>[ \\t\\x{3000}:：、·‧•・．._\\-—]+|$)(?<title>.*)$", true},
    {"序/楔子/尾声/番外", Kind::Special,
     "^(?<title>(?<unit>序章|序言|序幕|序曲|序|楔子|引子|引言|前言|尾声|尾聲|后记|後記|终章|終章|大结局|"
     "大結局|"
     "结局|結局|番外篇|番外|后序|後序|跋|完本感言|完结感言|完結感言)"
     "(?:(?:[ \\t\\x{3000}:：、·_\\-—]+|(?=[0-9０-９一二三四五六七八九十]))(?<rest>.*))?)$",
     true},
    {"Chapter N", Kind::Chapter,
     "(?i)^(?<unit>chapter|chap\\.|ch\\.)[ \\t]*" QX_ENGLISH_NUMBER "(?<sep>[ \\t:.\\-—]*)(?<title>.*)$",
     true},
    {"Part N", Kind::Part,
     "(?i)^(?<unit>part|book|volume|vol\\.)[ \\t]*" QX_ENGLISH_NUMBER "(?<sep>[ \\t:.\\-—]*)(?<title>.*)$",
     true},
    // Bare numbers (001 标题, 一、标题) are common in lists inside chapters
    // too, so this one is off until the user turns it on.
    {kBareNumbersRule, Kind::Chapter,
     "^(?<num>[0-9０-９]{1,4}|[一二三四五六七八九十百]{1,6})(?<sep>[、.．:：]|[ \\t\\x{3000}]+)"
     "(?<title>[^ \\t\\x{3000}].{0,29})$",
     false},
    // Not an expression: the heading pattern that the book itself follows,
    // learned from its lines (outline.h, families.h).
    {kBookPatternRule, Kind::Chapter, "", true},
};

// Takes the text up to the first tab and drops that tab from `line`. With no tab, the rest is the
// field and `line` becomes empty, so later calls return empty fields.
std::string_view NextField(std::string_view& line) {
    const auto tab = line.find('\t');
    std::string_view field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    return field;
}

// Dropping CR and LF lets files with CRLF line ends read the same as LF ones.
std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Chapter:
            return "chapter";
        case Kind::Part:
            return "part";
        case Kind::Volume:
            return "volume";
        case Kind::Special:
            return "special";
    }
    // Reached only for a value outside the four enumerators.
    return "chapter";
}

std::optional<Kind> KindFromName(std::string_view name) {
    // Compares exactly and case-sensitively with KindName, so "Chapter" is not a kind.
    for (const Kind k : {Kind::Chapter, Kind::Part, Kind::Volume, Kind::Special}) {
        if (name == KindName(k))
            return k;
    }
    return std::nullopt;
}

RuleSet RuleSet::BuiltIn() {
    RuleSet set;
    for (const auto& b : kBuiltIn)
        set.m_rules.push_back({b.name, b.kind, b.pattern, b.enabled, true});
    return set;
}

void RuleSet::AddUserRule(std::string pattern, Kind kind, std::string name) {
    // Skips past the user rules already at the front, so the new rule lands after them and just
    // before the first built-in.
    auto firstBuiltIn = m_rules.begin();
    while (firstBuiltIn != m_rules.end() && !firstBuiltIn->builtIn)
        ++firstBuiltIn;
    // An empty name falls back to the pattern text, the same name FromFileText gives user rules.
    if (name.empty())
        name = pattern;
    m_rules.insert(firstBuiltIn, Rule{std::move(name), kind, std::move(pattern), true, false});
}

std::string RuleSet::ToFileText() const {
    std::string out =
        "# Heading rules of QX e-book maker (UTF-8), tried in this order.\n"
        "# on|off <TAB> builtin <TAB> name                a built-in rule\n"
        "# on|off <TAB> chapter|part|volume|special <TAB> pattern   a rule of your own (PCRE2);\n"
        "#   a group named num gives the heading's number; the heading is what the pattern matches.\n";
    // Lines that could not be read stay in the file, as comments the user
    // can mend.
    for (const std::string& line : m_unread)
        out += "# " + line + "\n";
    for (const Rule& r : m_rules) {
        out += r.enabled ? "on\t" : "off\t";
        out +=
            r.builtIn ? std::string("builtin\t") + r.name : std::string(KindName(r.kind)) + "\t" + r.pattern;
        out += "\n";
    }
    return out;
}

RuleSet RuleSet::FromFileText(std::string_view text, std::vector<std::string>* problems) {
    // Built-in rules start at their defaults, so one the file never names keeps its default state.
    RuleSet set = BuiltIn();
    std::vector<Rule> user;
    int lineNumber = 0;
    std::string_view line, whole;
    // Reports "第 N 行" with the current line number. Unless keep is set, the whole line is stored
    // in m_unread so ToFileText writes it back as a comment.
    auto complain = [&](const std::string& why, bool keep = false) {
        if (problems)
            problems->push_back("第 " + std::to_string(lineNumber) + " 行：" + why);
        if (!keep)
            set.m_unread.emplace_back(whole);
    };
    // Drops a UTF-8 byte order mark so the first line's on/off field still compares equal.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // A file saved by an editor in GBK is read as GBK, and told.
    std::string recoded;
    // recoded lives for the whole function because text is only a view into it after this point.
    if (!runtime::IsUtf8(text)) {
        recoded = runtime::GbkToUtf8(text);
        text = recoded;
        if (problems)
            problems->push_back("文件不是 UTF-8 文本，已按 GBK 读取（保存规则时将存为 UTF-8）");
    }
    while (!text.empty()) {
        const auto lf = text.find('\n');
        // whole keeps the complete trimmed line for complain, since NextField consumes line.
        whole = line = TrimLineEnd(text.substr(0, lf));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        const std::string_view state = NextField(line);
        const std::string_view kind = NextField(line);
        // rest is everything after the second tab, tabs included, so a pattern may itself contain
        // tabs.
        const std::string_view rest = line;
        if (state != "on" && state != "off") {
            complain("第一栏应为 on 或 off，这一行未使用");
            continue;
        }
        const bool enabled = state == "on";
        if (kind == "builtin") {
            bool found = false;
            // The loop does not stop at a match, and later lines overwrite earlier ones: "on
            // builtin 第N章" followed by "off builtin 第N章" leaves the rule off.
            for (Rule& r : set.m_rules) {
                if (r.builtIn && r.name == rest) {
                    r.enabled = enabled;
                    found = true;
                }
            }
            if (!found)
                complain("没有名为“" + std::string(rest) + "”的内置规则，这一行未使用");
            continue;
        }
        const auto k = KindFromName(kind);
        if (!k) {
            complain("未知的类型“" + std::string(kind) + "”（应为 chapter、part、volume 或 special），这一行未使用");
            continue;
        }
        if (rest.empty()) {
            complain("规则缺少正则表达式，这一行未使用");
            continue;
        }
        // A pattern that fails to compile is reported with keep=true, so the rule is still added
        // and written back as a rule, not as a comment.
        if (const auto error = PatternError(std::string(rest)))
            complain("正则表达式有误（" + *error + "），这条规则不起作用", true);
        user.push_back(Rule{std::string(rest), *k, std::string(rest), enabled, false});
    }
    // User rules go in front of all built-in rules, in the order the file lists them.
    set.m_rules.insert(set.m_rules.begin(), user.begin(), user.end());
    return set;
}

std::string DescribeRuleProblems(const std::filesystem::path& file, const std::vector<std::string>& problems) {
    std::string out = "标题规则文件 " + file.string() + " 有问题：";
    for (const auto& p : problems)
        out += "\n" + p;
    return out;
}

std::filesystem::path RulesFilePath(const std::filesystem::path& home) {
    return home / "heading_rules.txt";
}

RuleSet LoadRules(const std::filesystem::path& home, std::vector<std::string>* problems) {
    const auto text = runtime::ReadWholeFile(RulesFilePath(home));
    // A missing file silently gives the built-in rules; only a file that exists but cannot be read
    // adds a problem. The error_code overload keeps exists from throwing.
    if (!text) {
        std::error_code ec;
        if (problems && std::filesystem::exists(RulesFilePath(home), ec))
            problems->push_back("文件无法读取，只用内置规则");
        return RuleSet::BuiltIn();
    }
    return RuleSet::FromFileText(*text, problems);
}

bool SaveRules(const std::filesystem::path& home, const RuleSet& rules) {
    return runtime::WriteFileAtomically(RulesFilePath(home), rules.ToFileText());
}

std::optional<std::string> PatternError(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Compiled with UTF and UCP, so \d, \w and \b follow Unicode properties. The compiled code is
    // freed at once, since only the error matters here.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code) {
        pcre2_code_free(code);
        return std::nullopt;
    }
    PCRE2_UCHAR message[256];
    // The message is written into a fixed 256-unit buffer; the offset is in code units, which in
    // this 8-bit build are bytes of the pattern.
    pcre2_get_error_message(error, message, sizeof message);
    return std::string(reinterpret_cast<const char*>(message)) + " (at offset " + std::to_string(offset) +
           ")";
}

}  // namespace qx::headings
