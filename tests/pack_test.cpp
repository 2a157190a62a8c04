// Runs the tamrix-pack program as a user would and checks what it leaves on
// disk; the archives it writes must also open through the program's own
// resource lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

// Opening with trunc replaces any existing file wholly, and the stream closes when out leaves
// scope, so the bytes are on disk before the next run of the tool reads them.
void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A file that cannot be opened gives an empty vector, since the range between the two stream
// iterators is then empty.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes v as four little-endian bytes at b[at] to b[at + 3], going through uint32_t so negative
// values keep their two's-complement bits: -80 is stored as B0 FF FF FF. The vector is not grown,
// so it must already hold at + 4 bytes.
void PutLe32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// status is the exit code of a normal exit, or -1 when the shell or process was ended otherwise.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class Pack : public ::testing::Test {
  protected:
    // A missing variable or tool fails the assertion in SetUp, and the test body is then skipped.
    void SetUp() override {
        const char* run = std::getenv("TAMRIX_RUN_DIR");
        ASSERT_NE(run, nullptr) << "TAMRIX_RUN_DIR names the folder holding tamrix-pack";
        tool = fs::path(run) / "tamrix-pack";
        ASSERT_TRUE(fs::exists(tool));
        folder.Enter("tamrix-pack");
    }
    void TearDown() override { folder.Leave(); }

    // Runs the tool with the arguments given, or, with tool = false, the
    // command line as it is.
    Result Run(const std::string& args, bool withTool = true) {
        // With withTool false the caller supplies the whole shell line, which is how timeout and
        // ulimit wrappers are put around the tool.
        std::string command = withTool ? tool.string() + " " + args : args;
        // Both streams go to files in the current folder; they are removed after reading so that
        // Leftovers never counts them.
        command += " >stdout.txt 2>stderr.txt";
        // std::system hands back a wait status, not an exit code. For example, exit(1) in the tool
        // gives status 1 after WEXITSTATUS, while a shell ended by a signal gives -1.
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

// Counts newline bytes only, so a last line without '\n' is not counted; the tests' checks for
// "one line" mean exactly one newline.
size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

// The line numbers repeat with periods 10 and 13, so the 400 lines are highly repetitive and list
// reports the entry as lzrw3.
Bytes SomeText() {
    std::string t;
    for (int i = 0; i < 400; i++)
        t += "<c" + std::to_string(i % 10) + ">Tamrix party page line " + std::to_string(i % 13) + "\r\n";
    return FromString(t);
}

// The fixed seed makes every call return the same bytes for the same n, and calls with different n
// share a common prefix; random bytes do not shrink, so such entries are stored.
Bytes Noise(size_t n) {
    std::mt19937 rng(11);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
}

// The set includes an empty file and a two-byte file next to compressible and incompressible data,
// so all four kinds pass through create, list, test and extract.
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
    // Four entries plus a heading and a total give six lines.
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
    // Counting the folder's entries shows that extract wrote only the four files and nothing else.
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
        // Entries are looked up by bare file name: create was given in/ paths but stores only the
        // last component, as the extracted x/ paths also show.
        ResStream* s = ResOpen(f.first.c_str(), "rb");
        ASSERT_NE(s, nullptr) << f.first;
        int32_t size = 0;
        const unsigned char* data = ResMemoryData(s, &size);
        ASSERT_NE(data, nullptr) << f.first << ": an entry is held in memory";
        EXPECT_TRUE(Bytes(data, data + size) == f.second) << f.first;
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
        // An empty args field stands for the case where the inputs are fine and only the output's
        // folder is missing; every other case targets keep.dat, which must keep its old content.
        std::string out = c.args.empty() ? "nowhere/out.dat a.txt" : "keep.dat " + c.args;
        Result r = Run("create " + out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(AsString(ReadFile("keep.dat")), "the old archive");
        // The known list holds every fixture, so any temporary file left behind by a refused
        // create shows up as an extra name.
        EXPECT_TRUE(Leftovers({"keep.dat", "a.txt", "A.TXT", long64, "folder"}).empty());
    }
}

TEST_F(Pack, UsageErrors) {
    struct Case {
        std::string args;
        int status;
    };
    // Status 2 marks a usage error; the run on a missing archive further down expects 1, which
    // marks a failure after the arguments were accepted.
    const Case cases[] = {{"", 2},
                          {"frobnicate x", 2},
                          {"create out.dat", 2},
                          {"create -j 0 out.dat a", 2},
                          {"create -j x out.dat a", 2},
                          {"create -j", 2},
                          {"list", 2},
                          {"list a b", 2},
                          {"test", 2},
                          {"extract", 2},
                          {"extract a.dat -C", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        // One line that says what is wrong and where to look.
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(r.err.rfind("tamrix-pack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Help is not an error: it goes to stdout with status 0 and leaves stderr empty.
    for (const char* args : {"--help", "-h", "list --help"}) {
        Result help = Run(args);
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_NE(help.out.find("usage:"), std::string::npos) << args;
        EXPECT_EQ(help.err, "") << args;
    }
    Result version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tamrix-pack ", 0), 0u) << version.out;
    EXPECT_EQ(Lines(version.out), 1u);
    Result missing = Run("list nothing.dat");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(Lines(missing.err), 1u);
    EXPECT_NE(missing.err.find("nothing.dat"), std::string::npos);
}

// Files that are no archive at all are named so before any figures.
TEST_F(Pack, NotAnArchive) {
    // The header puts the directory at offset 16 with three 80-byte records, which would need
    // bytes 16 to 255, but the file ends at 16.
    Bytes farOff(16, 0);
    PutLe32(farOff, 8, 16);
    PutLe32(farOff, 12, 3); // three records promised, none there
    // The offset -80 is stored as B0 FF FF FF in a 96-byte file; the expected message reports a
    // header mismatch rather than figures.
    Bytes negative(96, 0);
    PutLe32(negative, 8, -80);
    PutLe32(negative, 12, 1);
    const struct {
        std::string Name;
        Bytes File;
        std::string Says; // after "NAME: not an archive"
    } files[] = {
        {"empty.dat", {}, ": the file is empty"},
        {"short.dat", FromString("TAMRIX"), ": too short for an archive header (6 bytes)"},
        // Figures read from text would only puzzle: a header no archive has.
        {"text.dat", FromString("Welcome to the party! This is a page of text, not an archive.\r\n"),
         " (its header does not match)"},
        {"faroff.dat", farOff, ": directory of 3 entries at offset 16 does not fit in the file"},
        {"negative.dat", negative, " (its header does not match)"},
    };
    for (const auto& f : files) {
        WriteFile(f.Name, f.File);
        // All three readers must print the identical single line and nothing on stdout; the -C out
        // given to extract must not lead to the folder being made.
        for (const std::string command : {"list ", "test ", "extract "}) {
            SCOPED_TRACE(command + f.Name);
            Result r = Run(command + f.Name + (command == "extract " ? " -C out" : ""));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tamrix-pack: " + f.Name + ": not an archive" + f.Says + "\n");
            EXPECT_FALSE(fs::exists("out"));
        }
    }
}

// Special files are refused at once with a line saying what they are; none
// may block (a FIFO has no writer) or read for ever (/dev/zero). Each run is
// killed after a bound far beyond any real answer, so a hang shows as a
// failure instead of stalling the suite.
TEST_F(Pack, SpecialFilesAreRefusedWithoutBlocking) {
    // A FIFO without a writer would block a reader that opens it, which is why every run below
    // goes through timeout.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    // zero is a link, so the tool has to look at the type of the link's target to report a
    // character device.
    fs::create_symlink("/dev/zero", "zero");
    // A link to itself cannot be resolved; the expected text is the system's message for that
    // error.
    fs::create_symlink("loop", "loop");
    WriteFile("a.txt", FromString("a"));
    WriteFile("keep.dat", FromString("the old archive"));
    struct Special {
        const char* name;
        const char* says;
    };
    const Special specials[] = {{"fifo", "a FIFO, not a regular file"},
                                {"folder", "a folder, not a regular file"},
                                {"zero", "a character device, not a regular file"},
                                {"loop", "Too many levels of symbolic links"}};
    for (const Special& s : specials) {
        const std::string n = s.name;
        // In the create run the special file comes after a valid input, so a refusal partway
        // through must still leave keep.dat as it was.
        const std::string runs[] = {"list " + n, "test " + n, "extract " + n + " -C out", "create keep.dat a.txt " + n};
        for (const std::string& args : runs) {
            SCOPED_TRACE(args);
            Result r = Run("timeout -s KILL 20 " + tool.string() + " " + args, false);
            EXPECT_EQ(r.status, 1); // 137 when killed by the bound
            EXPECT_EQ(r.err, "tamrix-pack: " + n + ": " + s.says + "\n");
            EXPECT_EQ(AsString(ReadFile("keep.dat")), "the old archive");
            EXPECT_FALSE(fs::exists("out"));
        }
    }
    // As the archive to write: the rename would silently replace them.
    for (const Special& s : {specials[0], specials[1]}) {
        Result r = Run("timeout -s KILL 20 " + tool.string() + " create " + s.name + " a.txt", false);
        EXPECT_EQ(r.status, 1) << s.name;
        EXPECT_EQ(r.err, std::string("tamrix-pack: ") + s.name + ": " + s.says + "\n");
    }
    EXPECT_TRUE(fs::is_fifo("fifo"));
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_TRUE(Leftovers({"fifo", "folder", "zero", "loop", "a.txt", "keep.dat"}).empty());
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

// Layout: an 8-byte tag, the directory offset 16, the entry count, then one 80-byte record per
// entry, then the contents in reverse order, each after a 7-byte gap of 0xAB. With two entries of
// 3 and 2 bytes, the directory ends at 176; the second entry's content sits at 183 to 184 and the
// first's at 192 to 194. The 0xEE filler is overwritten wholly, since each record copies all 80
// bytes.
Bytes ForeignArchive(const std::vector<ForeignEntry>& entries) {
    Bytes file(16 + 80 * entries.size(), 0xEE);
    std::memcpy(file.data(), "OTHERWRT", 8);
    PutLe32(file, 8, 16);
    PutLe32(file, 12, int32_t(entries.size()));
    // Counts k down from size - 1 to 0 without unsigned wraparound; an empty list runs no
    // iterations.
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
        // At most 64 name bytes go into record bytes 16 to 79; the rest stay zero, so a shorter
        // name ends in a zero byte, while a 64-byte name fills the field with none.
        std::memcpy(rec.data() + 16, e.name.data(), std::min<size_t>(e.name.size(), 64));
        std::memcpy(file.data() + 16 + 80 * k, rec.data(), 80);
    }
    return file;
}

TEST_F(Pack, ReadsArchivesOfOtherWriters) {
    // The second entry has type 3 with 8 stored bytes and an unpacked size of 4, which the flag-1
    // block yields as "copy". The five listed lines are the heading, three entries and the total.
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
    // The three bad entries are: an unpacked size of 5 where the block gives 4, an offset of
    // 100000 past the end of the file, and type 5.
    WriteFile("bad.dat", ForeignArchive({{"good", FromString("fine")},
                                         {"wrong-size", block, 3, -1, 5},
                                         {"outside", FromString("xx"), 0, 100000},
                                         {"strange-type", FromString("xx"), 5}}));
    Result r = Run("test bad.dat");
    EXPECT_EQ(r.status, 1);
    for (const char* name : {"wrong-size", "outside", "strange-type"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name;
    // The good entry must not appear in any error line, so the report names only damaged entries.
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
    // "plain" is itself a file, and "plain/below" has a file as its parent; both must fail without
    // touching it.
    for (const char* folder : {"plain", "plain/below"}) {
        Result r = Run(std::string("extract one.dat -C ") + folder);
        EXPECT_EQ(r.status, 1) << folder;
        EXPECT_EQ(Lines(r.err), 1u) << folder << ": " << r.err;
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    }
    EXPECT_EQ(AsString(ReadFile("plain")), "file");

    // An archive that cannot be read leaves no folder behind.
    WriteFile("short.dat", FromString("TAMRIX"));
    // Both an unreadable archive and a missing one must fail before the -C folder is made, which
    // the check below confirms.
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
    // Six of the seven names are refused, each with one line; only fine.txt is written, and box
    // gains nothing beside inner.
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
    // The link holds an absolute target so it resolves from box/inner; extract must replace the
    // link itself and leave target.txt alone.
    fs::create_symlink(fs::absolute("target.txt"), "box/inner/link");
    WriteFile("link.dat", ForeignArchive({{"link", FromString("new")}}));
    EXPECT_EQ(Run("extract link.dat -C box/inner").status, 0);
    EXPECT_EQ(AsString(ReadFile("target.txt")), "untouched");
    EXPECT_EQ(AsString(ReadFile("box/inner/link")), "new");
}

// Names with bytes a terminal acts on: list shows them escaped, extract
// refuses to make files of them. Plain UTF-8 passes.
TEST_F(Pack, ControlCharactersInNames) {
    // The names carry an escape sequence, a newline, a tab, a lone 0xff byte, a C1 control encoded
    // as UTF-8 (c2 9b), and a valid é in UTF-8.
    WriteFile("names.dat", ForeignArchive({{"\x1b]0;owned\x07", FromString("1")},
                                           {"two\nlines", FromString("2")},
                                           {"tab\there", FromString("3")},
                                           {"bad\xff", FromString("4")},
                                           {"csi\xc2\x9b"
                                            "31m",
                                            FromString("5")},
                                           {"caf\xc3\xa9.txt", FromString("6")}}));
    Result listed = Run("list names.dat");
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Six entries plus heading and total make eight lines, which holds only if the newline inside
    // a name is printed escaped.
    EXPECT_EQ(Lines(listed.out), 8u) << listed.out;
    for (const char* shown :
         {"\\x1b]0;owned\\x07", "two\\x0alines", "tab\\x09here", "bad\\xff", "csi\\xc2\\x9b31m", "caf\xc3\xa9.txt"})
        EXPECT_NE(listed.out.find(shown), std::string::npos) << shown;
    // Every output byte must be a newline or 0x20 and above, so no C0 control reaches the
    // terminal; UTF-8 bytes of 0x80 and above pass.
    for (char c : listed.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);

    Result r = Run("extract names.dat -C x");
    EXPECT_EQ(r.status, 1);
    // Five refusals: the four spelled out below plus the tab, leaving café.txt as the only file
    // made.
    EXPECT_EQ(Lines(r.err), 5u) << r.err;
    const char* refusals[] = {"tamrix-pack: names.dat: entry \"\\x1b]0;owned\\x07\" refused: name holds the control "
                              "character \\x1b\n",
                              "tamrix-pack: names.dat: entry \"two\\x0alines\" refused: name holds the control "
                              "character \\x0a\n",
                              "tamrix-pack: names.dat: entry \"bad\\xff\" refused: name holds the byte \\xff, which "
                              "is not UTF-8\n",
                              "tamrix-pack: names.dat: entry \"csi\\xc2\\x9b31m\" refused: name holds the control "
                              "character \\xc2\\x9b\n"};
    for (const char* line : refusals) EXPECT_NE(r.err.find(line), std::string::npos) << line << "in:\n" << r.err;
    for (char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(AsString(ReadFile("x/caf\xc3\xa9.txt")), "6");
    EXPECT_EQ(std::distance(fs::directory_iterator("x"), fs::directory_iterator()), 1);
}

// Names equal but for case: the first is the one the program opens, so it is
// the one written, asked for by any spelling.
TEST_F(Pack, ExtractKeepsTheFirstOfEqualNames) {
    WriteFile("twice.dat",
              ForeignArchive(
                  {{"Same.txt", FromString("first")}, {"other", FromString("o")}, {"same.TXT", FromString("second")}}));
    // Status is 0 even though one entry is skipped; the single stderr line names the later
    // duplicate.
    Result all = Run("extract twice.dat -C x");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "tamrix-pack: twice.dat: entry same.TXT: skipped, an earlier entry has the same name\n");
    EXPECT_EQ(AsString(ReadFile("x/Same.txt")), "first");
    // Two files: Same.txt and other.
    EXPECT_EQ(std::distance(fs::directory_iterator("x"), fs::directory_iterator()), 2);
    Result one = Run("extract twice.dat -C y SAME.txt");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(AsString(ReadFile("y/Same.txt")), "first");
}

// Entries finish compressing out of order on several threads; the archive
// must not show it.
TEST_F(Pack, ThreadsDoNotChangeTheArchive) {
    fs::create_directory("in");
    std::string files;
    std::mt19937 rng(5);
    for (int i = 0; i < 40; i++) {
        // Large and small, compressible and not, mixed so later entries finish first.
        size_t size = (i % 7 == 0) ? 3000000 : size_t(rng() % 20000);
        Bytes b = (i % 3 == 0) ? Noise(size) : Bytes(size, 0);
        if (i % 3 != 0)
            for (size_t k = 0; k < b.size(); k++) b[k] = uint8_t("tamrix party "[k % 13] + (k / 4096) % 3);
        std::string name = "in/f" + std::to_string(i);
        WriteFile(name, b);
        files += " " + name;
    }
    // One job gives the reference archive; "-j3" checks the count written without a space, and ""
    // uses the default.
    ASSERT_EQ(Run("create -j 1 one.dat" + files).status, 0);
    Bytes single = ReadFile("one.dat");
    for (const char* jobs : {"-j 2", "-j3", "-j 8", ""}) {
        Result r = Run(std::string("create ") + jobs + " many.dat" + files);
        ASSERT_EQ(r.status, 0) << jobs << ": " << r.err;
        EXPECT_TRUE(ReadFile("many.dat") == single) << jobs;
    }
    EXPECT_EQ(Run("test one.dat").status, 0);
}

// A write that hits the file-size limit fails like any write error: the
// temporary file goes, the old archive stays, and the line says why.
TEST_F(Pack, FileSizeLimitLeavesNothingBehind) {
    WriteFile("keep.dat", FromString("the old archive"));
    WriteFile("big.bin", Noise(2000000));
    // exec makes the tool replace the shell, so the limit applies to it and its exit status is the
    // shell's. The 2,000,000 bytes of noise are stored uncompressed and exceed the limit.
    Result c = Run("sh -c 'ulimit -f 200 && exec " + tool.string() + " create keep.dat big.bin'", false);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "tamrix-pack: keep.dat: cannot write: File too large\n");
    EXPECT_EQ(AsString(ReadFile("keep.dat")), "the old archive");
    EXPECT_TRUE(Leftovers({"keep.dat", "big.bin"}).empty());

    // extract: the partial file goes too.
    ASSERT_EQ(Run("create big.dat big.bin").status, 0);
    fs::create_directory("x");
    Result x = Run("sh -c 'ulimit -f 200 && exec " + tool.string() + " extract big.dat -C x'", false);
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, "tamrix-pack: x/big.bin: cannot write: File too large\n");
    EXPECT_TRUE(fs::is_empty("x"));
}

// A signal while create writes: the process dies of it as usual (a shell
// shows 128 + the signal), the temporary file is gone and the old archive
// is untouched.
TEST_F(Pack, SignalDuringCreateLeavesNothingBehind) {
    // Enough data that the write phase lasts a while; noise compresses slowest.
    std::vector<std::string> inputs;
    // Three 32 MiB files of shift-xor output, each seeded from i + 1, so they barely compress and
    // the write phase takes long enough to be caught.
    for (int i = 0; i < 3; i++) {
        Bytes b(32u << 20);
        uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
        // 32 << 20 is a multiple of 8, so the 8-byte steps fill every byte.
        for (size_t k = 0; k + 8 <= b.size(); k += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(&b[k], &x, 8);
        }
        inputs.push_back("big" + std::to_string(i));
        WriteFile(inputs.back(), b);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        WriteFile("keep.dat", FromString("the old archive"));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child sends its stderr to /dev/null so the tool's messages stay out of the test
            // log, then runs the tool with one job.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(tool.c_str(), "tamrix-pack", "create", "-j", "1", "keep.dat", inputs[0].c_str(), inputs[1].c_str(),
                  inputs[2].c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit skips the exit handlers and test state the child
            // inherited through fork.
            _exit(127);
        }
        // Wait until entries are being written to the temporary file.
        bool writing = false, ended = false;
        std::error_code ec;
        int raw = 0;
        // Polls at most 60000 times with a 1 ms sleep for a nonempty file whose name starts with
        // .tamrix-pack.; the error_code form of file_size stops a file vanishing between listing
        // and stat from throwing.
        for (int tries = 0; tries < 60000 && !writing && !ended; tries++) {
            for (const auto& e : fs::directory_iterator("."))
                if (e.path().filename().string().rfind(".tamrix-pack.", 0) == 0 && fs::file_size(e.path(), ec) > 0 &&
                    !ec)
                    writing = true;
            if (!writing) {
                // WNOHANG reaps the child if it has already finished, so raw keeps its status and
                // no signal is sent to a reaped pid.
                ended = waitpid(pid, &raw, WNOHANG) == pid;
                usleep(1000);
            }
        }
        EXPECT_TRUE(writing) << "create ended before its write phase was seen";
        if (!ended) {
            kill(pid, sig);
            ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        }
        if (writing) {
            // The signal check applies only when the write phase was seen; otherwise the child may
            // have ended normally before the kill.
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << raw;
        }
        EXPECT_EQ(AsString(ReadFile("keep.dat")), "the old archive");
        EXPECT_TRUE(Leftovers({"keep.dat", inputs[0], inputs[1], inputs[2]}).empty());
    }
}

} // namespace
