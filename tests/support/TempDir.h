#pragma once
// A fresh folder for one test. Test programs run side by side, so the name carries the process id.

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

// Under $TEST_TMPDIR when set (CTest and GoogleTest honour it), else the system's temp folder.
inline std::filesystem::path TempRoot() {
    if (const char* root = std::getenv("TEST_TMPDIR"); root && *root)
        return root;
    return std::filesystem::temp_directory_path();
}

inline std::filesystem::path FreshTempDir(const std::string& name) {
    static int counter = 0;
    auto dir = TempRoot() / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testing_support
