/*
 * Provides the program's file reads, durable whole-file writes and two-step replacement of
 * entries. Both readers share OpenForReading, which refuses directories. WriteFileAtomically
 * writes a fresh temporary file beside the target, fsyncs it, renames it over the target through
 * Rename and then fsyncs the folder. An entry counts as a leftover of a dead run only when
 * LeftoversIn can take its exclusive flock through WritingMark. SetAside moves an old entry into a
 * marked holder folder, by renameat2 exchange where the system has it and by two renames
 * otherwise, and TrashSetAsideLeftovers later empties holders that no run finished. Two
 * process-wide flags set by the test hooks change how Rename and ExchangePaths behave.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <langinfo.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "runtime/encoding.h"

namespace qx::runtime {
namespace {

// A file opened for reading, with what fstat says of it; -1 for a file that
// cannot be opened, and for a directory.
int OpenForReading(const std::filesystem::path& path, struct stat& st) {
    // O_CLOEXEC keeps the descriptor out of any program this process starts by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // fstat on the open descriptor describes the very file that will be read; a directory opens
    // read-only but cannot be read, so it is refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    struct stat st {};
    const int fd = OpenForReading(path, st);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    // Read in one go when the size is known; keep reading for files that grow
    // or report no size (pipes, /proc). A full buffer is grown only when a
    // small probe shows there is more, so the usual case copies nothing.
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            char probe[65536];
            const ssize_t got = ::read(fd, probe, sizeof probe);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ::close(fd);
                return std::nullopt;
            }
            if (got == 0) break;
            // Grows by what was read, plus half the old size, plus 64 KiB. For example, a pipe's
            // first 4096 bytes take a 0-byte buffer to 0+4096+0+65536 = 69632 bytes, and later
            // reads fill the rest before probing again.
            bytes.resize(bytes.size() + static_cast<std::size_t>(got) + bytes.size() / 2 + 65536);
            std::memcpy(bytes.data() + filled, probe, static_cast<std::size_t>(got));
            filled += static_cast<std::size_t>(got);
            continue;
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Drops the slack left by growth, or the tail of a file that shrank after fstat.
    bytes.resize(filled);
    return bytes;
}

namespace {

// Null means std::filesystem::rename; SetRenameFunctionForTesting sets it for the whole process.
RenameFunction g_rename = nullptr;
// When true, ExchangePaths fails as not supported without asking the system.
bool g_exchangeUnsupported = false;

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

// write may take fewer bytes than offered, so the loop continues from where it stopped; an empty
// view returns true without writing.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Makes a finished rename durable before the next file is replaced.
void SyncDirectory(const std::filesystem::path& file) {
    // A bare file name has no parent, so the current folder is synced; a folder that cannot be
    // opened is skipped silently.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    if (g_rename) {
        if (g_rename(from, to))
            return true;
        // The injected function reports only success, so its failures all become io_error.
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    error.clear();
    std::filesystem::rename(from, to, error);
    return !error;
}

// "<name>.tmp" and one to six digits: the temporary names of WriteFileAtomically.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    // With name "a.txt", "a.txt.tmp42" passes; "a.txt.tmp" fails the length test, and
    // "a.txt.tmp1234567" fails because it has seven digits.
    if (entry.size() <= name.size() + 4 || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), 4) != ".tmp") {
        return false;
    }
    const std::string_view digits = entry.substr(name.size() + 4);
    return digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void SetRenameFunctionForTesting(RenameFunction rename) { g_rename = rename; }
void SetExchangeUnsupportedForTesting(bool unsupported) {
    g_exchangeUnsupported = unsupported;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    return Rename(from, to, error);
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    return Rename(from, to, error);
}

bool SyncFile(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // A read-only descriptor is enough for fsync to flush the file's data.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error = LastError();
    ::close(fd);
    return synced;
}

bool ExchangePaths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error) {
    error.clear();
    if (g_exchangeUnsupported) {
        error = std::make_error_code(std::errc::function_not_supported);
        return false;
    }
#ifdef RENAME_EXCHANGE
    // Where the headers lack RENAME_EXCHANGE, the branch below reports function_not_supported,
    // which ExchangeUnsupported accepts, so Replace falls back to two renames.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    error = LastError();
#else
    error = std::make_error_code(std::errc::function_not_supported);
#endif
    return false;
}

bool ExchangeUnsupported(const std::error_code& error) {
    // EINVAL: a file system without the exchange; ENOSYS: a kernel without renameat2.
    return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
           error == std::errc::operation_not_supported || error == std::errc::not_supported;
}

bool PlaceCannotBeWritten(const std::error_code& error) {
    // Only generic and system categories carry errno values; an empty error or one from another
    // category is never counted.
    if (!error ||
        (error.category() != std::generic_category() && error.category() != std::system_category())) {
        return false;
    }
    switch (error.value()) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EIO:
            return true;
        default:
            return false;
    }
}

std::string ReasonOf(const std::error_code& error) {
    const std::string text = error.message();
    // ASCII messages come back unchanged; others are converted from UTF-8 only when the locale's
    // codeset is UTF-8, and otherwise give only the number, such as "errno 28".
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return text;
    if (std::string_view(::nl_langinfo(CODESET)) == "UTF-8")
        return Utf8ToGbk(text);
    return "errno " + std::to_string(error.value());
}

WritingMark::WritingMark(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a link fail to open, so it is never marked. flock locks belong to the open
    // descriptor, so even a second mark in this same process fails against a held one, and LOCK_NB
    // makes that failure immediate.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        Release();
}

WritingMark::~WritingMark() {
    Release();
}

WritingMark::WritingMark(WritingMark&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

WritingMark& WritingMark::operator=(WritingMark&& other) noexcept {
    // Without this guard a self-move would close its own descriptor and then keep -1.
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void WritingMark::Release() {
    if (m_fd >= 0)
        ::close(m_fd);  // closing drops the lock
    m_fd = -1;
}

std::vector<std::filesystem::path> LeftoversIn(const std::filesystem::path& folder,
                                               const std::function<bool(std::string_view name)>& ours) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // An unreadable folder gives an empty list, and an error while stepping ends the walk with
    // what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!ours(name))
            continue;
        std::error_code typeError;
        // symlink_status does not follow links, so links and special files are skipped.
        const auto status = it->symlink_status(typeError);
        if (typeError || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)))
            continue;
        // Whoever still writes it holds its mark; one that cannot be opened
        // to check is left alone.
        if (WritingMark(it->path()).Held())
            found.push_back(it->path());
    }
    // Sorting gives callers the same order whatever order the directory lists its entries in.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> ReadFilePrefix(const std::filesystem::path& path, std::size_t count) {
    struct stat st {};
    const int fd = OpenForReading(path, st);
    if (fd < 0) return std::nullopt;
    // A file of known size needs no more room than it has.
    if (st.st_size > 0) count = std::min(count, static_cast<std::size_t>(st.st_size) + 1);
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::read(fd, bytes.data() + filled, count - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    return WriteFileAtomically(path, bytes, error);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::error_code& error) {
    error.clear();
    const std::string name = path.filename().string();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    for (const auto& leftover :
         LeftoversIn(folder, [&](std::string_view entry) { return IsTemporaryOf(entry, name); })) {
        std::error_code ec;
        std::filesystem::remove(leftover, ec);
    }

    std::random_device rd;
    std::filesystem::path temp;
    int fd = -1;
    // Tries up to 8 names; O_EXCL turns a taken name into EEXIST and another try, while any other
    // error ends the save at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = path;
        // The remainder lies in 0..999999, at most six digits, which is exactly what IsTemporaryOf
        // accepts.
        temp += ".tmp" + std::to_string(rd() % 1000000);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = LastError();
            return false;
        }
    }
    if (fd < 0) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    // Held until the rename, so that another save of the same file does not
    // take this one for a leftover.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // fsync before the rename, so a crash after it cannot leave the final name on unwritten data.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok)
        error = LastError();
    // The rename is skipped once writing failed, so error keeps the write's reason.
    ok = ok && Rename(temp, path, error);
    ::close(fd);  // after fsync, closing cannot lose the bytes
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return false;
    }
    // Flushes the folder so that the new name itself survives a crash.
    SyncDirectory(path);
    return true;
}

namespace {

// "." + name + ".old-" + digits: a holder of `name` set aside.
bool IsHolderOf(std::string_view entry, const std::string& name) {
    // For "book" the prefix is ".book.old-": ".book.old-42" passes, while ".book.old-" (no digits)
    // and ".book.old-4a" fail.
    const std::string prefix = "." + name + ".old-";
    return entry.size() > prefix.size() && entry.substr(0, prefix.size()) == prefix &&
           entry.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
}

}  // namespace

bool SetAside::MakeHolder(const std::filesystem::path& place, std::error_code& error) {
    namespace fs = std::filesystem;
    error.clear();
    m_place = place;
    m_exchanged = false;
    std::random_device rd;
    for (int tries = 0;; ++tries) {
        // rd() supplies a full unsigned value, so the digit count varies.
        m_holder = place.parent_path() / ("." + place.filename().string() + ".old-" + std::to_string(rd()));
        // create_directory returns false without an error when the name exists; that case retries,
        // up to ten tries in all.
        if (fs::create_directory(m_holder, error))
            break;
        if (error || tries == 9) {
            if (!error)
                error = std::make_error_code(std::errc::file_exists);
            m_holder.clear();
            return false;
        }
    }
    // The holder is open to LeftoversIn from its creation until this mark is taken.
    m_mark = WritingMark(m_holder);  // not a leftover while this run lives
    return true;
}

bool SetAside::Hold(const std::filesystem::path& entry, const std::filesystem::path& place, std::error_code& error) {
    if (!MakeHolder(place, error))
        return false;
    // Old() uses the m_place that MakeHolder just set.
    std::filesystem::rename(entry, Old(), error);
    if (!error)
        return true;
    // Finish removes the still-empty holder and drops the mark.
    Finish();
    m_holder.clear();
    return false;
}

bool SetAside::Replace(const std::filesystem::path& fresh, const std::filesystem::path& place,
                       std::error_code& error) {
    namespace fs = std::filesystem;
    if (!MakeHolder(place, error))
        return false;
    const fs::path old = Old();
    std::error_code ec;
    auto fail = [&] {
        // remove deletes a directory only when it is empty, so a holder that still has content
        // stays.
        fs::remove(m_holder, ec);
        m_mark.Release();
        m_holder.clear();
        return false;
    };
    // The new one enters the holder, then changes places with the old one:
    // the old one is in the holder under its own name in the same step.
    if (!Rename(fresh, old, error))
        return fail();
    // After the exchange, place holds the fresh entry and the holder holds the old one under its
    // own name.
    if (ExchangePaths(old, place, error)) {
        m_exchanged = true;
        return true;
    }
    // Moves fresh back out of the holder before either giving up or trying the fallback.
    fs::rename(old, fresh, ec);
    if (ec || !ExchangeUnsupported(error))
        return fail();
    error.clear();
    // Fallback: the old entry goes into the holder, then fresh into place; between these two steps
    // nothing stands under the final name.
    fs::rename(place, old, error);
    if (error)
        return fail();
    if (Rename(fresh, place, error))
        return true;
    // If the second rename fails, the old entry returns to its place before the holder is removed.
    fs::rename(old, place, ec);
    return fail();
}

std::filesystem::path SetAside::Old() const {
    return m_holder / m_place.filename();
}

bool SetAside::PutBack(const std::filesystem::path& fresh) {
    namespace fs = std::filesystem;
    const fs::path old = Old();
    std::error_code ec;
    if (m_exchanged) {
        // Exchanging again puts the old entry back in place and the new one in the holder, then
        // the new one moves out to fresh.
        if (!ExchangePaths(old, m_place, ec))
            return false;
        fs::rename(old, fresh, ec);
    } else {
        // Without an exchange it takes three renames; if the old one cannot return, the new one
        // goes back to its place.
        fs::rename(m_place, fresh, ec);
        if (ec)
            return false;
        fs::rename(old, m_place, ec);
        if (ec) {
            std::error_code back;
            fs::rename(fresh, m_place, back);
            return false;
        }
    }
    Finish();
    // In the exchanged branch, ec is the result of moving the new entry out to fresh.
    return !ec;
}

void SetAside::Finish() {
    std::error_code ec;
    // The holder path is empty when MakeHolder failed, so there is nothing to remove.
    if (!m_holder.empty())
        std::filesystem::remove(m_holder, ec);  // only when empty
    m_mark.Release();
}

std::optional<std::filesystem::path> PlaceOfSetAside(const std::filesystem::path& entry) {
    const std::filesystem::path holder = entry.parent_path();
    // For "/d/.book.old-42/book", the holder ".book.old-42" matches "book", giving "/d/book".
    if (!entry.has_filename() || !IsHolderOf(holder.filename().string(), entry.filename().string()))
        return std::nullopt;
    return holder.parent_path() / entry.filename();
}

void TrashSetAsideLeftovers(const std::filesystem::path& place,
                            const std::function<bool(const std::filesystem::path&)>& trash) {
    namespace fs = std::filesystem;
    const std::string name = place.filename().string();
    for (const auto& holder :
         LeftoversIn(place.parent_path(), [&](std::string_view entry) { return IsHolderOf(entry, name); })) {
        std::error_code ec;
        // LeftoversIn also lets regular files through, so only directories are treated as holders
        // here.
        if (!fs::is_directory(fs::symlink_status(holder, ec)))
            continue;
        const fs::path old = holder / name;
        // When trash refuses, the holder and its entry stay for a later run; an empty holder is
        // simply removed.
        if (fs::exists(fs::symlink_status(old, ec)) && !trash(old))
            continue;
        fs::remove(holder, ec);  // only when empty
    }
}

}  // namespace qx::runtime
