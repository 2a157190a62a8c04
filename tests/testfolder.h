// What the tests that work with files share: the built run folder, a file
// copy, a change of working directory that is undone, and an empty folder of
// the test's own that is the working directory while the test runs (loose
// files are looked up there) and goes when it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

// The working directory to come back to: Save notes the one in force, Enter
// notes it and moves to another, Leave (or the end of the scope) goes back.
// Code under test may move the working directory itself; Leave undoes that
// too.
struct WorkingFolder {
    std::filesystem::path old;

    [[nodiscard]] bool Save() {
        Leave();
        std::error_code e;
        old = std::filesystem::current_path(e);
        return !e;
    }
    [[nodiscard]] bool Enter(const std::filesystem::path& dir) {
        if (!Save()) return false;
        std::error_code e;
        std::filesystem::current_path(dir, e);
        if (e) Leave();
        return !e;
    }
    bool Leave() {
        if (old.empty()) return true; // nothing saved, or left already
        std::error_code e;
        std::filesystem::current_path(old, e);
        old.clear();
        return !e;
    }
    ~WorkingFolder() { Leave(); }
};

// A fresh folder under the temporary directory, named after the running test
// (or, from SetUpTestSuite, after the suite) and the process, so that test
// programs run side by side never share one.
struct TestFolder {
    std::filesystem::path dir;
    WorkingFolder cwd;
    bool made = false;

    void Enter(const std::string& prefix) {
        namespace fs = std::filesystem;
        Leave();
        const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
        std::string label = unit->current_test_info()    ? unit->current_test_info()->name()
                            : unit->current_test_suite() ? unit->current_test_suite()->name()
                                                         : "program";
        for (char& c : label)
            if (c == '/') c = '_'; // parameterised tests are named "Name/0"
        dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + label);
        fs::remove_all(dir);
        fs::create_directories(dir);
        made = true;
        // Going on elsewhere would let the test write where it must not.
        if (!cwd.Enter(dir))
            throw fs::filesystem_error("cannot enter the test folder", dir, std::make_error_code(std::errc::io_error));
    }
    void Leave() {
        cwd.Leave();
        if (!made) return; // never entered, or left already
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        made = false;
    }
    // A test that stops at a failed assertion still leaves nothing behind.
    ~TestFolder() { Leave(); }
};
