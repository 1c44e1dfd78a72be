// The usage text, in UTF-8 like everything the command line prints: this file
// is compiled without the GBK literals of the rest of the command line.
#include "cli/usage.h"

namespace qx::cli {
namespace {

// The parts of the help, one per command; --help prints them all in this
// order, COMMAND --help its own with the options it takes.
const char* const kGuiPart =
    "usage: qxebook [gui] [--home DIR] [BOOK.txt]   open the desktop program (with BOOK.txt chosen)\n"
    "       qxebook gui --help             this help\n";
// Appears only in the full help, right under the gui lines; UsageOf has no entry for it, so the
// version line never appears in any single command's help.
const char* const kVersionPart =
    "       qxebook --version              print the program's version\n";
// Has no option descriptions of its own: it relies on kReadingOptions, which Usage places after
// kPreviewPart and UsageOf places directly after this part.
const char* const kInspectPart =
    "usage: qxebook inspect BOOK.txt [--title T] [--author A] [--mode auto|separate|one-line|headings]\n"
    "                       [--convert auto|none|utf8|utf16|big5|gbk-trad] [--simplify|--no-simplify]\n"
    "                       [--rule REGEX]... [--yes|--no] [--no-layout] [--json] [--home DIR]\n"
    "\n"
    "  inspect   read a TXT book and print its volumes and chapters\n";
// Points back to the inspect options instead of repeating them, since preview --help gets the same
// kReadingOptions appended.
const char* const kPreviewPart =
    "usage: qxebook preview BOOK.txt [the inspect options] [--out DIR]\n"
    "\n"
    "  preview   read a TXT book and write preview.htm, a contents page of the\n"
    "            whole book, into DIR (default: the current directory)\n";
// The options of reading a book, which inspect, preview and convert take.
const char* const kReadingOptions =
    "  BOOK.txt            the book; - reads it from standard input\n"
    "  --title, --author   book title and author (default: taken from the file name)\n"
    "  --mode              auto (default): headings when the heading rules find a\n"
    "                      consistent sequence of chapter headings, else separate;\n"
    "                      separate: volume titles on their own line, chapters after\n"
    "                      two blank lines; one-line: each title line holds volume, a\n"
    "                      space, chapter; headings: chapters and volumes found by\n"
    "                      their headings (第一章, 第十回, 楔子, Chapter 12, …)\n"
    "  --convert           auto (default): detect the encoding and convert what needs\n"
    "                      it; none: read the text as GBK; utf8, utf16 (LE or BE),\n"
    "                      big5, gbk-trad: convert from that encoding\n"
    "  --simplify          also turn traditional characters of UTF-8 or UTF-16 text\n"
    "                      into simplified ones (auto does so for traditional text);\n"
    "                      --no-simplify keeps them\n"
    "  --rule REGEX        a heading rule of your own (PCRE2 on UTF-8 text), tried\n"
    "                      before the rules of the program home (repeat for more)\n"
    "  --yes, --no         answer the question asked when the text looks like UTF-16\n"
    "                      and nothing converts it (--convert none)\n"
    "  --no-layout         in one-line mode, skip the automatic layout after analysis\n"
    "  --json              print the Index as one JSON object, with the encoding read,\n"
    "                      the mode used and the warnings of headings mode\n";
// Already names --home in its usage lines and describes the batch options (--jobs, --verbose,
// --quiet) in its body; UsageOf("convert") puts the reading options after these descriptions under
// a heading of their own.
const char* const kConvertPart =
    "usage: qxebook convert BOOK.txt|FOLDER... [the inspect options] [--template NAME]... [--out DIR]\n"
    "                       [--overwrite] [--open] [--home DIR]\n"
    "                       [--chm [--chm-title T] [--chm-name N]] [--epj]\n"
    "                       [--epub [--epub-only] [--cover FILE] [--css FILE [--css-only]]\n"
    "                       [--epub-contents]]\n"
    "\n"
    "  convert   read a TXT book and write its HTML e-book into DIR/<title> (DIR:\n"
    "            the saved Output directory, normally ~/Documents/My eBooks);\n"
    "            prints the e-book directory\n"
    "  --template          a template of the program home, in order (repeat for\n"
    "                      more; default: the saved selection)\n"
    "  --overwrite         replace an existing e-book directory or EPUB: the old one\n"
    "                      goes to the trash under its own name once the new one is\n"
    "                      complete (without it an existing one is left alone)\n"
    "  --open              open the e-book directory in the file manager\n"
    "  --chm               then compile the e-book into DIR/<name>.chm (with chm/hhc.exe\n"
    "                      of the program home, or chmcmd); --chm-title and --chm-name\n"
    "                      replace the proposed title and file name\n"
    "  --epj               then write the packer project DIR/<title>.epj\n"
    "  several books, or a folder (every .txt in it): each is converted with the\n"
    "                      same options, --jobs N at a time (default: the cores),\n"
    "                      one line per book with its warnings counted and the first\n"
    "                      few named (--verbose: all); title and author come from\n"
    "                      each name\n"
    "  --quiet             no progress and no messages, only errors\n"
    "  --epub              then write the EPUB 3 e-book DIR/<title>.epub (an existing\n"
    "                      one is replaced only with --overwrite); --epub-only writes\n"
    "                      it without the HTML e-book; --cover FILE gives a cover\n"
    "                      picture (default: cover.jpg or cover.png beside the book),\n"
    "                      --css FILE a style sheet of your own after the built-in\n"
    "                      one (--css-only: instead of it), --epub-contents a\n"
    "                      contents page in the book after its title page\n";
// The only command whose help gets no --home note from UsageOf, since its usage line takes just
// the file.
const char* const kImagePart =
    "usage: qxebook image inspect FILE\n"
    "\n"
    "  image     check a program image (or an executable carrying one) and\n"
    "            print a summary of its header, libraries, segments and forms\n";
// Ends without a trailing blank line, so in both Usage and UsageOf("params") the --home
// description follows immediately as part of the same option list.
const char* const kParamsPart =
    "usage: qxebook params list|get N|set N FILE|restore [--home DIR] [--raw]\n"
    "\n"
    "  params    the 24 template texts of the parameter table in the program home\n"
    "            (data.vdb and data.vdt): list them, print one, replace one with\n"
    "            the content of FILE, or restore the built-in texts. Texts are\n"
    "            UTF-8 on the terminal and in FILE; --raw passes GBK bytes.\n";
// Appended once at the end of the full help, and at the end of every single-command help except
// image's.
const char* const kHomeOption =
    "  --home    the program home (default: QX_HOME, else the program's directory\n"
    "            when it can be written, else ~/.local/share/qxebook with the\n"
    "            settings in ~/.config/qxebook)\n";

}  // namespace

// Builds the full help by joining the parts in a fixed order: gui and version together, then
// inspect, preview, the reading options shared by both and by convert, convert, image, params, and
// the --home note once at the very end. The first part is wrapped in std::string so that every +
// appends to a string; adding two const char* pointers would not compile.
std::string Usage() {
    // Each "\n" adds a blank line between sections; kGuiPart runs straight into kVersionPart, and
    // kParamsPart straight into kHomeOption, so those pairs read as one block.
    return std::string(kGuiPart) + kVersionPart + "\n" + kInspectPart + "\n" + kPreviewPart + "\n" + kReadingOptions + "\n" +
           kConvertPart + "\n" + kImagePart + "\n" + kParamsPart + kHomeOption;
}

// Maps a command name to its own help text by exact, case-sensitive comparison, so "Inspect" or
// "--version" yields nullopt and the caller decides what to print for it.
std::optional<std::string> UsageOf(std::string_view command) {
    // The gui help carries only the gui lines and --home, without the version line that follows
    // them in the full help.
    if (command == "gui") return std::string(kGuiPart) + kHomeOption;
    // For example, "inspect" gives kInspectPart, a blank line, the reading options, then the
    // --home note.
    if (command == "inspect") return std::string(kInspectPart) + "\n" + kReadingOptions + kHomeOption;
    if (command == "preview") return std::string(kPreviewPart) + "\n" + kReadingOptions + kHomeOption;
    // The extra heading separates the convert options just listed from the reading options, which
    // would otherwise run on as if they were more convert options.
    if (command == "convert")
        return std::string(kConvertPart) + "\n  and the options of reading the book:\n" + kReadingOptions + kHomeOption;
    // Returned alone: image has no reading options and no --home.
    if (command == "image") return std::string(kImagePart);
    if (command == "params") return std::string(kParamsPart) + kHomeOption;
    // Any other name, including an empty one, lands here.
    return std::nullopt;
}

}  // namespace qx::cli
