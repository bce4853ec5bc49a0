#pragma once
// A fresh folder for one test. Test programs run side by side, so the name carries the process id.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace testing_support {

inline std::filesystem::path FreshTempDir(const std::string& name) {
    static int counter = 0;
    auto dir = std::filesystem::path(::testing::TempDir()) /
               (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testing_support
