// Compiled as GBK: the fragment indent and the messages are GBK bytes.
#include "output/page_generation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "output/messages.h"
#include "runtime/files.h"
#include "text/chapters.h"

namespace qx::output {
namespace {

namespace fs = std::filesystem;
using runtime::Replace;

constexpr std::string_view kBreak = "<p>";
constexpr std::string_view kIndent = "　　";  // two ideographic spaces: the paragraph indent
static_assert(kIndent.size() == 4);


const Text kNoText;

// Replaces every placeholder `what` that begins a character of `text`: the
// bytes of a placeholder ("{作者}") inside a book's text may also stand
// across characters (a '{' that is the trail byte of a GBK character), and
// replacing those would split the character and leave its lead byte to join
// what is put in.
//
// `withAt(hit)` gives what the placeholder found at byte `hit` of `text` is
// replaced by.
template <class With>
Text ReplacePlaceholderBy(std::string_view text, std::string_view what, With&& withAt) {
    std::size_t hit = what.empty() ? std::string_view::npos : text.find(what);
    if (hit == std::string_view::npos) return Text(text);
    Text out;
    out.reserve(text.size() + 64);
    std::size_t copied = 0;  // the text before this is in `out`
    std::size_t known = 0;   // a character begins here, at or before `hit`
    while (hit != std::string_view::npos) {
        // A byte below 0x30 is never part of another character (GBK trail
        // bytes are 30-39 and 40-FE), so a character begins right after
        // one: the walk to `hit` starts at the nearest such byte.
        std::size_t at = hit;
        while (at > known && static_cast<unsigned char>(text[at - 1]) >= 0x30) --at;
        while (at < hit) at += runtime::CharLengthAt(text, at);
        if (at == hit) {
            out.append(text, copied, hit - copied);
            out.append(withAt(hit));
            copied = known = hit + what.size();
        } else {
            known = at;  // found inside a character: look on from the next one
        }
        hit = text.find(what, known);
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

Text ReplacePlaceholder(std::string_view text, std::string_view what, std::string_view with) {
    return ReplacePlaceholderBy(text, what, [with](std::size_t) { return with; });
}

// The first `what` at or after `from` that begins a character of `text`, or
// npos (the search "img src" must not start at an 'i' that is the trail byte
// of a GBK character).
std::size_t FindCharacters(std::string_view text, std::string_view what, std::size_t from = 0) {
    std::size_t known = from;  // a character begins here
    for (std::size_t hit = text.find(what, from); hit != std::string_view::npos; hit = text.find(what, known)) {
        std::size_t at = hit;
        while (at > known && static_cast<unsigned char>(text[at - 1]) >= 0x30) --at;
        while (at < hit) at += runtime::CharLengthAt(text, at);
        if (at == hit) return hit;
        known = at;
    }
    return std::string_view::npos;
}

// A set of bytes to look for in long texts: one look-up per byte, where
// find_first_of compares each byte with every byte of the set.
struct ByteSet {
    std::array<bool, 256> has{};
    constexpr explicit ByteSet(std::string_view bytes) {
        for (const char c : bytes) has[static_cast<unsigned char>(c)] = true;
    }
    std::size_t FindIn(std::string_view text, std::size_t from = 0) const {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (has[static_cast<unsigned char>(text[i])]) return i;
        }
        return std::string_view::npos;
    }
};
constexpr ByteSet kHtmlSpecial("&<>");
constexpr ByteSet kScriptSpecial("\\\r\n");

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t FindIgnoringCase(std::string_view text, std::string_view lowerWhat, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), lowerWhat.begin(),
                                lowerWhat.end(), [](char a, char b) { return AsciiLower(a) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// U+2028 and U+2029 as GB18030 writes them (81 36 A6 35, 81 36 A6 36). A
// script engine before ES2019, the CHM viewer's among them, ends a string
// literal at either, and the whole script fails; written as \u2028 and
// \u2029 they read the same everywhere. `n` is the length of the character
// at `at`: a match that is not a whole character is none.
std::string_view SeparatorEscapeAt(std::string_view text, std::size_t at, std::size_t n) {
    if (n != 4 || text.compare(at, 3, "\x81\x36\xA6") != 0) return {};
    if (text[at + 3] == '\x35') return "\\u2028";
    if (text[at + 3] == '\x36') return "\\u2029";
    return {};
}

// The byte ranges of an HTML page that are the contents of its script
// elements, from the end of "<script ...>" to the next "</script" (ASCII
// case ignored). '<' is never part of a longer character, so every tag
// found is one.
std::vector<std::pair<std::size_t, std::size_t>> ScriptContents(std::string_view page) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t at = 0;
    while ((at = FindIgnoringCase(page, "<script", at)) != std::string_view::npos) {
        const std::size_t after = at + 7;
        if (after < page.size() && (std::isalnum(static_cast<unsigned char>(page[after])) || page[after] == '-')) {
            at = after;  // another element ("<scripts>")
            continue;
        }
        const std::size_t open = page.find('>', after);
        if (open == std::string_view::npos) break;
        std::size_t close = FindIgnoringCase(page, "</script", open + 1);
        if (close == std::string_view::npos) close = page.size();
        ranges.emplace_back(open + 1, close);
        at = close;
    }
    return ranges;
}

// True when byte `at` of an HTML page lies in the value of an attribute that
// a browser runs as script: an event attribute ("onclick=") or an address
// beginning "javascript:". The tag is read from its '<' on, attribute by
// attribute; quotes, '=', blanks and the brackets are never part of a
// longer character, so a GBK text in the tag cannot mislead the reading.
bool InScriptAttribute(std::string_view page, std::size_t at) {
    const std::size_t open = page.rfind('<', at);
    if (open == std::string_view::npos) return false;
    const std::size_t close = page.rfind('>', at);
    if (close != std::string_view::npos && close > open) return false;  // not inside a tag
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/'; };
    std::size_t i = open + 1;
    while (i < at && !blank(page[i])) ++i;  // the element's name
    while (i < at) {
        while (i < at && blank(page[i])) ++i;
        const std::size_t nameStart = i;
        while (i < at && !blank(page[i]) && page[i] != '=') ++i;
        Text name(page.substr(nameStart, i - nameStart));
        for (char& c : name) c = AsciiLower(c);
        while (i < at && blank(page[i])) ++i;
        if (i >= at || page[i] != '=') continue;  // an attribute without a value
        ++i;
        while (i < at && blank(page[i]) && page[i] != '/') ++i;
        const char quote = i < at && (page[i] == '"' || page[i] == '\'') ? page[i] : '\0';
        const std::size_t valueStart = quote ? i + 1 : i;
        std::size_t valueEnd = quote ? page.find(quote, valueStart) : valueStart;
        if (!quote) {
            while (valueEnd < page.size() && page[valueEnd] != '>' && (!blank(page[valueEnd]) || page[valueEnd] == '/')) {
                ++valueEnd;
            }
        }
        if (valueEnd == std::string_view::npos || valueEnd >= at) {
            return name.compare(0, 2, "on") == 0 || FindIgnoringCase(page.substr(valueStart, at - valueStart),
                                                                     "javascript:", 0) == 0;
        }
        i = valueEnd + (quote ? 1 : 0);
    }
    return false;
}

// The book's title or author in an HTML page: HTML text everywhere, so
// "<", "&" and quotes read as themselves in text and in attribute values.
// Inside a script element of the page it is also made safe for a script
// string: a template's script may well write it into the page, and an
// entity can only ever show as itself there, never run. In an attribute
// that runs as script (onclick, a "javascript:" address) the browser reads
// the HTML first and the script after it: a script string made HTML.
Text ReplaceBookName(std::string_view page, std::string_view what, std::string_view name) {
    if (page.find(what) == std::string_view::npos) return Text(page);
    const Text asHtml = runtime::EscapeHtml(name);
    const Text inScript = EscapeForScript(asHtml, Backslashes::Literal);
    const Text inScriptAttribute = runtime::EscapeHtml(EscapeForScript(name, Backslashes::Literal));
    const auto scripts = ScriptContents(page);
    return ReplacePlaceholderBy(page, what, [&](std::size_t hit) -> std::string_view {
        for (const auto& [from, to] : scripts) {
            if (hit >= from && hit < to) return inScript;
        }
        return InScriptAttribute(page, hit) ? inScriptAttribute : asHtml;
    });
}

// A volume or chapter title as HTML. A picture title ("<img ..."), the
// book's own picture item, keeps its tag when the tag is a plain picture;
// whatever follows the tag, and any other title, is text.
Text TitleAsHtml(std::string_view title) {
    if (text::IsPictureTitle(title)) {
        if (const std::size_t n = text::ImageTagAt(title, 0)) return Text(title.substr(0, n)) + runtime::EscapeHtml(title.substr(n));
    }
    return runtime::EscapeHtml(title);
}

// A chapter's text as HTML: "&", "<" and ">" become entities, so no line of
// a downloaded book is taken for markup. A chapter that shows a picture
// (its text holds "img src") keeps its plain picture tags. Nothing when the
// text holds none of the three: it is its own HTML then.
std::optional<Text> BodyAsHtml(std::string_view raw) {
    std::size_t at = kHtmlSpecial.FindIn(raw);
    if (at == std::string_view::npos) return std::nullopt;
    const bool pictures = FindCharacters(raw, "img src") != std::string_view::npos;
    Text out;
    out.reserve(raw.size() + raw.size() / 64);
    std::size_t i = 0;
    for (; at != std::string_view::npos; at = kHtmlSpecial.FindIn(raw, i)) {
        out.append(raw, i, at - i);
        i = at + 1;
        if (raw[at] == '<' && pictures) {
            if (const std::size_t n = text::ImageTagAt(raw, at)) {
                out.append(raw, at, n);
                i = at + n;
                continue;
            }
        }
        out += raw[at] == '&' ? "&amp;" : raw[at] == '<' ? "&lt;" : "&gt;";
    }
    out.append(raw, i, std::string_view::npos);
    return out;
}

// Bytes the entities of BodyAsHtml added to a text that holds no picture
// tag: every '&' in it begins one of them.
std::size_t EntityBytes(std::string_view html) {
    std::size_t extra = 0;
    for (std::size_t at = html.find('&'); at != std::string_view::npos; at = html.find('&', at + 1)) {
        extra += html.compare(at, 5, "&amp;") == 0 ? 4 : 3;
    }
    return extra;
}

// Step 6 of the paragraph rules: a run of paragraph breaks is one break.
// (Repeating "replace every <p><p> by <p>" until none is left does exactly
// this, since "<p>" cannot overlap itself.)
Text CollapseBreaks(std::string_view s) {
    Text out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = s.find(kBreak, pos);
        if (at == std::string_view::npos) break;
        out.append(s, pos, at + kBreak.size() - pos);
        pos = at + kBreak.size();
        while (s.compare(pos, kBreak.size(), kBreak) == 0) pos += kBreak.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Step 7: blanks and ideographic spaces right after a break go. Breaks that
// come together this way stay two: a line of blanks is an empty paragraph.
Text DropBlanksAfterBreaks(std::string_view s) {
    Text out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = s.find(kBreak, pos);
        if (at == std::string_view::npos) break;
        out.append(s, pos, at + kBreak.size() - pos);
        pos = at + kBreak.size();
        for (;;) {
            if (pos < s.size() && s[pos] == ' ') {
                ++pos;
            } else if (s.compare(pos, runtime::kIdeographicSpace.size(), runtime::kIdeographicSpace) == 0) {
                pos += runtime::kIdeographicSpace.size();
            } else {
                break;
            }
        }
    }
    out.append(s.substr(pos));
    return out;
}

// The body made safe inside document.write ('...'). An apostrophe would
// end the string: it becomes a double quote. The Next step doubles every
// backslash of the book, so the text can stand in a script string as it
// is; a backslash run of odd length (a GBK character whose second byte is
// 5C, doubled with its neighbour) would escape the character after it, so
// it gets one more. U+2028 and U+2029 are written as escapes, and so is a
// line end that is not part of a CR LF.
void MakeBodyScriptSafe(Text& s) {
    bool escapes = false;
    for (char& c : s) {
        if (c == '\'') c = '"';  // 27 is never part of a longer character
        escapes = escapes || kScriptSpecial.has[static_cast<unsigned char>(c)];
    }
    if (!escapes && s.find("\x81\x36\xA6") == Text::npos) return;
    Text out;
    out.reserve(s.size() + 16);
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (const std::size_t n = runtime::CharLengthAt(s, i); n > 1) {
            const std::string_view escape = SeparatorEscapeAt(s, i, n);
            if (escape.empty()) {
                out.append(s, i, n);
            } else {
                out.append(escape);
            }
            i += n;
        } else if (c == '\\') {
            std::size_t j = i;
            while (j < s.size() && s[j] == '\\') ++j;
            const std::size_t run = j - i;
            out.append(run + run % 2, '\\');
            i = j;
        } else {
            switch (c) {
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                default: out += c;
            }
            ++i;
        }
    }
    s.swap(out);
}

// The tree node of chapter k: k + its volume number; -1 when the lists do
// not say.
int NodeOfChapter(const text::ChapterIndex& index, std::size_t k) { return index.NodeOfChapter(static_cast<int>(k)); }

std::optional<Text> ReadText(const fs::path& path) { return runtime::ReadWholeFile(path); }

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Where the common placeholders stand: an HTML page, or a script whose
// strings the page's scripts use as plain text (the window title).
enum class Where { Page, Script };

Text Substitute(std::string_view text, const PageContext& page, runtime::Ui& ui, std::string_view title,
                std::string_view content, Where where) {
    if (TitleMissing(page.title)) {
        ui.Message(msg::kTitleMissing);
        return {};
    }
    if (AuthorMissing(page.author)) {
        ui.Message(msg::kAuthorMissing);
        return {};
    }
    Text out(text);
    if (!title.empty()) out = ReplacePlaceholder(out, "{标题}", title);
    if (!content.empty()) out = ReplacePlaceholder(out, "{内容}", content);
    if (where == Where::Page) {
        out = ReplaceBookName(out, "{书名}", page.title);
        out = ReplaceBookName(out, "{作者}", page.author);
        out = ReplacePlaceholder(out, "{制作}", page.Parameter(param::kMaker));
        out = ReplacePlaceholder(out, "{版权}", page.Parameter(param::kCopyright));
    } else {
        out = ReplacePlaceholder(out, "{书名}", EscapeForScript(page.title, Backslashes::Literal));
        out = ReplacePlaceholder(out, "{作者}", EscapeForScript(page.author, Backslashes::Literal));
        out = ReplacePlaceholder(out, "{制作}", EscapeForScript(page.Parameter(param::kMaker), Backslashes::Literal));
        out = ReplacePlaceholder(out, "{版权}",
                                 EscapeForScript(page.Parameter(param::kCopyright), Backslashes::Literal));
    }
    out = ReplacePlaceholder(out, "{上一页}", page.Parameter(param::kPrevious));
    out = ReplacePlaceholder(out, "{目录}", page.Parameter(param::kContents));
    out = ReplacePlaceholder(out, "{下一页}", page.Parameter(param::kNext));
    out = ReplacePlaceholder(out, "{模板}", page.templateCount > 1 ? std::string_view(page.Parameter(param::kTemplateMenu))
                                                         : std::string_view());
    return ReplacePlaceholder(out, "{链接}", page.Parameter(param::kLinks));
}

}  // namespace

const Text& PageContext::Parameter(int row) const {
    if (!parameters || row < 1 || row >= static_cast<int>(parameters->size())) return kNoText;
    return (*parameters)[static_cast<std::size_t>(row)];
}

bool TitleMissing(std::string_view title) { return title.empty() || title == msg::kTitlePrompt; }
bool AuthorMissing(std::string_view author) { return author.empty() || author == msg::kAuthorPrompt; }

Text SubstitutePlaceholders(std::string_view text, const PageContext& page, runtime::Ui& ui, std::string_view title,
                            std::string_view content) {
    return Substitute(text, page, ui, title, content, Where::Page);
}

Text EscapeLineSeparators(std::string_view script) {
    if (script.find("\x81\x36\xA6") == std::string_view::npos) return Text(script);
    Text out;
    out.reserve(script.size() + 8);
    for (std::size_t i = 0; i < script.size();) {
        const std::size_t n = runtime::CharLengthAt(script, i);
        const std::string_view escape = SeparatorEscapeAt(script, i, n);
        if (escape.empty()) {
            out.append(script, i, n);
        } else {
            out.append(escape);
        }
        i += n;
    }
    return out;
}

Text EscapeForScript(std::string_view text, Backslashes backslashes) {
    Text out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const std::size_t n = runtime::CharLengthAt(text, i); n > 1) {
            const std::string_view escape = SeparatorEscapeAt(text, i, n);
            if (escape.empty()) {
                out.append(text, i, n);
            } else {
                out.append(escape);
            }
            i += n;
            continue;
        }
        // A lead byte with no trail byte after it stands alone; a browser
        // shows it as U+FFFD. Before a quote or a line end, which get a
        // backslash here, it would take that backslash (5C) for its trail
        // byte and leave the quote unescaped; at the end it would join
        // whatever the text is put before. So it is written as the escape
        // of U+FFFD instead.
        if (c >= 0x81 && c <= 0xFE) {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (i + 1 == text.size() || next == '\'' || next == '"' || next == '\r' || next == '\n') {
                out += "\\ufffd";
                ++i;
                continue;
            }
        }
        switch (c) {
            case '\\': {
                std::size_t j = i;
                while (j < text.size() && text[j] == '\\') ++j;
                const std::size_t run = j - i;
                out.append(backslashes == Backslashes::Literal ? 2 * run : run + run % 2, '\\');
                i = j;
                continue;
            }
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

Text BuildChapterFragmentOf(const text::Book& book, int chapter, const PageContext& page, int* size) {
    const auto& index = book.index;
    if (chapter < 0 || chapter >= index.ChapterCount()) return {};
    const auto k = static_cast<std::size_t>(chapter);

    // The heading: the script writes the names into the page, so they go in
    // as HTML made safe for the script string they stand in.
    const int node = NodeOfChapter(index, k);
    const Text& label = k < index.labels.size() ? index.labels[k] : kNoText;
    const Text& volume = node >= 0 ? index.tree.TextOf(index.tree.At(node).parent) : kNoText;
    const Text& title = node >= 0 ? index.tree.TextOf(node) : index.titles[k];
    Text heading = ReplacePlaceholder(page.Parameter(param::kFragmentHeading), "{卷章序}",
                           EscapeForScript(runtime::EscapeHtml(label), Backslashes::Escaped));
    heading = ReplacePlaceholder(heading, "{卷名}", EscapeForScript(TitleAsHtml(volume), Backslashes::Escaped));
    heading = ReplacePlaceholder(heading, "{章名}", EscapeForScript(TitleAsHtml(title), Backslashes::Escaped));
    heading = EscapeLineSeparators(heading);

    // The body as it stands in the working text (a start past its end reads
    // nothing, an end before the start too).
    std::string_view raw;
    if (book.workingText.IsOpen() && k + 1 < index.ChapterEnd.size() && k < index.ChapterStart.size()) {
        const std::string_view text = book.workingText.Bytes();
        const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(index.ChapterStart[k], 0,
                                                                             static_cast<std::int64_t>(text.size())));
        const std::int64_t length = index.ChapterEnd[k + 1] - index.ChapterStart[k];
        if (length > 0) raw = text.substr(start, static_cast<std::size_t>(length));
    }

    // Each step below holds its input and its output only: a chapter of a
    // few hundred megabytes (a book that is one long line) is never held
    // more than twice beside the working text.
    // The text is made HTML first, so every "<p>" below is a paragraph
    // break of the fragment's own and none comes from the book.
    Text body;
    if (auto html = BodyAsHtml(raw)) {
        body = Replace(*html, "\r\n", kBreak);                             // line ends become breaks
    } else {
        body = Replace(raw, "\r\n", kBreak);
    }
    {
        std::string_view rest = body;
        while (rest.substr(0, kBreak.size()) == kBreak) rest.remove_prefix(kBreak.size());  // no break first
        Text collapsed = CollapseBreaks(rest);                            // one break per gap
        Text().swap(body);
        body = DropBlanksAfterBreaks(collapsed);                          // no blanks after a break
    }
    body = Replace(body, kBreak, Text(kBreak) + Text(kIndent));           // indent every paragraph
    const std::string_view trimmed = runtime::Trim(body);
    const auto from = static_cast<std::size_t>(trimmed.data() - body.data());
    body.erase(from + trimmed.size());
    body.erase(0, from);
    // The paragraph indent goes in front below; it holds no "img src". The
    // size counts the book's characters, not the bytes of the entities.
    if (size) {
        *size = FindCharacters(body, "img src") != Text::npos
                    ? 0
                    : static_cast<int>(kIndent.size() + body.size() - EntityBytes(body));
    }
    MakeBodyScriptSafe(body);

    Text out;
    out.reserve(heading.size() + kIndent.size() + body.size() + 20);
    out.append(heading).append("document.write ('").append(kIndent).append(body).append("')");
    return out;
}

Text BuildChapterFragment(text::Book& book, const PageContext& page) {
    auto& index = book.index;
    if (index.cursor < 0 || index.cursor >= index.ChapterCount()) return {};
    int size = 0;
    Text fragment = BuildChapterFragmentOf(book, index.cursor, page, &size);
    if (index.sizes.size() < index.titles.size()) index.sizes.resize(index.titles.size(), 0);
    index.sizes[static_cast<std::size_t>(index.cursor)] = size;
    return fragment;
}

Text BuildPageTableLines(const text::ChapterIndex& index) {
    const auto& tree = index.tree;
    Text table;
    table.reserve(index.titles.size() * 64);
    for (std::size_t k = 0; k < index.titles.size(); ++k) {
        const int node = NodeOfChapter(index, k);
        const int parent = node >= 0 ? tree.At(node).parent : -1;
        Text title = node >= 0 ? tree.TextOf(node) : index.titles[k];
        // Longer titles are cut short in the tree; the chapter list holds
        // them whole, with the volume name in front.
        if (title.size() > 255) {
            title = index.titles[k];
            if (parent >= 0) title = Replace(title, tree.TextOf(parent) + " ", "", 1, 1);
        }
        const int size = k < index.sizes.size() ? index.sizes[k] / 2 : 0;
        table.append(" pages[").append(std::to_string(k)).append("]=['");
        table.append(EscapeForScript(runtime::EscapeHtml(k < index.labels.size() ? index.labels[k] : kNoText),
                                     Backslashes::Escaped));
        table.append("','").append(EscapeForScript(TitleAsHtml(title), Backslashes::Escaped));
        table.append("','").append(std::to_string(size)).append("'");
        if (parent >= 0 && parent == node - 1) {
            table.append(",'").append(EscapeForScript(TitleAsHtml(tree.TextOf(parent)), Backslashes::Escaped)).append("'");
        }
        table.append("];\r\n");
    }
    return table;
}

Text BuildPageTable(const text::ChapterIndex& index, const PageContext& page, runtime::Ui& ui) {
    const Text script = ReplacePlaceholder(page.Parameter(param::kPageScript), "{PAGE}", BuildPageTableLines(index));
    // The book's title, author and the two free texts stand inside script
    // strings in page.js that become the window title: plain text there.
    return EscapeLineSeparators(Substitute(script, page, ui, {}, {}, Where::Script));
}

bool WriteWholeFile(const fs::path& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

FileWrite WriteFileIfAbsent(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return FileWrite::Kept;
    return WriteWholeFile(path, bytes) ? FileWrite::Written : FileWrite::Failed;
}

TemplatePagesResult WriteTemplatePages(const fs::path& ebookDirectory, const PageContext& page, runtime::Ui& ui) {
    TemplatePagesResult result;
    const fs::path folder = ebookDirectory / "index";
    const fs::path chapterPage = folder / "chapter.htm";
    if (!Exists(chapterPage)) {
        ui.Status(msg::kTemplateWithoutChapterPage);
        return result;
    }
    result.hasChapterPage = true;

    auto write = [&](const fs::path& path, std::string_view bytes) {
        if (!WriteWholeFile(path, bytes)) result.failedFiles.push_back(path);
    };
    auto read = [&](const fs::path& path) -> std::optional<Text> {
        auto text = ReadText(path);
        if (!text) result.failedFiles.push_back(path);
        return text;
    };

    const auto chapterTemplate = read(chapterPage);
    if (!chapterTemplate) return result;
    const Text chapter = SubstitutePlaceholders(*chapterTemplate, page, ui, page.Parameter(param::kTitleChapter),
                                                page.Parameter(param::kContentChapter));
    write(chapterPage, chapter);

    const fs::path indexPage = folder / "index.htm";
    if (const auto indexTemplate = Exists(indexPage) ? read(indexPage) : std::optional<Text>(chapter)) {
        write(indexPage, SubstitutePlaceholders(*indexTemplate, page, ui, page.Parameter(param::kTitleIndex),
                                                page.Parameter(param::kContentIndex)));
    }

    struct ListPage {
        const char* file;
        int title, content, chapters;
    };
    for (const ListPage& p : {ListPage{"volume.htm", param::kTitleVolume, param::kContentVolume, param::kChaptersVolume},
                              ListPage{"readall.htm", param::kTitleReadall, param::kContentReadall,
                                       param::kChaptersReadall}}) {
        const fs::path path = folder / p.file;
        if (!Exists(path)) continue;
        const auto text = read(path);
        if (!text) continue;
        const Text filled = SubstitutePlaceholders(*text, page, ui, page.Parameter(p.title), page.Parameter(p.content));
        write(path, ReplacePlaceholder(filled, "{章节}", page.Parameter(p.chapters)));
    }
    return result;
}

Text BuildStartPage(const PageContext& page, runtime::Ui& ui) {
    return ReplacePlaceholder(SubstitutePlaceholders(page.Parameter(param::kStartPage), page, ui), "{默认模板}", "index1");
}

Text TemplateMenuItems(const std::vector<Text>& templateNames) {
    Text items;
    for (std::size_t i = 0; i < templateNames.size(); ++i) {
        items.append("<option value=\"../index").append(std::to_string(i + 1)).append("/index.htm\">");
        items.append(EscapeForScript(runtime::EscapeHtml(templateNames[i]), Backslashes::Literal));
    }
    return items;
}

Text BuildTemplateMenuScript(std::string_view items, const PageContext& page) {
    return EscapeLineSeparators(ReplacePlaceholder(page.Parameter(param::kMenuScript), "{模板项目}", items));
}

}  // namespace qx::output
