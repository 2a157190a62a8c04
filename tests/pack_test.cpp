// Runs the tamrix-pack program as a user would and checks what it leaves on
// disk; the archives it writes must also open through the program's own
// resource lookup.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "resfs/resfs.h"
#include "tests/testfolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

void PutLe32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

class Pack : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* run = std::getenv("TAMRIX_RUN_DIR");
        ASSERT_NE(run, nullptr) << "TAMRIX_RUN_DIR names the folder holding tamrix-pack";
        tool = fs::path(run) / "tamrix-pack";
        ASSERT_TRUE(fs::exists(tool));
        folder.Enter("tamrix-pack");
    }
    void TearDown() override { folder.Leave(); }

    Result Run(const std::string& args) {
        std::string command = tool.string();
        command += ' ';
        command += args;
        command += " >stdout.txt 2>stderr.txt";
        int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = AsString(ReadFile("stdout.txt"));
        r.err = AsString(ReadFile("stderr.txt"));
        fs::remove("stdout.txt");
        fs::remove("stderr.txt");
        return r;
    }

    // Names in the folder other than the ones given: temporary leftovers.
    std::vector<std::string> Leftovers(const std::vector<std::string>& known) {
        std::vector<std::string> extra;
        for (const auto& e : fs::directory_iterator(".")) {
            std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) extra.push_back(name);
        }
        return extra;
    }

    fs::path tool;
    TestFolder folder;
};

size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

Bytes SomeText() {
    std::string t;
    for (int i = 0; i < 400; i++)
        t += "<c" + std::to_string(i % 10) + ">Tamrix party page line " + std::to_string(i % 13) + "\r\n";
    return FromString(t);
}

Bytes Noise(size_t n) {
    std::mt19937 rng(11);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
}

TEST_F(Pack, CreateListTestExtractRoundTrip) {
    fs::create_directory("in");
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"tamrix.txt", SomeText()}, {"noise.bin", Noise(3000)}, {"empty", {}}, {"ab", FromString("AB")}};
    std::string args = "create out.dat";
    for (const auto& f : files) {
        WriteFile(fs::path("in") / f.first, f.second);
        args += " in/" + f.first;
    }
    Result created = Run(args);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");

    Result listed = Run("list out.dat");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Lines(listed.out), files.size() + 2); // heading, entries, total
    EXPECT_NE(listed.out.find("tamrix.txt"), std::string::npos);
    EXPECT_NE(listed.out.find("lzrw3"), std::string::npos);  // the text shrinks
    EXPECT_NE(listed.out.find("stored"), std::string::npos); // the noise does not
    EXPECT_NE(listed.out.find("total"), std::string::npos);

    Result tested = Run("test out.dat");
    EXPECT_EQ(tested.status, 0) << tested.err;

    fs::create_directory("x");
    Result extracted = Run("extract out.dat -C x");
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const auto& f : files) EXPECT_TRUE(ReadFile(fs::path("x") / f.first) == f.second) << f.first;
    EXPECT_EQ(std::distance(fs::directory_iterator("x"), fs::directory_iterator()), long(files.size()));

    // Only the names asked for, found without regard to case.
    fs::create_directory("y");
    Result some = Run("extract out.dat -C y TAMRIX.TXT ab");
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_TRUE(ReadFile("y/tamrix.txt") == files[0].second);
    EXPECT_TRUE(ReadFile("y/ab") == files[3].second);
    EXPECT_FALSE(fs::exists("y/noise.bin"));

    // The program opens every entry, compressed or not, with the same bytes.
    SetArchiveName("out.dat");
    for (const auto& f : files) {
        ResStream* s = ResOpen(f.first.c_str(), "rb");
        ASSERT_NE(s, nullptr) << f.first;
        EXPECT_EQ(s->Kind, KindMemory);
        EXPECT_TRUE(Bytes(s->Data, s->Data + s->Size) == f.second) << f.first;
        ResClose(s);
    }
    SetArchiveName("");
}

TEST_F(Pack, CreateRefusesAndLeavesTheOldArchive) {
    WriteFile("keep.dat", FromString("the old archive"));
    WriteFile("a.txt", FromString("a"));
    WriteFile("A.TXT", FromString("A"));
    std::string long64(64, 'n');
    WriteFile(long64, FromString("n"));
    fs::create_directory("folder");
    struct Case {
        const char* what;
        std::string args;
        std::string named; // the file the message must name
    };
    const Case cases[] = {
        {"missing file", "a.txt missing.txt", "missing.txt"},
        {"name over 63 bytes", "a.txt " + long64, long64},
        {"names equal without regard to case", "a.txt A.TXT", "A.TXT"},
        {"a folder", "a.txt folder", "folder"},
        {"output folder missing", "", "nowhere/out.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = c.args.empty() ? "nowhere/out.dat a.txt" : "keep.dat " + c.args;
        Result r = Run("create " + out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(AsString(ReadFile("keep.dat")), "the old archive");
        EXPECT_TRUE(Leftovers({"keep.dat", "a.txt", "A.TXT", long64, "folder"}).empty());
    }
}

TEST_F(Pack, UsageErrors) {
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {{"", 2},         {"frobnicate x", 2}, {"create out.dat", 2}, {"list", 2},
                          {"list a b", 2}, {"test", 2},         {"extract", 2},        {"extract a.dat -C", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
    Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
    Result missing = Run("list nothing.dat");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.dat"), std::string::npos);
}

// An archive as another writer might lay it out: other leading bytes, the
// directory first, entries in reverse order with gaps between them.
struct ForeignEntry {
    std::string name;
    Bytes content;
    int32_t type = 0;
    int32_t offsetOverride = -1;
    int32_t unpackedOverride = -1;
};

Bytes ForeignArchive(const std::vector<ForeignEntry>& entries) {
    Bytes file(16 + 80 * entries.size(), 0xEE);
    std::memcpy(file.data(), "OTHERWRT", 8);
    PutLe32(file, 8, 16);
    PutLe32(file, 12, int32_t(entries.size()));
    for (size_t k = entries.size(); k-- > 0;) {
        const ForeignEntry& e = entries[k];
        file.insert(file.end(), 7, 0xAB); // a gap
        int32_t offset = int32_t(file.size());
        file.insert(file.end(), e.content.begin(), e.content.end());
        Bytes rec(80, 0);
        PutLe32(rec, 0, e.offsetOverride >= 0 ? e.offsetOverride : offset);
        PutLe32(rec, 4, e.type);
        PutLe32(rec, 8, int32_t(e.content.size()));
        PutLe32(rec, 12, e.unpackedOverride >= 0 ? e.unpackedOverride : int32_t(e.content.size()));
        std::memcpy(rec.data() + 16, e.name.data(), std::min<size_t>(e.name.size(), 64));
        std::memcpy(file.data() + 16 + 80 * k, rec.data(), 80);
    }
    return file;
}

TEST_F(Pack, ReadsArchivesOfOtherWriters) {
    Bytes block = {1, 0, 0, 0, 'c', 'o', 'p', 'y'}; // a copied LZRW3 block
    WriteFile(
        "other.dat",
        ForeignArchive({{"one.txt", FromString("first")}, {"two.bin", block, 3, -1, 4}, {"three", FromString("")}}));
    Result listed = Run("list other.dat");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Lines(listed.out), 5u);
    EXPECT_EQ(Run("test other.dat").status, 0);
    fs::create_directory("x");
    ASSERT_EQ(Run("extract other.dat -C x").status, 0);
    EXPECT_EQ(AsString(ReadFile("x/one.txt")), "first");
    EXPECT_EQ(AsString(ReadFile("x/two.bin")), "copy");
    EXPECT_TRUE(fs::exists("x/three"));
}

TEST_F(Pack, TestReportsEachDamagedEntry) {
    Bytes block = {1, 0, 0, 0, 'c', 'o', 'p', 'y'};
    WriteFile("bad.dat", ForeignArchive({{"good", FromString("fine")},
                                         {"wrong-size", block, 3, -1, 5},
                                         {"outside", FromString("xx"), 0, 100000},
                                         {"strange-type", FromString("xx"), 5}}));
    Result r = Run("test bad.dat");
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"wrong-size", "outside", "strange-type"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name;
    EXPECT_EQ(r.err.find("good"), std::string::npos);
    // Extraction writes what it can and fails for the rest.
    fs::create_directory("x");
    EXPECT_EQ(Run("extract bad.dat -C x").status, 1);
    EXPECT_EQ(AsString(ReadFile("x/good")), "fine");
    EXPECT_FALSE(fs::exists("x/wrong-size"));

    WriteFile("short.dat", FromString("TAMRIX"));
    Result s = Run("list short.dat");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(Lines(s.err), 1u);
}

TEST_F(Pack, ExtractMakesAMissingFolder) {
    WriteFile("one.dat", ForeignArchive({{"one.txt", FromString("first")}, {"two.bin", FromString("second")}}));

    // Missing folders, one level or several, are made with their parents.
    for (const char* folder : {"fresh", "deep/er/still", "fresh/inside"}) {
        Result r = Run(std::string("extract one.dat -C ") + folder);
        ASSERT_EQ(r.status, 0) << folder << ": " << r.err;
        EXPECT_EQ(r.err, "") << folder;
        EXPECT_EQ(AsString(ReadFile(fs::path(folder) / "one.txt")), "first") << folder;
        EXPECT_EQ(AsString(ReadFile(fs::path(folder) / "two.bin")), "second") << folder;
    }

    // A file standing where a folder should be is an error, and stays as it was.
    WriteFile("plain", FromString("file"));
    for (const char* folder : {"plain", "plain/below"}) {
        Result r = Run(std::string("extract one.dat -C ") + folder);
        EXPECT_EQ(r.status, 1) << folder;
        EXPECT_EQ(Lines(r.err), 1u) << folder << ": " << r.err;
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    }
    EXPECT_EQ(AsString(ReadFile("plain")), "file");

    // An archive that cannot be read leaves no folder behind.
    WriteFile("short.dat", FromString("TAMRIX"));
    EXPECT_EQ(Run("extract short.dat -C unmade/too").status, 1);
    EXPECT_EQ(Run("extract absent.dat -C unmade").status, 1);
    EXPECT_FALSE(fs::exists("unmade"));
}

TEST_F(Pack, ExtractNeverWritesOutsideItsFolder) {
    fs::create_directories("box/inner");
    WriteFile("evil.dat", ForeignArchive({{"../escaped", FromString("1")},
                                          {"inner/nested", FromString("2")},
                                          {"..hidden", FromString("3")},
                                          {"..", FromString("4")},
                                          {"back\\slash", FromString("5")},
                                          {"/abs", FromString("6")},
                                          {"fine.txt", FromString("7")}}));
    Result r = Run("extract evil.dat -C box/inner");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 6u) << r.err;
    EXPECT_FALSE(fs::exists("box/escaped"));
    EXPECT_FALSE(fs::exists("box/inner/inner"));
    EXPECT_EQ(AsString(ReadFile("box/inner/fine.txt")), "7");
    EXPECT_EQ(std::distance(fs::directory_iterator("box/inner"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator("box"), fs::directory_iterator()), 1);

    // A symbolic link in the folder is replaced, not written through.
    WriteFile("target.txt", FromString("untouched"));
    fs::create_symlink(fs::absolute("target.txt"), "box/inner/link");
    WriteFile("link.dat", ForeignArchive({{"link", FromString("new")}}));
    EXPECT_EQ(Run("extract link.dat -C box/inner").status, 0);
    EXPECT_EQ(AsString(ReadFile("target.txt")), "untouched");
    EXPECT_EQ(AsString(ReadFile("box/inner/link")), "new");
}

} // namespace
