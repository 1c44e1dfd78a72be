/*
 * Gives each test its own directory under the system temp directory and deletes it, with
 * everything in it, when the object goes out of scope. Write puts named files into it, and NamesIn
 * lists a folder's entries in sorted order so tests can compare them.
 */
#pragma once
// A fresh directory for one test, removed afterwards.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The name is two draws of std::random_device after "qx-test-". The throwing overload of
        // create_directories means a directory that cannot be made fails the test at construction.
        m_path = std::filesystem::temp_directory_path() / ("qx-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing out of the destructor. A
        // directory that cannot be removed is left behind without notice.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Write(const std::string& name, std::string_view bytes) const {
        const auto p = m_path / name;
        // Binary mode writes the bytes with no newline translation. An existing file of that name
        // is truncated. The temporary stream closes at the end of the statement, so the file is
        // complete when the path is returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::filesystem::path m_path;
};

// The names of the entries of `folder`, sorted; none when it cannot be read.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code, a missing or unreadable folder ends the loop and gives an empty list
    // instead of throwing. Sorting removes the directory's own iteration order.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qx::test
