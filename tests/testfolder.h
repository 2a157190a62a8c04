// What the tests that work with files share: the built run folder, a file
// copy, and an empty folder of the test's own that is the working directory
// while the test runs (loose files are looked up there) and goes when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The run folder of the build (the program, its tools and data), as ctest
// names it in TAMRIX_RUN_DIR; empty when unset.
inline std::string RunDir() {
    const char* dir = std::getenv("TAMRIX_RUN_DIR");
    return dir ? dir : "";
}

inline bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return (bool)out;
}

struct TestFolder {
    std::filesystem::path old, dir;

    void Enter(const std::string& prefix) {
        namespace fs = std::filesystem;
        old = fs::current_path();
        dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void Leave() {
        if (old.empty()) return; // never entered, or left already
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        old.clear();
    }
    // A test that stops at a failed assertion still leaves nothing behind.
    ~TestFolder() { Leave(); }
};
