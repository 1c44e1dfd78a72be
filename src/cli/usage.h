#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::cli {

// What --help prints: every command. UTF-8.
std::string Usage();
// What COMMAND --help prints: the command with the options it takes;
// nothing for a word that is no command.
std::optional<std::string> UsageOf(std::string_view command);

}  // namespace qx::cli
