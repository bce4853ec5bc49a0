#pragma once
// Whole-file reads and writes. A write goes to a temporary file beside the target and is renamed over
// it, so a crash or a full disk never leaves a half-written file where a good one was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Throws std::runtime_error when the file cannot be written; the old file is then untouched.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);
// The whole file, or nothing when it does not exist; throws when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace engine
