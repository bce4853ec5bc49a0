#pragma once
// What several fuzz targets share: a scratch folder of the run's own, and the shipped puzzle catalog.

#include <engine/AtomicFile.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

// A folder of this process's own ("<prefix>-XXXXXX" in the temporary folder), removed when the run ends.
inline const std::filesystem::path& ScratchFolder(const char* prefix) {
    static std::filesystem::path folder;
    if (folder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return folder;
}

// The text of a file the project ships under data/; aborts the run when it is missing.
inline std::string ShippedData(const std::filesystem::path& relative) {
    auto text = engine::ReadWholeFile(std::filesystem::path(PUZZLER_SOURCE_DATA_DIR) / relative);
    if (!text)
        std::abort();
    return *text;
}

}  // namespace fuzz_support
