#pragma once
// The warnings of a loaded book as short texts, "chapter:kind", for tests
// that compare them.

#include <string>
#include <vector>

#include "text/chapter_index.h"

namespace qx::test {

inline std::vector<std::string> WarningList(const text::ChapterIndex& index) {
    std::vector<std::string> out;
    for (const auto& w : index.warnings)
        out.push_back(std::to_string(w.chapter) + ":" + text::WarningKindName(w.kind));
    return out;
}

}  // namespace qx::test
