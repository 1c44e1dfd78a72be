#pragma once
// Many books in one command: each converted by a process of the program's
// own with the same options, a few at a time.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qx::cli {

// The books that `given` names: files as they are, and every ".txt" file of
// a folder (by name). Nothing is checked here; each book's run tells.
std::vector<std::filesystem::path> BooksOf(const std::vector<std::string>& given);

// Runs `program convert BOOK options…` for every book, `jobs` at a time, and
// prints one line per book as it ends on `out`: "done: BOOK: what it wrote
// (N warnings)" or "failed: BOOK: why", the first few of its warnings under
// it (all with `verbose`), and at the end a line that sums the books up.
// Returns 0 when every book was converted, else 1.
// `stopSignal` tells the signal that asked the batch to stop (0 while none
// did): the books being converted are passed it and waited for, so that each
// removes what it was writing ("stopped: BOOK"), no more are started, and the
// last line says how many were cut short or not started.
int RunBatch(const std::filesystem::path& program, const std::vector<std::filesystem::path>& books,
             const std::vector<std::string>& options, unsigned jobs, bool verbose, std::ostream& out,
             const std::function<int()>& stopSignal = {});

}  // namespace qx::cli
