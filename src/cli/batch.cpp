/*
 * BooksOf turns the command's arguments into a list of books, and RunBatch converts them with
 * worker threads. Each worker takes the next index from a shared atomic counter, runs `program
 * convert BOOK options…` as a child process, and turns its output into one line through Judge. One
 * mutex guards the counters and `out`, so each book's line and its warnings are printed together.
 * Once the stop signal is seen, no new book is taken. A run that ended because of the signal is
 * reported as stopped, not as failed.
 */
#include "cli/batch.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "projects/process.h"

namespace qx::cli {

namespace fs = std::filesystem;

std::vector<fs::path> BooksOf(const std::vector<std::string>& given) {
    std::vector<fs::path> books;
    for (const auto& g : given) {
        std::error_code ec;
        // A path whose type cannot be read counts as no folder and is kept as a book; its run then
        // reports the problem.
        if (!fs::is_directory(g, ec)) {
            books.emplace_back(g);
            continue;
        }
        std::vector<fs::path> inFolder;
        for (fs::directory_iterator it(g, ec), end; !ec && it != end; it.increment(ec)) {
            std::string ext = it->path().extension().string();
            // Only ASCII letters are lowered, so ".TXT" and ".Txt" also count.
            for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            std::error_code typeError;
            // Anything named .txt but a folder: one that cannot be read is told, not left out.
            if (ext == ".txt" && !it->is_directory(typeError)) inFolder.push_back(it->path());
        }
        // Each folder's books are sorted by path and placed after the books of earlier arguments.
        std::sort(inFolder.begin(), inFolder.end());
        books.insert(books.end(), inFolder.begin(), inFolder.end());
    }
    return books;
}

namespace {

// warningCount can exceed warnings.size(): an "… and N more" line adds N to the count without
// naming them.
struct Outcome {
    bool done = false;
    std::string line;
    std::vector<std::string> warnings;  // as the book's run named them
    std::size_t warningCount = 0;       // named and counted
};

// "1 book", "2 books".
std::string Counted(std::size_t n, const char* what) {
    // With n = 1 and "warning" this gives "1 warning"; with n = 3 it gives "3 warnings".
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The number in "… and 1,234 more warnings".
std::size_t MoreWarnings(const std::string& line) {
    // For "qxebook: … and 1,234 more warnings (…)", the digits start five bytes after " and ", the
    // commas are skipped, and the result is 1234. It returns 0 if either phrase is missing.
    const auto at = line.find(" and ");
    if (at == std::string::npos || line.find(" more warning", at) == std::string::npos) return 0;
    std::size_t n = 0;
    for (std::size_t i = at + 5; i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ','); ++i) {
        if (line[i] != ',') n = n * 10 + static_cast<std::size_t>(line[i] - '0');
    }
    return n;
}

// What a book's run said: the paths it printed, or its last error.
Outcome Judge(const fs::path& book, const projects::ProcessRun& run) {
    std::vector<std::string> written, told;
    // Lines starting "qxebook:" are the run's messages; every other non-empty line is taken as a
    // path it wrote.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        (line.rfind("qxebook:", 0) == 0 ? told : written).push_back(line);
    }
    Outcome o;
    // A book counts as done only if the process exited, and did so with status 0.
    o.done = run.end == projects::ProcessRun::End::Exited && run.exitCode == 0;
    for (const auto& t : told) {
        if (t.rfind("qxebook: warning: ", 0) == 0) {
            // Dropping the nine bytes of "qxebook: " keeps "warning: …".
            o.warnings.push_back(t.substr(9));
            ++o.warningCount;
        } else {
            o.warningCount += MoreWarnings(t);
        }
    }
    std::string what;
    if (o.done) {
        for (const auto& w : written) what += (what.empty() ? "" : ", ") + w;
        o.line = "done: " + book.string() + ": " + what;
        if (o.warningCount > 0) o.line += " (" + Counted(o.warningCount, "warning") + ")";
        return o;
    }
    // The reason is the last message, or the last one containing "error:" if there is one. A
    // failed start or a crash replaces it with a fixed reason.
    std::string reason = told.empty() ? std::string("it ended without saying why") : told.back();
    for (const auto& t : told) {
        if (t.find("error:") != std::string::npos) reason = t;
    }
    if (reason.rfind("qxebook: ", 0) == 0) reason.erase(0, 9);
    if (run.end == projects::ProcessRun::End::FailedToStart) reason = "the program could not be started";
    if (run.end == projects::ProcessRun::End::Crashed) reason = "the conversion crashed";
    o.line = "failed: " + book.string() + ": " + reason;
    return o;
}

}  // namespace

int RunBatch(const fs::path& program, const std::vector<fs::path>& books, const std::vector<std::string>& options,
             unsigned jobs, bool verbose, std::ostream& out, const std::function<int()>& stopSignal) {
    // Each fetch-and-increment hands out one index, so every book goes to exactly one worker.
    std::atomic<std::size_t> next{0};
    std::mutex printing;
    std::size_t converted = 0, failed = 0, warnings = 0, cutShort = 0, started = 0;
    // With no stopSignal given, stopAsked is always 0.
    const auto stopAsked = [&] { return stopSignal ? stopSignal() : 0; };
    auto work = [&] {
        for (std::size_t i = next++; i < books.size() && !stopAsked(); i = next++) {
            projects::ProcessCall call;
            call.program = program;
            call.arguments = {"convert", books[i]};
            for (const auto& o : options) call.arguments.emplace_back(o);
            call.stopSignal = stopAsked;
            {
                std::lock_guard lock(printing);
                // Counted under the lock because the summary reports books.size() - started as not
                // started.
                ++started;
            }
            projects::ProcessRun run = projects::RunAndWait(call);
            // A book that got to its end before the signal reached it is done.
            if (run.end == projects::ProcessRun::End::Stopped && run.exitCode == 0)
                run.end = projects::ProcessRun::End::Exited;
            // One that heard the signal itself (sent to it, or to the group) stopped too.
            if (stopAsked() && run.end == projects::ProcessRun::End::Exited &&
                (run.exitCode == 128 + SIGINT || run.exitCode == 128 + SIGTERM))
                run.end = projects::ProcessRun::End::Stopped;
            // Stopped books count as neither converted nor failed.
            if (run.end == projects::ProcessRun::End::Stopped) {
                std::lock_guard lock(printing);
                ++cutShort;
                out << "stopped: " << books[i].string() << "\n" << std::flush;
                continue;
            }
            const Outcome outcome = Judge(books[i], run);
            std::lock_guard lock(printing);
            (outcome.done ? converted : failed) += 1;
            warnings += outcome.warningCount;
            out << outcome.line << "\n";
            // The warnings under their book: a few, or with --verbose all
            // that its run named.
            const std::size_t shown = verbose ? outcome.warnings.size() : std::min<std::size_t>(outcome.warnings.size(), 3);
            for (std::size_t w = 0; w < shown; ++w) out << "  " << outcome.warnings[w] << "\n";
            // With 5 counted warnings, 3 of them shown, the line reads "… and 2 more warnings".
            if (outcome.warningCount > shown) {
                out << "  \xE2\x80\xA6 and " << Counted(outcome.warningCount - shown, "more warning")
                    << (verbose ? " (inspect --json lists them all)" : " (--verbose shows them)") << "\n";
            }
            out << std::flush;
        }
    };
    // Clamped between 1 and the number of books: jobs 8 with 3 books gives 3 workers, and jobs 0
    // gives 1 worker.
    const unsigned workers = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(books.size())));
    // Books run side by side share the cores: each one keeps to one, so that
    // they do not crowd each other out.
    if (workers > 1) ::setenv("QX_THREADS", "1", 1);
    std::vector<std::thread> threads;
    // The calling thread is one of the workers, so only workers - 1 threads are created.
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    out << Counted(books.size(), "book") << ": " << converted << " converted, " << failed << " failed, "
        << Counted(warnings, "warning");
    if (const int signal = stopAsked()) {
        out << "; stopped by " << (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal") << ": "
            << cutShort << " cut short, " << books.size() - started << " not started";
    }
    out << "\n";
    // Stopped books are not failures, so a stopped batch with no failed book returns 0.
    return failed > 0 ? 1 : 0;
}

}  // namespace qx::cli
