// Compiled as UTF-8 like every file that includes Qt headers; it holds no
// Chinese texts.
#include "projects/process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace qx::projects {
namespace {

// This caps the merged output kept from a run; bytes beyond it are dropped from the front, so the
// end of the output survives.
constexpr qsizetype kKeptOutput = 256 * 1024;

// Qt is given the path's native form: wide characters on Windows, and the raw byte string
// elsewhere.
QString ToQString(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromStdString(path.native());
#endif
}

// The compilers print in the system's own encoding.
std::string OutputToUtf8(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes).toStdString(); }

// Appending first and then trimming keeps only the newest bytes. Example: 250 KiB kept plus 10 KiB
// more gives 260 KiB, so the first 4 KiB are removed.
void Keep(QByteArray& kept, const QByteArray& more) {
    kept += more;
    if (kept.size() > kKeptOutput) kept.remove(0, kept.size() - kKeptOutput);
}

}  // namespace

// Polls the running process every 100 ms and drains its output each round. It then checks
// stopSignal, and only before a signal was passed on, keepWaiting and the time limit. The end
// state is derived from which of these ended the loop.
ProcessRun RunAndWait(const ProcessCall& call) {
    ProcessRun run;
    QProcess process;
    process.setProgram(ToQString(call.program));
    QStringList args;
    for (const auto& a : call.arguments) args << ToQString(a);
    process.setArguments(args);
#ifdef _WIN32
    if (call.quoteEveryArgument) {
        // The command line exactly as the compiler expects it: the program
        // and every argument in double quotes, one blank between them.
        auto line = std::make_shared<std::wstring>(L"\"" + call.program.native() + L"\"");
        for (const auto& a : call.arguments) *line += L" \"" + a.native() + L"\"";
        process.setCreateProcessArgumentsModifier(
            [line](QProcess::CreateProcessArguments* created) { created->arguments = line->data(); });
    }
#endif
    if (!call.workingDirectory.empty()) process.setWorkingDirectory(ToQString(call.workingDirectory));
    // Standard error is merged into standard output, so one buffer holds both in the order they
    // were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifndef _WIN32
    // The modifier runs in the child before the program is executed.
    if (call.stopSignal) process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    process.start();
    // A wait of -1 has no timeout; the failure text comes from Qt's own error description.
    if (!process.waitForStarted(-1)) {
        run.end = ProcessRun::End::FailedToStart;
        run.output = process.errorString().toStdString();
        return run;
    }
    process.closeWriteChannel();  // a compiler that asks for input reads its end, not a hang

    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // A zero or negative limit gives limitMs <= 0, which the check below treats as no limit.
    const qint64 limitMs = static_cast<qint64>(call.timeLimitSeconds) * 1000;
    bool stopped = false;
    bool timedOut = false;
    bool passedOn = false;
    QElapsedTimer stopping;
    while (process.state() != QProcess::NotRunning) {
        // The 100 ms wait sets the polling rate. Output still unread when the process finishes is
        // collected by the readAll after the loop.
        if (process.waitForFinished(100)) break;
        Keep(output, process.readAll());
        // stopSignal is polled only until it first returns a nonzero number. On Windows no signal
        // can be sent, so the process is killed at once.
        if (!passedOn && call.stopSignal) {
            if (const int signal = call.stopSignal()) {
                passedOn = true;
                stopping.start();
#ifndef _WIN32
                ::kill(static_cast<pid_t>(process.processId()), signal);
#else
                process.kill();
#endif
            }
        }
        // Once a signal was passed on, only the grace time is checked; keepWaiting and the time
        // limit are no longer consulted.
        if (passedOn) {
            stopped = stopping.elapsed() > static_cast<qint64>(call.stopGraceSeconds) * 1000;
        } else if (call.keepWaiting && !call.keepWaiting()) {
            stopped = true;
        } else if (limitMs > 0 && clock.elapsed() > limitMs) {
            timedOut = true;
        }
        if (stopped || timedOut) {
            // The process is killed and then waited for, so its exit state is settled before the
            // output and end are read.
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    Keep(output, process.readAll());
    run.output = OutputToUtf8(output);
    if (stopped || passedOn) {
        run.end = ProcessRun::End::Stopped;
        // The exit code is recorded only when a signal was passed on and the program ended by
        // itself within the grace time with a normal exit.
        if (!stopped && process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    } else if (timedOut) {
        run.end = ProcessRun::End::TimedOut;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        run.end = ProcessRun::End::Crashed;
    } else {
        run.end = ProcessRun::End::Exited;
        run.exitCode = process.exitCode();
    }
    return run;
}

bool StartDetached(const std::filesystem::path& program, const std::vector<std::filesystem::path>& arguments) {
    QStringList args;
    for (const auto& a : arguments) args << ToQString(a);
    return QProcess::startDetached(ToQString(program), args);
}

bool IsExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
#ifdef _WIN32
    return true;
#else
    // Elsewhere, a regular file still needs execute permission for this process.
    return ::access(path.c_str(), X_OK) == 0;
#endif
}

// Searches the PATH entries in order. On Windows ".exe" is appended to the name. Empty entries are
// skipped rather than read as the current directory. Example: with PATH "/a::/b", /a/name and then
// /b/name are tried.
std::optional<std::filesystem::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
#ifdef _WIN32
    constexpr char kSeparator = ';';
    const std::string file = name + ".exe";
#else
    constexpr char kSeparator = ':';
    const std::string& file = name;
#endif
    std::string_view rest(path);
    while (true) {
        const auto end = rest.find(kSeparator);
        const std::string_view dir = rest.substr(0, end);
        if (!dir.empty()) {
            const auto candidate = std::filesystem::path(std::string(dir)) / file;
            if (IsExecutableFile(candidate)) return candidate;
        }
        // The last entry has no separator after it, so the loop ends once it has been checked.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace qx::projects
