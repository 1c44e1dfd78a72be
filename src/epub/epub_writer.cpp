/*
 * Turns a loaded book into an EPUB archive. WriteEpub checks the job, reads the cover and the
 * user's style sheet, asks before replacing a file, and builds the Plan and the BookFacts that
 * every document shares. It then writes each entry through one ZipWriter into a temporary file
 * beside the target: the fixed documents first, with mimetype leading, then the pages. The pages
 * are built and compressed in blocks of 64, one block ahead of the writer. The finished temporary
 * is synced and renamed into place, or swapped in while the older file goes to the trash; any
 * failing step removes the temporary and reports the first system error that `note` recorded.
 */
#include "epub/epub_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <random>

#include "epub/book_plan.h"
#include "epub/documents.h"
#include "epub/messages.h"
#include "epub/pictures.h"
#include "epub/style_sheets.h"
#include "epub/zip_writer.h"
#include "output/output_run.h"
#include "runtime/digest.h"
#include "runtime/encoding.h"
#include "runtime/encoding_detect.h"
#include "runtime/files.h"
#include "runtime/shell.h"
#include "runtime/threads.h"

namespace qx::epub {
namespace {

// A title written with its book-title marks (《西游记》) is named without them
// in the book: readers show the title as it is, and put no marks around it.
std::string WithoutTitleMarks(std::string title) {
    static const std::string open = "\xE3\x80\x8A", close = "\xE3\x80\x8B";  // 《 》 in UTF-8
    // The marks are stripped only when they wrap the whole title and no second open mark follows.
    // So "《西游记》" gives "西游记", while "《A》与《B》" and the bare "《》" stay as they are.
    if (title.size() > open.size() + close.size() && title.starts_with(open) && title.ends_with(close) &&
        title.find(open, open.size()) == std::string::npos) {
        return title.substr(open.size(), title.size() - open.size() - close.size());
    }
    return title;
}

// Blocks are made ahead on a thread of their own, unless the work is to run
// on one core.
std::launch Ahead() { return runtime::WorkerCount() > 1 ? std::launch::async : std::launch::deferred; }

namespace fs = std::filesystem;
using runtime::Icon;

std::string Utf8Path(const fs::path& p) { return p.string(); }

std::string Now(const std::string& given) {
    // A given timestamp is used as it is. Otherwise the clock is used, or SOURCE_DATE_EPOCH when
    // it is set, so repeated builds carry the same dcterms:modified.
    if (!given.empty()) return given;
    std::time_t t = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) t = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string LanguageOf(const text::Book& book, const std::string& given) {
    if (!given.empty()) return given;
    // Only the first 4 MiB (4 << 20 bytes) are sampled. A Japanese or Korean guess wins over the
    // simplified or traditional choice.
    const std::string_view sample = book.workingText.Bytes().substr(0, 4 << 20);
    const auto guess = runtime::DetectEncoding(sample);
    if (guess.script == runtime::Script::Japanese) return "ja";
    if (guess.script == runtime::Script::Korean) return "ko";
    return guess.traditional ? "zh-TW" : "zh-CN";
}

// A temporary name beside the final file, unlikely to meet another:
// "." + name + "." + eight hexadecimal digits + ".part".
fs::path TemporaryBeside(const fs::path& file) {
    // The random number is padded to eight lowercase hex digits, so "book.epub" gives a name like
    // ".book.epub.1a2b3c4d.part"; IsTemporaryOf depends on this exact shape.
    std::random_device rd;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", rd());
    return file.parent_path() / ("." + file.filename().string() + "." + tag + ".part");
}

bool IsTemporaryOf(std::string_view entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    constexpr std::string_view kSuffix = ".part";
    // For "book.epub" the prefix ".book.epub." is 11 bytes, so a match must be 24 bytes long, end
    // in ".part" and hold eight lowercase hex digits, which is the case "%08x" writes.
    if (entry.size() != prefix.size() + 8 + kSuffix.size() || entry.substr(0, prefix.size()) != prefix ||
        entry.substr(prefix.size() + 8) != kSuffix) {
        return false;
    }
    const std::string_view tag = entry.substr(prefix.size(), 8);
    return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Half-written archives of runs that died before their rename: nothing
// else points to them, and no living run marks them. An older EPUB that a
// run replaced and did not live to trash goes there now, under its name.
void RemoveLeftovers(const fs::path& file) {
    // Set-aside older EPUBs of earlier runs go to the trash first; then the matching temporaries
    // that LeftoversIn reports are deleted.
    runtime::TrashSetAsideLeftovers(file, [](const fs::path& old) { return runtime::MoveToTrash(old); });
    const std::string name = file.filename().string();
    for (const auto& leftover : runtime::LeftoversIn(
             file.parent_path(), [&](std::string_view entry) { return IsTemporaryOf(entry, name); })) {
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link with a matching name is never
        // followed and its target is never removed.
        if (fs::is_regular_file(fs::symlink_status(leftover, ec)))
            fs::remove(leftover, ec);
    }
}

std::error_code LastError() {
    // A failure that left errno at zero still reports a reason: EIO.
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

struct Cover {
    std::string bytes;
    PictureKind kind;
};

// The cover: the one given, else cover.jpg or cover.png beside the book;
// its kind from its bytes, a WebP one made PNG. Nothing, and a message,
// when it cannot be used.
std::optional<std::optional<Cover>> FindCover(const EpubJob& job, runtime::Ui& ui) {
    std::error_code ec;
    std::optional<fs::path> file = job.cover;
    if (!file && !job.inputFile.empty()) {
        for (const char* name : {"cover.jpg", "cover.jpeg", "cover.png"}) {
            const fs::path beside = job.inputFile.parent_path() / name;
            if (fs::is_regular_file(beside, ec)) {
                file = beside;
                break;
            }
        }
    }
    if (!file) return std::optional<Cover>();
    auto bytes = fs::is_regular_file(*file, ec) ? runtime::ReadWholeFile(*file) : std::nullopt;
    if (!bytes) {
        ui.Message(std::string(msg::kCannotRead) + runtime::Utf8ToGbk(Utf8Path(*file)), Icon::Error);
        return std::nullopt;
    }
    auto kind = SniffPicture(*bytes);
    if (kind && kind->mediaType == "image/webp") {
        // Readers of EPUB 3.2 need not show WebP: the cover goes in as PNG.
        auto png = WebpToPng(*bytes);
        // A WebP that fails to convert leaves no kind, so it is refused below as no picture.
        kind = png ? SniffPicture(*png) : std::nullopt;
        if (png) *bytes = std::move(*png);
    }
    if (!kind) {
        ui.Message(std::string(msg::kNotAPicture) + runtime::Utf8ToGbk(Utf8Path(*file)), Icon::Error);
        return std::nullopt;
    }
    return std::optional<Cover>(Cover{std::move(*bytes), std::move(*kind)});
}

}  // namespace

std::string BookIdentifier(const runtime::Text& title, const runtime::Text& author, const text::ChapterIndex& index) {
    // The fixed first line and the newline after every part keep different splits of the same
    // characters apart. The same GBK title, author and chapter titles always give the same
    // identifier.
    std::string name = "qxebook\n" + title + "\n" + author + "\n";
    for (const auto& t : index.titles) name += t + "\n";
    auto d = runtime::Sha1(name);
    d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x50);  // version 5: name-based, SHA-1
    d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string uuid = "urn:uuid:";
    // Only the first 16 of SHA-1's 20 bytes are used, written 8-4-4-4-12 with dashes before bytes
    // 4, 6, 8 and 10.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += hex[d[static_cast<std::size_t>(i)] >> 4];
        uuid += hex[d[static_cast<std::size_t>(i)] & 15];
    }
    return uuid;
}

EpubResult WriteEpub(const EpubJob& job, runtime::Ui& ui) {
    EpubResult result;
    // A null book, a book without chapters, or one whose text is not open ends with a status
    // message and a result that names no file.
    if (!job.book || job.book->index.ChapterCount() == 0 || !job.book->workingText.IsOpen()) {
        ui.Status(msg::kNoChapters);
        return result;
    }
    const auto directory = output::EbookDirectoryFor(job.outputDirectory, job.title, job.author, ui);
    if (!directory) return result;
    // The EPUB sits beside the directory that this call returns, named after it plus ".epub".
    result.file = directory->parent_path() / (directory->filename().string() + ".epub");

    const auto cover = FindCover(job, ui);
    // An empty outer value means FindCover has already shown why.
    if (!cover) return result;
    PackedStyles userStyles;
    if (job.css) {
        const auto given = runtime::ReadWholeFile(*job.css);
        if (!given) {
            ui.Message(std::string(msg::kCannotRead) + runtime::Utf8ToGbk(Utf8Path(*job.css)), Icon::Error);
            return result;
        }
        userStyles = PackStyleSheet(*job.css, *given);
    }

    std::error_code ec;
    // Whether there is an older file to speak of when the run fails or is stopped.
    const bool older = fs::exists(result.file, ec);
    if (older) {
        const auto answer = ui.Ask(std::string(msg::kEpubExists) + runtime::Utf8ToGbk(Utf8Path(result.file)),
                                   runtime::Buttons::YesNo, Icon::Question);
        // Any answer but Yes leaves the older file untouched and writes nothing.
        if (answer != runtime::Answer::Yes) return result;
    }
    fs::create_directories(result.file.parent_path(), ec);

    const text::Book& book = *job.book;
    const auto& index = book.index;
    Plan plan = MakePlan(index, job.inputFile);
    // Splitting works on the plan's pages, so it must follow MakePlan and come before everything
    // that reads plan.pages.
    SplitLongChapters(plan, index, book.workingText.Bytes());
    result.missingPictures = plan.missingPictures;
    result.missingStyleFiles = userStyles.missing;
    // Each inner vector holds one contents page's entries. There are none when the job asks for no
    // contents.
    const auto contentsPages = job.contents ? ContentsPages(plan) : std::vector<std::vector<std::size_t>>();
    BookFacts facts;
    // The title is trimmed, converted to UTF-8 and stripped of its marks, while BookIdentifier
    // hashes the GBK title and author as given.
    facts.title = WithoutTitleMarks(runtime::GbkToUtf8(runtime::Trim(job.title)));
    facts.author = runtime::GbkToUtf8(runtime::Trim(job.author));
    facts.language = LanguageOf(book, job.language);
    facts.identifier = BookIdentifier(job.title, job.author, index);
    facts.modified = Now(job.modified);
    facts.date = job.date;
    if (*cover) {
        facts.hasCover = true;
        facts.coverHref = "images/cover" + (*cover)->kind.extension;
        facts.coverMediaType = (*cover)->kind.mediaType;
        facts.coverWidth = (*cover)->kind.width;
        facts.coverHeight = (*cover)->kind.height;
    }
    facts.styleSheets.clear();
    // No css gives {"style.css"}; a css gives {"style.css", its href}; a css with cssOnly gives
    // just {its href}.
    if (!job.css || !job.cssOnly) facts.styleSheets.push_back("style.css");
    if (!userStyles.files.empty()) facts.styleSheets.push_back(userStyles.files.front().href);
    facts.styleFiles = userStyles.files;
    facts.contentsPages = contentsPages.size();

    RemoveLeftovers(result.file);
    const fs::path temporary = TemporaryBeside(result.file);
    // Why the archive failed: the system's error of the first step that did.
    std::error_code why;
    // Records the error of the first failing step only, and returns its argument so that calls can
    // chain inside &&.
    auto note = [&](bool done) {
        if (!done && !why)
            why = LastError();
        return done;
    };
    // Deletes the half-written temporary and names the error. The wording depends on whether an
    // older file exists.
    auto fail = [&] {
        fs::remove(temporary, ec);
        std::string text = std::string(older ? msg::kWriteFailed : msg::kNotWritten) +
                           runtime::Utf8ToGbk(Utf8Path(result.file));
        if (why)
            text.append(msg::kReason).append(runtime::ReasonOf(why));
        ui.Message(text, Icon::Error);
        return result;
    };
    // Declared outside the block, so the temporary is not counted as a leftover until the rename
    // is done.
    runtime::WritingMark mark;  // not a leftover while this run lives
    {
        // Cleared so that a failure which sets no errno falls back to EIO rather than to a stale
        // code.
        errno = 0;
        ZipWriter zip(temporary);
        bool ok = note(zip.Ok());  // before anything else can change errno
        mark = runtime::WritingMark(temporary);
        // The mimetype entry goes first and uncompressed, as EPUB readers expect. The default
        // sheet is packed only when the built-in one is listed first.
        ok = ok && note(zip.AddStored("mimetype", kMimetype)) &&
             note(zip.AddDeflated("META-INF/container.xml", ContainerXml())) &&
             (facts.styleSheets.front() != "style.css" ||
              note(zip.AddDeflated("OEBPS/style.css", DefaultStyleSheet(facts.language))));
        for (const PackedFile& f : userStyles.files) {
            if (!ok) break;
            ok = note(zip.AddDeflated("OEBPS/" + f.href, f.bytes));
        }
        if (ok && *cover) {
            ok = note(zip.AddStored("OEBPS/" + facts.coverHref, (*cover)->bytes)) &&
                 note(zip.AddDeflated("OEBPS/text/cover.xhtml", CoverPage(facts)));
        }
        for (const Picture& p : plan.pictures) {
            if (!ok) break;
            const auto bytes = runtime::ReadWholeFile(p.source);
            ok = note(bytes.has_value()) && note(zip.AddStored("OEBPS/" + p.href, *bytes));
        }
        // Each document is built only while every earlier step has succeeded, because && stops at
        // the first false.
        ok = ok && note(zip.AddDeflated("OEBPS/text/title.xhtml", TitlePage(facts))) &&
             note(zip.AddDeflated("OEBPS/nav.xhtml", NavigationDocument(facts, plan))) &&
             note(zip.AddDeflated("OEBPS/toc.ncx", Ncx(facts, plan))) &&
             note(zip.AddDeflated(kPackagePath, PackageDocument(facts, plan)));
        for (std::size_t n = 1; ok && n <= contentsPages.size(); ++n) {
            ok = note(zip.AddDeflated("OEBPS/" + ContentsHref(n),
                                      ContentsPage(facts, plan, contentsPages[n - 1], n, contentsPages.size())));
        }

        // The pages are made and compressed on both cores a block ahead of
        // the writing, and written in book order: the same archive, byte for
        // byte, as one page after another.
        const std::string_view text = book.workingText.Bytes();
        auto makePage = [&](std::size_t i) {
            const Page& page = plan.pages[i];
            if (page.kind == Page::Kind::Volume) return Compress(VolumePage(facts, plan, page));
            // An empty or out-of-range span gives an empty body instead of a substr past the end
            // of the text.
            const std::string_view body = page.textBegin < page.textEnd && page.textEnd <= text.size()
                                              ? text.substr(page.textBegin, page.textEnd - page.textBegin)
                                              : std::string_view();
            return Compress(ChapterPage(facts, plan, page, body));
        };
        auto makeBlock = [&](std::size_t begin, std::size_t end) {
            std::vector<CompressedEntry> block(end - begin);
            auto make = [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) block[i - begin] = makePage(i);
            };
            // Half the block goes to a second task. With one worker, middle equals end, so that
            // deferred task has nothing to do.
            const std::size_t middle = runtime::WorkerCount() > 1 ? begin + (end - begin) / 2 : end;
            auto other = std::async(Ahead(), make, middle, end);
            make(begin, middle);
            other.get();
            return block;
        };
        // With 150 pages the blocks are [0,64), [64,128) and [128,150); while one block is
        // written, the next is being made.
        constexpr std::size_t kBlock = 64;
        const std::size_t pages = plan.pages.size();
        std::future<std::vector<CompressedEntry>> next;
        if (pages > 0) next = std::async(Ahead(), makeBlock, 0, std::min(kBlock, pages));
        int lastPercent = -1;
        for (std::size_t begin = 0; ok && begin < pages; begin += kBlock) {
            const std::size_t end = std::min(begin + kBlock, pages);
            // The next block is launched only after this one is taken, so at most two blocks exist
            // at once.
            const std::vector<CompressedEntry> block = next.get();
            if (end < pages) next = std::async(Ahead(), makeBlock, end, std::min(end + kBlock, pages));
            for (std::size_t i = begin; ok && i < end; ++i) {
                ok = note(zip.AddCompressed("OEBPS/" + plan.pages[i].href, block[i - begin]));
                // With 150 pages, the second page gives 1%. Status, progress and event pumping
                // happen only when the whole percentage changes, at most 101 times.
                const int percent = static_cast<int>((i + 1) * 100 / pages);
                if (percent != lastPercent) {
                    ui.Status(std::to_string(percent) + "%");
                    ui.Progress(msg::kEpubStage, static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(pages));
                    lastPercent = percent;
                    if (job.pumpEvents) job.pumpEvents();
                }
            }
            // Cancellation is checked once per block, after its pages are written. The block in
            // flight is waited for first, because its tasks use plan, facts and text by reference.
            if (ui.CancelRequested()) {
                if (next.valid()) next.wait();
                zip.Close();
                fs::remove(temporary, ec);
                ui.Status(older ? msg::kCancelled : msg::kCancelledNothingWritten);
                result.cancelled = true;
                return result;
            }
        }
        if (next.valid()) next.wait();
        // Close is always called and noted, even after an earlier failure, so the archive is
        // finished before fail removes it.
        if (!note(zip.Close()) || !ok)
            return fail();
    }
    // The data reaches the disk before the rename, so the final name never points to unwritten
    // bytes.
    if (!runtime::SyncFile(temporary, why))
        return fail();
    // An older EPUB goes to the trash under its own name once the new one is
    // in its place; where the trash cannot take it, it stays as it was.
    if (fs::exists(fs::symlink_status(result.file, ec))) {
        runtime::SetAside aside;
        // Replace puts the new file in place and keeps the old one aside. If the trash refuses the
        // old file, PutBack restores it and the new one is deleted.
        if (!aside.Replace(temporary, result.file, why))
            return fail();
        if (runtime::MoveToTrash(aside.Old())) {
            aside.Finish();
        } else if (aside.PutBack(temporary)) {
            fs::remove(temporary, ec);
            ui.Message(std::string(msg::kWriteFailed) + runtime::Utf8ToGbk(Utf8Path(result.file)) +
                           std::string(msg::kReason) + std::string(msg::kTrashFailed),
                       Icon::Error);
            return result;
        }
        // Else the new one stays in place and the old one waits beside it
        // for the next run to trash.
    } else if (!runtime::RenameOver(temporary, result.file, why)) {
        return fail();
    }
    result.written = true;

    // These reports come only after a successful write, each name on its own line in GBK.
    if (!plan.missingPictures.empty()) {
        std::string names;
        for (const auto& n : plan.missingPictures) names += "\r\n" + runtime::Utf8ToGbk(n);
        ui.Message(std::string(msg::kPicturesMissing) + names, Icon::Exclamation);
    }
    if (!userStyles.missing.empty()) {
        std::string names;
        for (const auto& n : userStyles.missing) names += "\r\n" + runtime::Utf8ToGbk(n);
        ui.Message(std::string(msg::kStyleFilesMissing) + names, Icon::Exclamation);
    }
    ui.Status(msg::Written(runtime::Utf8ToGbk(result.file.filename().string())), true);
    return result;
}

}  // namespace qx::epub
