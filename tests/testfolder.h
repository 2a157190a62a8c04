// An empty folder of the test's own, the working directory while the test
// runs (loose files are looked up there), removed when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
        if (old.empty()) return; // never entered
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};
