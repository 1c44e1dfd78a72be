#include "runtime/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "runtime/encoding.h"
#include "runtime/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qx::runtime {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// A path escaped as in a URI: every byte but letters, digits, "-._~" and "/".
std::string EscapedAsInUri(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The desktop's trash lives under the data home; each test gets its own.
TEST(MoveToTrash, MovesAWholeDirectoryIntoTheTrash) {
    test::TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    const std::string name = GbkToUtf8("西游记");  // file names are UTF-8
    fs::create_directories(dir.Path() / name / "txt");
    dir.Write(name + "/txt/1_1.txt", "x");

    ASSERT_TRUE(MoveToTrash(dir.Path() / name));
    EXPECT_FALSE(fs::exists(dir.Path() / name));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "data" / "Trash" / "files" / name / "txt" / "1_1.txt"), "x");
    EXPECT_TRUE(fs::exists(dir.Path() / "data" / "Trash" / "info" / (name + ".trashinfo")));
}

TEST(MoveToTrash, SecondDirectoryOfTheSameNameIsKeptApart) {
    test::TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    for (const char* content : {"first", "second"}) {
        fs::create_directories(dir.Path() / "book");
        dir.Write("book/a.txt", content);
        ASSERT_TRUE(MoveToTrash(dir.Path() / "book"));
    }
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir.Path() / "data" / "Trash" / "files")) {
        kept += fs::exists(e.path() / "a.txt");
    }
    EXPECT_EQ(kept, 2);
}

// What the trash records ("Path=" of the .trashinfo) is where the user knew
// the entry, escaped as the freedesktop.org Trash format asks, so restoring gives it
// back there under its name; a clash of names is the trash's to settle.
TEST(MoveToTrash, RecordsThePlaceTheEntryIsKnownByEvenWhenMovedFromElsewhere) {
    test::TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    const fs::path trash = dir.Path() / "data" / "Trash";
    const std::string book = GbkToUtf8("三国演义");
    const std::string escapedDir = EscapedAsInUri(dir.Path().string());
    struct Case {
        std::string entry;  // made, then trashed
        std::string path;   // the escaped Path= expected, after the folder's
    };
    const Case cases[] = {
        {"." + book + ".old-12/" + book, "/%E4%B8%89%E5%9B%BD%E6%BC%94%E4%B9%89"},
        {"." + book + ".old-34/" + book, "/%E4%B8%89%E5%9B%BD%E6%BC%94%E4%B9%89"},  // a clash
        {"plain dir%", "/plain%20dir%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        fs::create_directories((dir.Path() / c.entry).parent_path());
        dir.Write(c.entry, c.entry);
        const auto before = test::NamesIn(trash / "files");
        ASSERT_TRUE(MoveToTrash(dir.Path() / c.entry));
        EXPECT_FALSE(fs::exists(dir.Path() / c.entry));
        std::vector<std::string> added;
        for (const auto& name : test::NamesIn(trash / "files"))
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(ReadWholeFile(trash / "files" / added[0]), c.entry);
        const std::string expectedName = fs::path(c.entry).filename().string();
        if (before.empty() || std::find(before.begin(), before.end(), expectedName) == before.end())
            EXPECT_EQ(added[0], expectedName);
        else
            EXPECT_THAT(added[0], ::testing::StartsWith(expectedName));  // the trash's own rule for a clash
        const auto info = ReadWholeFile(trash / "info" / (added[0] + ".trashinfo"));
        ASSERT_TRUE(info);
        EXPECT_THAT(*info, ::testing::HasSubstr("\nPath=" + escapedDir + c.path + "\n"));
    }
}

TEST(MoveToTrash, MissingPathOrUnusableTrashFailsAndKeepsTheFiles) {
    test::TempDir dir;
    EXPECT_FALSE(MoveToTrash(dir.Path() / "nothing"));

    // The trash cannot be made where a plain file stands in its way.
    dir.Write("data", "not a folder");
    ScopedEnv dataHome("XDG_DATA_HOME", (dir.Path() / "data").string());
    fs::create_directories(dir.Path() / "book");
    dir.Write("book/a.txt", "kept");
    EXPECT_FALSE(MoveToTrash(dir.Path() / "book"));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "book" / "a.txt"), "kept");
}

// A stand-in for xdg-open on the PATH records what it was asked to open.
TEST(OpenInFileManager, StartsTheDesktopOpenerWithTheDirectory) {
    test::TempDir dir;
    const fs::path bin = dir.Path() / "bin";
    fs::create_directories(bin);
    const fs::path record = dir.Path() / "opened.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << record.string() << ".part\"\nmv \""
               << record.string() << ".part\" \"" << record.string() << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    ScopedEnv path("PATH", bin.string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

    const fs::path book = dir.Path() / "My eBooks" / GbkToUtf8("西游记");
    fs::create_directories(book);
    ASSERT_TRUE(OpenInFileManager(book));
    for (int i = 0; i < 100 && !fs::exists(record); ++i) usleep(50 * 1000);
    EXPECT_EQ(ReadWholeFile(record), book.string() + "\n");  // one argument, blanks and all
}

TEST(OpenInFileManager, FailsWhenNoOpenerCanBeStarted) {
    test::TempDir dir;
    ScopedEnv path("PATH", (dir.Path() / "empty").string());
    EXPECT_FALSE(OpenInFileManager(dir.Path()));
}

}  // namespace
}  // namespace qx::runtime

namespace qx::runtime {
namespace {

TEST(Files, PrefixOfAFileIsItsFirstBytesOrAllOfAShortOne) {
    test::TempDir dir;
    const auto file = dir.Write("book.txt", "0123456789");
    EXPECT_EQ(ReadFilePrefix(file, 4), "0123");
    EXPECT_EQ(ReadFilePrefix(file, 100), "0123456789");
    EXPECT_EQ(ReadFilePrefix(dir.Write("empty.txt", ""), 100), "");
    EXPECT_FALSE(ReadFilePrefix(dir.Path() / "missing.txt", 4).has_value());
    EXPECT_FALSE(ReadFilePrefix(dir.Path(), 4).has_value());  // a directory
    EXPECT_EQ(ReadFilePrefix("/proc/self/status", 5), "Name:");  // a file that reports no size
}

}  // namespace
}  // namespace qx::runtime
