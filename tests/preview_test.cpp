// tamrix-preview as the documentation's script runs it: the data read as the
// program reads it (loose files or the archive alone), the output folder made
// when needed, and a failure that says why.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/testfolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Result {
    int Status;
    std::string Err;
};

// Runs tamrix-preview in folder with the given arguments.
Result Preview(const std::string& folder, const std::string& args) {
    const std::string command = "cd '" + folder + "' && '" + RunDir() + "/tamrix-preview' " + args + " >/dev/null 2>'" +
                                fs::current_path().string() + "/stderr.txt'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText("stderr.txt")};
}

const char* const Pictures[] = {"font.png",  "logo.png",  "swing.png", "page0.png", "page1.png", "page2.png",
                                "page3.png", "page4.png", "page5.png", "page6.png", "page7.png"};

class PreviewTool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        folder_.Enter("tamrix-preview");
    }
    void TearDown() override { folder_.Leave(); }
    TestFolder folder_;
};

// A show folder that holds only the archive draws the same pictures as the
// run folder with its loose files, into a folder that did not exist.
TEST_F(PreviewTool, ReadsTheArchiveAndMakesItsOutputFolder) {
    const std::string here = fs::current_path().string();
    fs::create_directory("show");
    ASSERT_TRUE(CopyFile(RunDir() + "/tamrix.dat", "show/tamrix.dat"));
    Result r = Preview(RunDir(), "'" + here + "/loose'");
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Preview(here + "/show", "'" + here + "/archive/new/deep'");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    for (const char* name : Pictures) {
        SCOPED_TRACE(name);
        const std::string fromArchive = ReadText("archive/new/deep/" + std::string(name));
        EXPECT_GT(fromArchive.size(), 100u);
        EXPECT_EQ(fromArchive, ReadText("loose/" + std::string(name)));
    }
}

TEST_F(PreviewTool, SaysWhyItFails) {
    const std::string here = fs::current_path().string();
    fs::create_directory("empty");
    std::ofstream("a-file") << "x";
    const struct {
        const char* Name;
        std::string Folder, Args, Says;
    } cases[] = {
        {"no data", here + "/empty", "out",
         "tamrix-preview: neither c64font.bmp nor tamrix.dat is in " + here + "/empty\n"},
        {"output under a file", RunDir(), "'" + here + "/a-file/out'",
         "tamrix-preview: cannot make " + here + "/a-file/out: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result r = Preview(c.Folder, c.Args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, c.Says);
    }
}

} // namespace
