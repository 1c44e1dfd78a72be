#include "cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <iostream>
#include <thread>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "app/parameter_store.h"
#include "image/image_inspect.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/template_list.h"
#include "app/user_home.h"
#include "cli/batch.h"
#include "cli/usage.h"
#include "epub/epub_writer.h"
#include "epub/messages.h"
#include "headings/heading_rules.h"
#include "output/messages.h"
#include "output/output_run.h"
#include "projects/chm_project.h"
#include "projects/packer_project.h"
#include "runtime/shell.h"
#include "text/messages.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/system_paths.h"
#include "text/book_info.h"
#include "text/chapters.h"
#include "text/next_step.h"
#include "text/preview.h"

namespace qx::cli {
namespace {

using runtime::Answer;
using runtime::Buttons;
using runtime::Icon;

// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none did.
// The work sees it as the user's 取消: what it was writing is removed, an
// older e-book stays, and the program ends with 128 + the signal's number.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void AskToStop(int signal) { g_stopSignal = signal; }

// A second signal ends the program at once (the handler is reset by the first).
void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Talks to the user on stderr and answers questions from the flags: the
// UTF-16 question from --yes/--no, the question about an existing e-book
// directory from --overwrite. A question without its flag is refused, never
// guessed.
class CliUi : public runtime::Ui {
public:
    CliUi(std::ostream& err, std::optional<bool> utf16Answer, bool overwrite = false, bool quiet = false)
        : m_err(err), m_utf16Answer(utf16Answer), m_overwrite(overwrite), m_quiet(quiet),
          m_terminal(&err == &std::cerr && ::isatty(2)) {}
    // A quiet run that fails still says why: the last status it kept back.
    ~CliUi() override {
        EndProgressLine();
        // A message the run held back says more than the last status (which
        // may be only the progress of a step that went well).
        const std::string& why = m_lastMessage.empty() ? m_lastStatus : m_lastMessage;
        if (m_quiet && !m_succeeded && !m_told && !why.empty()) {
            m_err << "qxebook: error: " << why << "\n";
        }
    }
    void Succeeded() { m_succeeded = true; }

    void Status(std::string_view gbkText, bool) override {
        // What guides the window's user to the next page is no news here:
        // the command line says what it read in its own words (ReportBook).
        if (text::msg::IsWindowGuidance(gbkText)) return;
        const std::string text = runtime::GbkToUtf8(gbkText);
        if (m_quiet) {
            if (text.empty() || text.back() != '%') m_lastStatus = text;
            return;
        }
        // Progress percentages come one per chapter: print every tenth, or
        // none on a terminal, where the progress line shows them.
        if (!text.empty() && text.back() == '%' && text.find_first_not_of("0123456789") == text.size() - 1) {
            if (m_terminal) return;
            const int percent = std::atoi(text.c_str());
            if (percent % 10 != 0 || percent == m_lastPercent) return;
            m_lastPercent = percent;
            // On a pipe or in a log, which work the percentage is of.
            if (!m_stage.empty()) {
                m_err << "qxebook: " << m_stage << " " << text << "\n";
                return;
            }
        }
        EndProgressLine();
        m_err << "qxebook: " << text << "\n";
    }
    Answer Ask(std::string_view gbkText, Buttons buttons, Icon icon, std::string_view gbkTitle) override {
        if (buttons == Buttons::Ok) {
            Message(gbkText, icon);
            return Answer::Ok;
        }
        const bool epubExists = gbkText.starts_with(epub::msg::kEpubExists);
        const bool exists = gbkText == output::msg::kEbookExists || epubExists;
        const bool unicode = gbkText == text::msg::kLooksLikeUnicode;
        if (unicode && m_utf16Answer) return *m_utf16Answer ? Answer::Yes : Answer::No;
        if (exists && m_overwrite) return Answer::Yes;
        m_told = true;
        m_refused = true;
        EndProgressLine();
        // The window's question is no question here: the command line says
        // what it did instead and which option asks for the other way.
        if (exists) {
            const std::string what = epubExists ? runtime::GbkToUtf8(gbkText.substr(epub::msg::kEpubExists.size()))
                                                : m_target;
            m_err << "qxebook: " << (what.empty() ? std::string("the e-book") : what)
                  << " exists and is left as it is: --overwrite replaces it"
                  << " (the old one goes to the trash under its own name once the new one is complete)\n";
        } else if (unicode) {
            m_err << "qxebook: the text looks like UTF-16 and --convert none reads it as GBK; nothing was read: "
                     "run again with --yes to convert it from UTF-16, or --no to read it as GBK\n";
        } else {
            m_err << "qxebook: " << (gbkTitle.empty() ? "" : runtime::GbkToUtf8(gbkTitle) + " ")
                  << runtime::GbkToUtf8(gbkText) << "\n"
                  << "qxebook: refusing to guess the answer: run again with --yes or --no\n";
        }
        return buttons == Buttons::YesNoCancel ? Answer::Cancel : Answer::No;
    }
    void Message(std::string_view gbkText, Icon icon) override {
        if (m_quiet && icon != Icon::Error) {
            m_lastMessage = runtime::GbkToUtf8(gbkText);
            return;
        }
        m_told = true;
        EndProgressLine();
        m_err << "qxebook: " << (icon == Icon::Error ? "error: " : "") << runtime::GbkToUtf8(gbkText) << "\n";
    }
    // On a terminal one line that keeps being rewritten: stage, percent, count.
    void Progress(std::string_view gbkStage, std::int64_t done, std::int64_t total) override {
        if (m_quiet || total <= 0) return;
        if (!m_terminal) {
            std::string stage = runtime::GbkToUtf8(gbkStage);
            if (stage != m_stage) m_lastPercent = -1;
            m_stage = std::move(stage);
            return;
        }
        const auto percent = static_cast<int>(done * 100 / total);
        if (percent == m_lastLinePercent && done != total) return;
        m_lastLinePercent = percent;
        m_err << "\r\033[K" << "qxebook: " << runtime::GbkToUtf8(gbkStage) << " " << percent << "%";
        if (total > 4) m_err << " (" << done << "/" << total << ")";
        m_lineOpen = true;
        // The line of finished work ends at once: what comes next (on
        // standard output too) starts on a line of its own.
        if (done >= total) EndProgressLine();
        m_err << std::flush;
    }
    // The e-book directory the run may find in its way, for what is said
    // when it is there (UTF-8).
    void SetTarget(std::string utf8Path) { m_target = std::move(utf8Path); }
    bool CancelRequested() override { return g_stopSignal != 0; }
    bool Refused() const { return m_refused; }
    bool Quiet() const { return m_quiet; }

private:
    void EndProgressLine() {
        if (!m_lineOpen) return;
        m_err << "\n";
        m_lineOpen = false;
        m_lastLinePercent = -1;
    }

    std::ostream& m_err;
    std::optional<bool> m_utf16Answer;
    bool m_overwrite;
    bool m_quiet;
    bool m_terminal;
    bool m_refused = false;
    bool m_lineOpen = false;
    bool m_succeeded = false;
    bool m_told = false;  // an error or a refusal was printed
    std::string m_lastStatus;
    std::string m_target;
    std::string m_lastMessage;  // the last message --quiet kept back (UTF-8)
    std::string m_stage;  // of the work whose percentages are printed (UTF-8)
    int m_lastPercent = -1;
    int m_lastLinePercent = -1;
};

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;              // the last value of each option
    std::map<std::string, std::vector<std::string>> lists;  // every value, for repeated options
    std::set<std::string> flags;
    bool stdinBook = false;  // the book is standard input, kept in a file for the run
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
              const std::set<std::string>& boolean) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            std::string name = a;
            std::optional<std::string> value;
            if (const auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            if (valued.count(name)) {
                if (!value) {
                    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
                    value = args[++i];
                }
                o.values[name] = *value;
                o.lists[name].push_back(*value);
            } else if (boolean.count(name) && !value) {
                o.flags.insert(name);
            } else {
                throw UsageError("unknown option " + a);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // Not a book: "-" alone is standard input, and the program has
            // no one-letter options (-o is no --out).
            throw UsageError("unknown option " + a);
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

void JsonString(std::ostream& out, std::string_view utf8) {
    out << '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out << "\\u00" << hex[c >> 4] << hex[c & 15];
                } else {
                    out << ch;
                }
        }
    }
    out << '"';
}

void JsonGbkOrNull(std::ostream& out, const std::vector<runtime::Text>& list, std::size_t k) {
    if (k < list.size()) {
        JsonString(out, runtime::GbkToUtf8(list[k]));
    } else {
        out << "null";
    }
}

const char* ModeName(text::LayoutMode mode) {
    switch (mode) {
        case text::LayoutMode::SeparateLines: return "separate";
        case text::LayoutMode::OneLine: return "one-line";
        case text::LayoutMode::Headings: return "headings";
    }
    return "separate";
}

// How many warnings stderr names one by one.
constexpr std::size_t kWarningsNamed = 20;

// 999980 as "999,980".
std::string GroupedThousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

// What the Next step read and found, on stderr: the encoding, the mode, and
// each chapter that the check of headings mode found suspicious.
// "1 chapter", "2 chapters".
std::string Counted(std::int64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

void ReportBook(const text::Book& book, std::ostream& err) {
    const auto& index = book.index;
    // The tree's nodes that are no chapter's: a book without volumes has its
    // chapters at the top.
    const int chapters = index.ChapterCount();
    int volumes = static_cast<int>(index.tree.Nodes().size());
    for (int k = 0; k < chapters; ++k) volumes -= index.NodeOfChapter(k) >= 0 ? 1 : 0;
    err << "qxebook: read as " << book.encoding << ", mode " << ModeName(book.mode) << ": " << Counted(chapters, "chapter");
    if (volumes > 0) err << " in " << Counted(volumes, "volume");
    err << "\n";
    for (const auto& f : index.families) {
        err << "qxebook: " << (f.volume ? "volume" : "chapter") << " headings like \"" << f.shape << "\": " << f.lines
            << (f.learned ? " (the book's own pattern)" : "") << "\n";
    }
    // A book of many empty or misnumbered chapters would bury the terminal
    // in warnings: the first few are named, the rest counted (--json keeps
    // them all).
    const std::size_t shown = std::min(index.warnings.size(), kWarningsNamed);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& w = index.warnings[i];
        const auto k = static_cast<std::size_t>(w.chapter);
        err << "qxebook: warning: chapter " << w.chapter + 1 << " ("
            << (k < index.titles.size() ? runtime::GbkToUtf8(index.titles[k]) : std::string()) << "): "
            << text::WarningKindName(w.kind) << ": " << runtime::GbkToUtf8(w.text) << "\n";
    }
    if (const std::size_t rest = index.warnings.size() - shown; rest > 0) {
        // "…" in UTF-8, as the terminal reads it.
        err << "qxebook: \xE2\x80\xA6 and " << GroupedThousands(rest) << " more warning" << (rest == 1 ? "" : "s")
            << " (--json lists them all)\n";
    }
}

void PrintJson(std::ostream& out, const text::Book& book) {
    const auto& index = book.index;
    out << "{\"chapters\":[";
    for (std::size_t k = 0; k < index.titles.size(); ++k) {
        if (k) out << ',';
        out << "{\"title\":";
        JsonGbkOrNull(out, index.titles, k);
        out << ",\"volume\":";
        JsonGbkOrNull(out, index.volumeNumbers, k);
        out << ",\"label\":";
        JsonGbkOrNull(out, index.labels, k);
        out << ",\"start\":" << index.ChapterStart[k] << ",\"end\":" << index.ChapterEnd[k + 1] << '}';
    }
    out << "],\"tree\":[";
    const auto& nodes = index.tree.Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out << ',';
        out << "{\"text\":";
        JsonString(out, runtime::GbkToUtf8(nodes[i].text));
        out << ",\"parent\":" << nodes[i].parent << '}';
    }
    out << "],\"bytes\":" << book.workingText.Size() << ",\"encoding\":";
    JsonString(out, book.encoding);
    out << ",\"mode\":";
    JsonString(out, ModeName(book.mode));
    out << ",\"notes\":[";
    for (std::size_t i = 0; i < book.notes.size(); ++i) {
        if (i) out << ',';
        JsonString(out, runtime::GbkToUtf8(book.notes[i]));
    }
    out << "],\"families\":[";
    for (std::size_t i = 0; i < index.families.size(); ++i) {
        const auto& f = index.families[i];
        if (i) out << ',';
        out << "{\"shape\":";
        JsonString(out, f.shape);
        out << ",\"kind\":\"" << (f.volume ? "volume" : "chapter") << "\",\"learned\":" << (f.learned ? "true" : "false")
            << ",\"lines\":" << f.lines << '}';
    }
    out << "],\"warnings\":[";
    for (std::size_t i = 0; i < index.warnings.size(); ++i) {
        const auto& w = index.warnings[i];
        if (i) out << ',';
        out << "{\"chapter\":" << w.chapter << ",\"kind\":\"" << text::WarningKindName(w.kind) << "\",\"text\":";
        JsonString(out, runtime::GbkToUtf8(w.text));
        out << '}';
    }
    out << "]}\n";
}

// The tree as an indented outline; chapter nodes carry their label.
void PrintOutline(std::ostream& out, const text::Book& book) {
    const auto& index = book.index;
    const auto& tree = index.tree;
    // Chapter k sits at node k + its volume number; map nodes back to chapters.
    std::vector<int> chapterOfNode(static_cast<std::size_t>(tree.Count()), -1);
    for (std::size_t k = 0; k < index.volumeNumbers.size(); ++k) {
        const auto node = static_cast<std::size_t>(k) + std::stoul("0" + index.volumeNumbers[k]);
        if (node < chapterOfNode.size()) chapterOfNode[node] = static_cast<int>(k);
    }
    // The lines are gathered in GBK and converted a block at a time: one
    // conversion per line costs more than the rest of printing a book of
    // very many chapters.
    std::string block;
    auto flush = [&](std::size_t atLeast) {
        if (block.size() < atLeast)
            return;
        out << runtime::GbkToUtf8(block);
        block.clear();
    };
    // A chapter's line: its text and where it lies in the working text.
    auto appendChapter = [&](const std::string& text, std::size_t k) {
        block.append(text)
            .append("  [")
            .append(std::to_string(index.ChapterStart[k]))
            .append(", ")
            .append(std::to_string(index.ChapterEnd[k + 1]))
            .append(")\n");
    };
    constexpr std::size_t kBlockBytes = 64 << 10;
    int volumes = 0;
    for (int i = 0; i < tree.Count(); ++i) {
        const int chapter = chapterOfNode[static_cast<std::size_t>(i)];
        block.append(static_cast<std::size_t>(tree.Level(i)) * 4, ' ');
        if (chapter < 0) {
            ++volumes;
            block.append(tree.At(i).text).append("\n");
        } else {
            const auto k = static_cast<std::size_t>(chapter);
            block.append(k < index.labels.size() ? index.labels[k] : std::string("-")).append("  ");
            appendChapter(tree.At(i).text, k);
        }
        flush(kBlockBytes);
    }
    if (tree.Count() == 0) {
        for (std::size_t k = 0; k < index.titles.size(); ++k) {
            appendChapter(index.titles[k], k);
            flush(kBlockBytes);
        }
    }
    flush(1);
    out << Counted(index.ChapterCount(), "chapter") << ", " << Counted(volumes, "volume") << ", " << book.workingText.Size()
        << " bytes of text\n";
}

// Writes preview.htm, the contents page of the whole book, into --out (the
// current directory by default) and leaves it there.
int WritePreview(const Options& o, const text::FilePage& page, const text::Book& book, std::ostream& out,
                 std::ostream& err) {
    const auto bytes = text::BuildPreviewPage(book.index.tree, page.title, page.author,
                                              text::PictureDirectoryOf(page.inputPath));
    if (!bytes) {
        err << "qxebook: error: the book has no volumes or chapters to preview\n";
        return 1;
    }
    const std::filesystem::path dir = o.values.count("--out") ? o.values.at("--out") : ".";
    const auto written = text::WritePreviewFile(dir, *bytes);
    if (!written) {
        err << "qxebook: error: cannot write " << (dir / text::kPreviewFileName).string() << "\n";
        return 1;
    }
    out << written->string() << "\n";
    return 0;
}

runtime::HomeLayout HomeOf(const Options& o, std::ostream& err);

// The page "文件" from the options; nothing when the book cannot be read or
// the file name gives no title or author (told on `err`).
std::optional<text::FilePage> FilePageOf(const Options& o, std::ostream& err) {
    if (o.positional.empty()) {
        throw UsageError(o.command == "convert" ? "convert needs a BOOK.txt, several, or a FOLDER"
                                                : o.command + " needs a BOOK.txt");
    }
    if (o.positional.size() != 1) throw UsageError(o.command + " reads one BOOK.txt");
    if (o.flags.count("--yes") && o.flags.count("--no")) throw UsageError("--yes and --no exclude each other");

    text::FilePage page;
    page.inputPath = o.positional[0];
    std::error_code ec;
    if (!std::filesystem::exists(page.inputPath, ec)) {
        err << "qxebook: error: cannot read " << page.inputPath << ": no such file\n";
        return std::nullopt;
    }

    const std::string mode = o.values.count("--mode") ? o.values.at("--mode") : "auto";
    if (mode == "auto") {
        page.chooseMode = true;
    } else if (mode == "separate") {
        page.mode = text::LayoutMode::SeparateLines;
    } else if (mode == "one-line") {
        page.mode = text::LayoutMode::OneLine;
    } else if (mode == "headings") {
        page.mode = text::LayoutMode::Headings;
    } else {
        throw UsageError("--mode must be auto, separate, one-line or headings");
    }
    const std::string convert = o.values.count("--convert") ? o.values.at("--convert") : "auto";
    page.convert = convert != "auto" && convert != "none";
    if (convert == "auto") {
        page.detectEncoding = true;
    } else if (convert == "utf16") {
        page.fromUnicode = true;
    } else if (convert == "utf8") {
        page.fromUtf8 = true;
    } else if (convert == "big5") {
        page.fromBig5 = true;
    } else if (convert == "gbk-trad") {
        page.fromTraditionalGbk = true;
    } else if (convert != "none") {
        throw UsageError("--convert must be auto, none, utf8, utf16, big5 or gbk-trad");
    }
    if (o.flags.count("--simplify") && o.flags.count("--no-simplify")) {
        throw UsageError("--simplify and --no-simplify exclude each other");
    }
    page.simplify = o.flags.count("--simplify") > 0;
    page.keepTraditional = o.flags.count("--no-simplify") > 0;

    // Heading rules: the program home's, with those of --rule tried first.
    const auto config = HomeOf(o, err).config;
    std::vector<std::string> ruleProblems;
    headings::RuleSet rules = headings::LoadRules(config, &ruleProblems);
    if (!ruleProblems.empty() && !o.flags.count("--quiet")) {
        err << "qxebook: " << headings::DescribeRuleProblems(headings::RulesFilePath(config), ruleProblems) << "\n";
    }
    const auto given = o.lists.count("--rule") ? o.lists.at("--rule") : std::vector<std::string>{};
    for (auto r = given.rbegin(); r != given.rend(); ++r) {
        if (const auto error = headings::PatternError(*r)) throw UsageError("--rule " + *r + ": " + *error);
        rules.AddUserRule(*r);
    }
    page.rules = std::make_shared<const headings::RuleSet>(std::move(rules));

    // Title and author: as given, else proposed from the file's name and the
    // text's first lines, else the name itself and 佚名; said on stderr.
    if (o.values.count("--title")) page.title = runtime::Utf8ToGbk(o.values.at("--title"));
    if (o.values.count("--author")) page.author = runtime::Utf8ToGbk(o.values.at("--author"));
    if (page.title.empty() || page.author.empty()) {
        const bool fromStdin = o.stdinBook;
        const runtime::Text stem = fromStdin ? runtime::Text("stdin") : runtime::Utf8ToGbk(text::StemOf(page.inputPath));
        text::BookProposal names = text::ProposeBookNames(page.inputPath, fromStdin);
        text::FillMissing(names, stem);
        const bool quiet = o.flags.count("--quiet") > 0;
        auto take = [&](runtime::Text& field, const runtime::Text& proposed, text::InfoSource from, const char* what) {
            if (!field.empty()) return;
            field = proposed;
            if (quiet || field.empty() || from == text::InfoSource::FileName) return;
            err << "qxebook: " << what << " \"" << runtime::GbkToUtf8(field) << "\" "
                << (from == text::InfoSource::TextHead ? "from the text's first lines"
                    : from == text::InfoSource::RealName ? "from the file name"
                    : std::string_view(what) == "author" ? "(none found; give one with --author)"
                    : fromStdin                          ? "(standard input has no name; give one with --title)"
                                                          : "(the file name; give one with --title)")
                << "\n";
        };
        take(page.title, names.info.title, names.titleFrom, "title");
        take(page.author, names.info.author, names.authorFrom, "author");
    }
    if (page.title.empty()) {
        err << "qxebook: error: the file name gives no title; give one with --title\n";
        return std::nullopt;
    }
    return page;
}

std::optional<bool> Utf16Answer(const Options& o) {
    if (o.flags.count("--yes")) return true;
    if (o.flags.count("--no")) return false;
    return std::nullopt;
}

// inspect and preview: the Next step on a book, then print or write.
int Inspect(const Options& o, std::ostream& out, std::ostream& err) {
    auto page = FilePageOf(o, err);
    if (!page) return 1;
    CliUi ui(err, Utf16Answer(o), false, o.flags.count("--quiet") > 0);
    text::Book book;
    if (text::RunNextStep(*page, book, ui, !o.flags.count("--no-layout")) != text::NextStepResult::Loaded) return 1;
    if (!ui.Quiet()) ReportBook(book, err);
    ui.Succeeded();
    if (o.command == "preview") return WritePreview(o, *page, book, out, err);

    if (o.flags.count("--json")) {
        PrintJson(out, book);
    } else {
        PrintOutline(out, book);
    }
    return 0;
}

// Opens the parameter table of the program home; a fresh home gets the
// built-in table first (and is told so). False, told on `err`, when there is
// none or it is damaged.
bool OpenParameterTable(const std::filesystem::path& home, runtime::RecordDataSource& table, std::ostream& err,
                        bool quiet = false) {
    std::error_code ec;
    if (!std::filesystem::exists(app::ParameterTablePath(home), ec)) {
        if (!app::WriteDefaultTables(home)) {
            err << "qxebook: error: no parameter table in " << home.string() << " and none can be written\n";
            return false;
        }
        if (!quiet) err << "qxebook: no parameter table in " << home.string() << ": wrote the built-in one\n";
    }
    try {
        table.Open(app::ParameterTablePath(home));
    } catch (const runtime::RecordTableFormatError& e) {
        err << "qxebook: error: the parameter table is damaged (" << e.what()
            << "); 'qxebook params restore' replaces it with the built-in one\n";
        return false;
    }
    return true;
}

// The parameter texts of the program home.
std::optional<output::ParameterTexts> LoadParameters(const std::filesystem::path& home, std::ostream& err,
                                                     bool quiet = false) {
    runtime::RecordDataSource table;
    if (!OpenParameterTable(home, table, err, quiet)) return std::nullopt;
    return app::ReadParameterTexts(table);
}

// convert: the whole workflow without a window: the Next step (with the
// automatic layout), then the output run into the e-book directory.
// The EPUB of a loaded book into the Output directory; prints its path.
int WriteEpubOf(const Options& o, const text::FilePage& page, const text::Book& book,
                const std::filesystem::path& outputDirectory, CliUi& ui, std::ostream& out) {
    epub::EpubJob job;
    job.book = &book;
    job.title = page.title;
    job.author = page.author;
    job.outputDirectory = outputDirectory;
    job.inputFile = page.inputPath;
    if (o.values.count("--cover")) job.cover = std::filesystem::path(o.values.at("--cover"));
    if (o.values.count("--css")) job.css = std::filesystem::path(o.values.at("--css"));
    job.cssOnly = o.flags.count("--css-only") > 0;
    job.contents = o.flags.count("--epub-contents") > 0;
    const auto written = epub::WriteEpub(job, ui);
    if (!written.written) return 1;
    out << written.file.string() << "\n";
    ui.Succeeded();
    return 0;
}

// convert: the whole workflow without a window: the Next step (with the
// automatic layout), then the output run into the e-book directory, and the
// EPUB, CHM and packer project when asked.
// Several books (or a folder of them): each converted by a run of this
// program of its own, with the same options.
int ConvertSeveral(const Options& o, const std::vector<std::filesystem::path>& books, std::ostream& out,
                   std::ostream& err) {
    if (o.values.count("--title") || o.values.count("--author")) {
        throw UsageError("--title and --author name one book: with several, each book's file name gives them");
    }
    if (books.empty()) {
        err << "qxebook: error: no .txt books in " << o.positional.front() << "\n";
        return 1;
    }
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    if (auto j = o.values.find("--jobs"); j != o.values.end()) {
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(j->second.data(), j->second.data() + j->second.size(), n);
        if (ec != std::errc{} || end != j->second.data() + j->second.size() || n < 1 || n > 64) {
            throw UsageError("--jobs needs a count from 1 to 64");
        }
        jobs = n;
    }
    // A fresh program home gets its parameter table once, before the runs share it.
    const bool quiet = o.flags.count("--quiet") > 0;
    if (!o.flags.count("--epub-only") && !LoadParameters(HomeOf(o, err).home, err, quiet)) return 1;
    std::vector<std::string> options;
    for (const auto& [name, values] : o.lists) {
        if (name == "--jobs") continue;
        for (const auto& v : values) {
            options.push_back(name);
            options.push_back(v);
        }
    }
    for (const auto& flag : o.flags) {
        if (flag != "--quiet" && flag != "--verbose") options.push_back(flag);
    }
    // The program itself (QX_PROGRAM names another one, for tests that run
    // this code inside a test program).
    const char* given = std::getenv("QX_PROGRAM");
    std::error_code ec;
    const std::filesystem::path program = given ? std::filesystem::path(given) : std::filesystem::read_symlink("/proc/self/exe", ec);
    return RunBatch(program, books, options, jobs, o.flags.count("--verbose") > 0, out,
                    [] { return static_cast<int>(g_stopSignal); });
}

int Convert(const Options& o, std::ostream& out, std::ostream& err) {
    {
        std::error_code ec;
        const bool folder = o.positional.size() == 1 && std::filesystem::is_directory(o.positional.front(), ec);
        if (o.positional.size() > 1 || folder) return ConvertSeveral(o, BooksOf(o.positional), out, err);
    }
    const bool epubOnly = o.flags.count("--epub-only") > 0;
    const bool epub = epubOnly || o.flags.count("--epub") > 0;
    if (epubOnly && (o.flags.count("--chm") || o.flags.count("--epj") || o.lists.count("--template"))) {
        throw UsageError("--epub-only writes no HTML e-book: no --chm, --epj or --template with it");
    }
    if (!epub && (o.values.count("--cover") || o.values.count("--css") || o.flags.count("--epub-contents"))) {
        throw UsageError("--cover, --css and --epub-contents belong to --epub");
    }
    if (o.flags.count("--css-only") && !o.values.count("--css")) throw UsageError("--css-only needs --css FILE");
    auto page = FilePageOf(o, err);
    if (!page) return 1;
    const runtime::HomeLayout layout = HomeOf(o, err);
    const auto& home = layout.home;
    const app::Settings settings = app::ReadSettings(app::SettingsPath(layout.config), runtime::DocumentsDirectory());
    const std::filesystem::path outputDirectory = o.values.count("--out")
                                                      ? std::filesystem::path(o.values.at("--out"))
                                                      : std::filesystem::path(settings.outputDirectory);

    // Templates: the --template options in order, else the saved selection.
    std::vector<runtime::Text> chosen;
    std::optional<output::ParameterTexts> parameters;
    if (!epubOnly) {
        app::TemplateList templates;
        templates.SetInstalled(app::InstalledTemplates(home, layout.installedTemplates));
        for (const auto& name : o.lists.count("--template") ? o.lists.at("--template") : std::vector<std::string>{}) {
            chosen.push_back(runtime::Utf8ToGbk(name));
        }
        if (chosen.empty()) {
            templates.RestoreSelection(settings.templates);
            chosen = templates.Selected();
        } else {
            for (const auto& name : chosen) {
                const auto& items = templates.Items();
                if (std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.name == name; })) {
                    err << "qxebook: error: no template " << runtime::GbkToUtf8(name) << " in "
                        << (home / "template").string()
                        << (layout.installedTemplates.empty() ? "" : " or " + layout.installedTemplates.string())
                        << "\n";
                    return 1;
                }
            }
        }
        parameters = LoadParameters(home, err, o.flags.count("--quiet") > 0);
        if (!parameters) return 1;
    }

    CliUi ui(err, Utf16Answer(o), o.flags.count("--overwrite") > 0, o.flags.count("--quiet") > 0);
    text::Book book;
    if (text::RunNextStep(*page, book, ui) != text::NextStepResult::Loaded) return 1;
    if (!ui.Quiet()) ReportBook(book, err);
    if (epubOnly) return WriteEpubOf(o, *page, book, outputDirectory, ui, out);

    output::OutputJob job;
    job.book = &book;
    job.title = page->title;
    job.author = page->author;
    job.outputDirectory = outputDirectory;
    job.programHome = home;
    job.installedTemplates = layout.installedTemplates;
    job.selectedTemplates = chosen;
    job.inputFile = page->inputPath;
    job.parameters = &*parameters;
    ui.SetTarget((outputDirectory / runtime::GbkToUtf8(page->title)).string());
    const auto result = output::RunOutput(job, ui);
    if (!result.completed) return 1;
    out << result.ebookDirectory.string() << "\n";
    if (o.flags.count("--open")) runtime::OpenInFileManager(result.ebookDirectory);

    if (o.flags.count("--chm")) {
        const projects::ChmRequest request{result.ebookDirectory,     job.outputDirectory,
                                           page->title,               page->author,
                                           projects::LastChapterLabel(book.index),
                                           (*parameters)[app::row::kCopyright], (*parameters)[app::row::kMaker]};
        const auto proposal = projects::ProposeChm(request, ui);
        if (!proposal.ready) return 1;
        projects::ChmJob chm;
        chm.ebookDirectory = proposal.ebookDirectory;
        chm.programHome = home;
        chm.hhpTemplate = (*parameters)[app::row::kHhp];
        chm.ebookTitle = o.values.count("--chm-title") ? runtime::Utf8ToGbk(o.values.at("--chm-title"))
                                                       : proposal.ebookTitle;
        chm.chmFileName = o.values.count("--chm-name") ? runtime::Utf8ToGbk(o.values.at("--chm-name"))
                                                       : proposal.chmFileName;
        const auto compiled = projects::CompileChm(chm, ui);
        if (compiled.outcome != projects::ChmOutcome::Compiled) return 1;
        out << compiled.chmFile.string() << "\n";
    }
    if (o.flags.count("--epj")) {
        const projects::PackerProjectJob epj{result.ebookDirectory, job.outputDirectory, page->title, page->author,
                                             (*parameters)[app::row::kEpj], (*parameters)[app::row::kCopyright]};
        const auto written = projects::WritePackerProject(epj, ui);
        if (!written.written) return 1;
        out << written.projectPath.string() << "\n";
    }
    if (epub) return WriteEpubOf(o, *page, book, outputDirectory, ui, out);
    ui.Succeeded();
    return 0;
}


// The program home of the options; an installed copy's user gets the
// folders and the built-in table and settings on the first start.
runtime::HomeLayout HomeOf(const Options& o, std::ostream& err) {
    std::optional<std::filesystem::path> home;
    if (o.values.count("--home")) home = o.values.at("--home");
    const runtime::HomeLayout layout = runtime::LocateProgramHome(home);
    std::string problem;
    if (!app::PrepareUserHome(layout, runtime::DocumentsDirectory(), problem)) {
        err << "qxebook: error: " << problem << "\n";
    }
    return layout;
}

int RowArgument(const Options& o, std::size_t at) {
    if (o.positional.size() <= at) throw UsageError("params " + o.positional[0] + " needs a row number 1 to 24");
    const std::string& text = o.positional[at];
    int row = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), row);
    if (ec != std::errc{} || end != text.data() + text.size() || row < 1 || row > app::kParameterRows) {
        throw UsageError("row must be a number from 1 to 24, not " + text);
    }
    return row;
}

int Params(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.positional.empty()) throw UsageError("params needs list, get, set or restore");
    const std::string& what = o.positional[0];
    const auto home = HomeOf(o, err).home;
    const bool raw = o.flags.count("--raw") > 0;
    if (what == "restore") {
        if (o.positional.size() != 1) throw UsageError("params restore takes no further arguments");
        if (!app::WriteDefaultTables(home)) {
            err << "qxebook: error: cannot write the parameter table in " << home.string() << "\n";
            return 1;
        }
        out << "restored the built-in parameter table in " << home.string() << "\n";
        return 0;
    }
    if (what != "list" && what != "get" && what != "set") throw UsageError("unknown params command " + what);

    runtime::RecordDataSource table;
    if (!OpenParameterTable(home, table, err)) return 1;
    if (what == "list") {
        if (o.positional.size() != 1) throw UsageError("params list takes no further arguments");
        for (int r = 1; r <= table.RowCount(); ++r) {
            const std::string name = table.Read(r, 1);
            out << r << "\t" << (raw ? name : runtime::GbkToUtf8(name)) << "\t" << table.Read(r, 2).size()
                << " bytes\n";
        }
        return 0;
    }
    const int row = RowArgument(o, 1);
    if (row > table.RowCount()) {
        err << "qxebook: error: the parameter table has only " << table.RowCount() << " rows\n";
        return 1;
    }
    if (what == "get") {
        if (o.positional.size() != 2) throw UsageError("params get takes one row number");
        const std::string text = table.Read(row, 2);
        out << (raw ? text : runtime::GbkToUtf8(text));
        return 0;
    }
    if (o.positional.size() != 3) throw UsageError("params set takes a row number and a FILE");
    const auto content = runtime::ReadWholeFile(o.positional[2]);
    if (!content) {
        err << "qxebook: error: cannot read " << o.positional[2] << "\n";
        return 1;
    }
    if (!table.Write(row, 2, raw ? *content : runtime::Utf8ToGbk(*content))) {
        err << "qxebook: error: cannot write the parameter table in " << home.string();
        if (table.LastWriteError()) err << ": " << runtime::GbkToUtf8(runtime::ReasonOf(table.LastWriteError()));
        err << "; the table is left as it was\n";
        return 1;
    }
    out << "row " << row << " (" << runtime::GbkToUtf8(table.Read(row, 1)) << ") set from " << o.positional[2]
        << "\n";
    return 0;
}

}  // namespace

namespace {

// A book given as "-": standard input, kept in a file of its own for the
// run (every step reads a file) and removed with it.
class StdinBook {
public:
    StdinBook() = default;
    StdinBook(const StdinBook&) = delete;
    StdinBook& operator=(const StdinBook&) = delete;
    ~StdinBook() {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    // Puts the file in the place of "-" among `books`; whether there was one.
    bool Take(std::vector<std::string>& books, std::istream& in) {
        const auto dash = std::find(books.begin(), books.end(), "-");
        if (dash == books.end()) return false;
        if (books.size() > 1) throw UsageError("- (standard input) is one book, given alone");
        std::error_code ec;
        m_dir = runtime::TemporaryDirectory() / ("qxebook-stdin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir, ec);
        const std::filesystem::path file = m_dir / "stdin.txt";
        std::ofstream kept(file, std::ios::binary);
        std::copy(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                  std::ostreambuf_iterator<char>(kept));
        kept.close();
        if (ec || !kept) throw std::runtime_error("cannot keep standard input in " + file.string());
        *dash = file.string();
        return true;
    }

private:
    std::filesystem::path m_dir;
};

}  // namespace

namespace {

// The exit status of a run that a signal stopped: 128 + its number, said.
int Stopped(int status, std::ostream& err) {
    const int signal = g_stopSignal;
    if (signal == 0) return status;
    err << "qxebook: stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
        << "; what this run was writing is removed, and what was there before is left as it was\n";
    return 128 + signal;
}

}  // namespace

bool IsCommand(const std::string& word) {
    for (const char* command : {"inspect", "preview", "convert", "params", "image", "help", "gui"}) {
        if (word == command) return true;
    }
    return false;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) {
            err << Usage();
            return 2;
        }
        const bool help = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
        if (args[0] == "--help" || args[0] == "-h" || (args[0] == "help" && args.size() == 1)) {
            out << Usage();
            return 0;
        }
        // "qxebook COMMAND --help" (the option anywhere) and "qxebook help COMMAND".
        const std::string& asked = args[0] == "help" ? args[1] : args[0];
        if (help || args[0] == "help") {
            if (const auto usage = UsageOf(asked)) {
                out << *usage;
                return 0;
            }
            if (args[0] == "help") throw UsageError("no command " + asked);
        }
        if (args[0] == "--version") {
            out << "qxebook " << QX_VERSION << "\n";
            return 0;
        }
        if (args[0] == "image") return image::RunImageCommand({args.begin() + 1, args.end()}, out, err);
        Options o = Parse(args,
                                {"--title", "--author", "--mode", "--convert", "--out", "--home", "--template", "--rule",
                                 "--cover", "--css", "--jobs",
                                 "--chm-title", "--chm-name"},
                                {"--yes", "--no", "--no-layout", "--json", "--raw", "--overwrite", "--open", "--chm",
                                 "--simplify", "--no-simplify", "--epub", "--epub-only", "--quiet",
                                 "--epj", "--css-only", "--epub-contents", "--verbose"});
        StopOnSignals();
        StdinBook stdinBook;
        if (o.command == "inspect" || o.command == "preview" || o.command == "convert") {
            o.stdinBook = stdinBook.Take(o.positional, std::cin);
        }
        if (o.command == "inspect" || o.command == "preview") return Stopped(Inspect(o, out, err), err);
        if (o.command == "params") return Params(o, out, err);
        if (o.command == "convert") return Stopped(Convert(o, out, err), err);
        throw UsageError("unknown command " + o.command);
    } catch (const UsageError& e) {
        // One line, and where the whole story is.
        const std::string command = !args.empty() && UsageOf(args[0]) ? args[0] + " " : std::string();
        err << "qxebook: " << e.what() << " (see qxebook " << command << "--help)\n";
        return 2;
    } catch (const std::exception& e) {
        err << "qxebook: error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qx::cli
