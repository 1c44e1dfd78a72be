#pragma once

namespace qx::cli {

// What --help prints, UTF-8.
extern const char* const kUsage;

}  // namespace qx::cli
