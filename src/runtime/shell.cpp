#include "runtime/shell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <system_error>

#include "runtime/files.h"

namespace qx::runtime {
namespace {

QString ToQString(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromStdString(path.native());
#endif
}

#ifndef _WIN32
// The trash's record of where an entry came from ("Path=" of its
// .trashinfo), written in the freedesktop.org Trash format: the path escaped as
// in a URI, relative to the top of the disk for a trash there. The record
// says `original`, where the user knows the entry, rather than `moved`,
// where it was taken from.
void RecordOrigin(const std::filesystem::path& inTrash, const std::filesystem::path& moved,
                  const std::filesystem::path& original) {
    const std::filesystem::path info =
        inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
    const auto text = ReadWholeFile(info);
    if (!text)
        return;
    const std::size_t at = text->find("\nPath=");
    if (at == std::string::npos)
        return;
    const std::size_t begin = at + 6;
    const std::size_t end = std::min(text->find('\n', begin), text->size());
    const QByteArray recorded = QByteArray::fromStdString(text->substr(begin, end - begin));
    const std::string movedPath = moved.string(), originalPath = original.string();
    // Qt writes the path as it is, or relative to the top of the disk; a
    // later Qt may escape it.
    std::string shown = recorded.toStdString();
    if (shown != movedPath)
        shown = QByteArray::fromPercentEncoding(recorded).toStdString();
    std::string path = originalPath;
    if (shown != movedPath && movedPath.size() > shown.size() &&
        movedPath.compare(movedPath.size() - shown.size(), shown.size(), shown) == 0) {
        const std::string top = movedPath.substr(0, movedPath.size() - shown.size());
        if (originalPath.rfind(top, 0) == 0)
            path = originalPath.substr(top.size());
    }
    const QByteArray escaped = QByteArray::fromStdString(path).toPercentEncoding("/");
    std::string rewritten = text->substr(0, begin) + escaped.toStdString() + text->substr(end);
    WriteFileAtomically(info, rewritten);
}
#endif

}  // namespace

bool MoveToTrash(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return false;
    const fs::path absolute = fs::absolute(path, ec);
    // An entry set aside when it was replaced keeps its name in its holder;
    // the trash records the place it was replaced at.
    const fs::path original = fs::absolute(PlaceOfSetAside(path).value_or(path), ec).lexically_normal();
#ifndef _WIN32
    // The trash in the user's data folder must be there first: without it
    // Qt falls back to a "files" folder relative to the working directory.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome + QStringLiteral("/Trash/files")) ||
        !QDir().mkpath(dataHome + QStringLiteral("/Trash/info"))) {
        return false;
    }
#endif
    QString whereInTrash;
    if (!QFile::moveToTrash(ToQString(absolute), &whereInTrash))
        return false;
    if (QDir::isRelativePath(whereInTrash)) {
        // Not in a real trash: put it back rather than leave it there.
        fs::rename(fs::absolute(whereInTrash.toStdString(), ec), absolute, ec);
        return false;
    }
#ifndef _WIN32
    RecordOrigin(fs::path(whereInTrash.toStdString()), absolute, original);
#endif
    return !fs::exists(fs::symlink_status(absolute, ec));
}

bool OpenInFileManager(const std::filesystem::path& directory) {
    std::error_code ec;
    const QString dir = ToQString(std::filesystem::absolute(directory, ec));
#ifdef _WIN32
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(dir)});
#else
    return QProcess::startDetached(QStringLiteral("xdg-open"), {dir});
#endif
}

}  // namespace qx::runtime
