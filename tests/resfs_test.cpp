#include "resfs/resfs.h"
#include "resfs/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzrw3/lzrw3.h"
#include "tests/testfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

void PutLe32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

Bytes Compress(const Bytes& source) {
    alignas(8) static uint8_t work[Lzrw3WorkMemory];
    Bytes block(source.size() + 32);
    uint32_t length = 0;
    Lzrw3Compress(work, source.data(), uint32_t(source.size()), block.data(), &length);
    block.resize(length);
    return block;
}

// Lays out an archive by hand, so tests can also make damaged ones.
struct Record {
    int32_t DataOffset;
    int32_t StorageType;
    int32_t PackedSize;
    int32_t UnpackedSize;
    std::string Name; // up to 64 bytes; exactly 64 leaves no NUL
};

struct ArchiveBuilder {
    Bytes File = Bytes(16, 0);
    std::vector<Record> Records;

    // Appends content and a record for it.
    void Add(const std::string& name, const Bytes& content, bool compress = false) {
        int32_t offset = int32_t(File.size());
        if (compress) {
            Bytes block = Compress(content);
            File.insert(File.end(), block.begin(), block.end());
            Records.push_back({offset, TypeLzrw3, int32_t(block.size()), int32_t(content.size()), name});
        } else {
            File.insert(File.end(), content.begin(), content.end());
            Records.push_back({offset, TypeStored, 0, int32_t(content.size()), name});
        }
    }

    Bytes Build(int32_t countOverride = INT32_MIN) {
        Bytes out = File;
        std::memcpy(out.data(), "LEADING!", 8);
        PutLe32(out, 8, int32_t(out.size()));
        PutLe32(out, 12, countOverride == INT32_MIN ? int32_t(Records.size()) : countOverride);
        for (const Record& r : Records) {
            Bytes rec(80, 0);
            PutLe32(rec, 0, r.DataOffset);
            PutLe32(rec, 4, r.StorageType);
            PutLe32(rec, 8, r.PackedSize);
            PutLe32(rec, 12, r.UnpackedSize);
            std::memcpy(rec.data() + 16, r.Name.data(), std::min<size_t>(r.Name.size(), 64));
            out.insert(out.end(), rec.begin(), rec.end());
        }
        return out;
    }
};

// Every test runs in its own empty folder: loose files are looked for in the
// working directory.
class ResFs : public ::testing::Test {
  protected:
    void SetUp() override { folder.Enter("tamrix-resfs"); }
    void TearDown() override { folder.Leave(); }
    void UseArchive(const Bytes& archive) {
        WriteFile("test.dat", archive);
        SetArchiveName("test.dat");
    }
    std::string ReadAll(ResStream* s) {
        std::string out;
        for (int32_t i = 0; i < s->Size; i++) out += char(ResGetc(s));
        return out;
    }
    TestFolder folder;
};

// --------------------------------------------------------------- lookup

TEST_F(ResFs, LooseFileWinsOverArchiveEntry) {
    ArchiveBuilder a;
    a.Add("logo.bmp", FromString("from archive"));
    UseArchive(a.Build());
    WriteFile("logo.bmp", FromString("from disk"));
    ResStream* s = ResOpen("logo.bmp", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Kind, KindDisk);
    EXPECT_EQ(s->Data, nullptr);
    EXPECT_EQ(s->Size, 0);
    EXPECT_STREQ(s->Name, "logo.bmp");
    char buf[16] = {};
    EXPECT_EQ(ResRead(buf, 1, 9, s), 9u);
    EXPECT_STREQ(buf, "from disk");
    EXPECT_EQ(ResClose(s), 0);
}

TEST_F(ResFs, ArchiveLookupIgnoresCaseAndFindsTheFirst) {
    ArchiveBuilder a;
    a.Add("logo.bmp", FromString("first"));
    a.Add("LOGO.BMP", FromString("second"));
    a.Add("Tamrix.TXT", FromString("text"), true);
    UseArchive(a.Build());
    struct Case {
        const char* ask;
        const char* content;
    };
    const Case cases[] = {{"logo.bmp", "first"},  {"LOGO.BMP", "first"},   {"LoGo.BmP", "first"},
                          {"tamrix.txt", "text"}, {"logo.bm", nullptr},    {"logo.bmpx", nullptr},
                          {"", nullptr},          {"log\xcf.bmp", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ask);
        ResStream* s = ResOpen(c.ask, "rb");
        if (!c.content) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Kind, KindMemory);
        EXPECT_EQ(s->File, Archive.ArchiveFile);
        EXPECT_STREQ(s->Name, c.ask); // the name asked for, not the record's
        EXPECT_EQ(ReadAll(s), c.content);
        EXPECT_EQ(s->Data[s->Size], 0);
        EXPECT_EQ(ResClose(s), 1);
    }
    // Only A..Z fold: a byte above 127 must match exactly.
    EXPECT_EQ(FindArchiveEntry("LOGO.bmp"), 0);
    EXPECT_EQ(FindArchiveEntry("nothing"), -1);
}

TEST_F(ResFs, ModesForEntriesAndLooseFiles) {
    ArchiveBuilder a;
    a.Add("entry", FromString("e"));
    UseArchive(a.Build());
    WriteFile("loose", FromString("l"));
    struct Case {
        const char* mode;
        bool entry;
        int loose;
    };
    // Loose files get the caller's mode as it is; what the C library makes of
    // upper-case letters is its own affair (-1: not checked).
    const Case cases[] = {{"rb", true, 1}, {"RB", true, -1},  {"rB", true, -1}, {"Rb", true, -1},
                          {"r", false, 1}, {"rb+", false, 1}, {"br", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ResStream* e = ResOpen("entry", c.mode);
        EXPECT_EQ(e != nullptr, c.entry);
        if (e) ResClose(e);
        ResStream* l = ResOpen("loose", c.mode);
        if (c.loose >= 0) {
            EXPECT_EQ(l != nullptr, c.loose == 1);
        }
        if (l) ResClose(l);
    }
}

TEST_F(ResFs, StoredAndCompressedEntriesLoadWhole) {
    std::string text;
    for (int i = 0; i < 200; i++) text += "line " + std::to_string(i % 7) + " of the page text\r\n";
    ArchiveBuilder a;
    a.Add("empty", {});
    a.Add("stored", FromString(text));
    a.Add("packed", FromString(text), true);
    a.Add("packed-empty", {}, true);
    UseArchive(a.Build());
    ASSERT_EQ(a.Records[2].StorageType, TypeLzrw3);
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"stored", text}, Case{"packed", text}, Case{"packed-empty", ""}}) {
        SCOPED_TRACE(c.name);
        ResStream* s = ResOpen(c.name, "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Size, int32_t(c.content.size()));
        EXPECT_EQ(s->Position, 0);
        ASSERT_NE(s->Data, nullptr);
        EXPECT_EQ(s->Data[s->Size], 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s->Data), size_t(s->Size)), c.content);
        ResClose(s);
    }
    // Streams of the archive may be open side by side.
    ResStream* x = ResOpen("stored", "rb");
    ResStream* y = ResOpen("packed", "rb");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(ResGetc(x), 'l');
    EXPECT_EQ(ResGetc(y), 'l');
    ResClose(x);
    ResClose(y);
}

TEST_F(ResFs, AbsentAndEmptyArchives) {
    WriteFile("loose", FromString("l"));
    // No archive at all: loose files still open, nothing else.
    SetArchiveName("missing.dat");
    EXPECT_EQ(Archive.Initialised, 1);
    EXPECT_EQ(Archive.ArchiveFile, nullptr);
    EXPECT_EQ(ResOpen("anything", "rb"), nullptr);
    ResStream* l = ResOpen("loose", "rb");
    ASSERT_NE(l, nullptr);
    ResClose(l);

    for (int32_t count : {0, -1, INT32_MIN + 1}) {
        SCOPED_TRACE(count);
        ArchiveBuilder a;
        a.Add("entry", FromString("e"));
        UseArchive(a.Build(count));
        EXPECT_EQ(FindArchiveEntry("entry"), -1);
        EXPECT_EQ(ResOpen("entry", "rb"), nullptr);
    }
}

TEST_F(ResFs, FailedOpeningIsNotRetried) {
    // As at start-up without SetArchiveName: the first ResOpen opens the
    // archive, once; an archive that appears later is not seen.
    SetArchiveName("late.dat");
    Archive.Initialised = 0;
    WriteFile("loose", FromString("l"));
    ResStream* l = ResOpen("loose", "rb");
    ASSERT_NE(l, nullptr);
    ResClose(l);
    EXPECT_EQ(Archive.Initialised, 1);
    ArchiveBuilder a;
    a.Add("entry", FromString("e"));
    WriteFile("late.dat", a.Build());
    EXPECT_EQ(ResOpen("entry", "rb"), nullptr);
    // Naming it again does open it.
    SetArchiveName("late.dat");
    ResStream* e = ResOpen("entry", "rb");
    ASSERT_NE(e, nullptr);
    ResClose(e);
}

TEST_F(ResFs, OverlongNamesAreRefused) {
    std::string name55(55, 'n'), name56(56, 'n');
    WriteFile(name55, FromString("ok"));
    WriteFile(name56, FromString("too long"));
    ResStream* s = ResOpen(name55.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->Name), name55);
    ResClose(s);
    EXPECT_EQ(ResOpen(name56.c_str(), "rb"), nullptr);

    // A record name filling all 64 bytes has no NUL: it never matches, and the
    // comparison stays inside the field.
    ArchiveBuilder a;
    a.Add(std::string(64, 'x'), FromString("x"));
    a.Add(std::string(63, 'y'), FromString("y"));
    UseArchive(a.Build());
    EXPECT_EQ(FindArchiveEntry(std::string(64, 'x').c_str()), -1);
    EXPECT_EQ(FindArchiveEntry(std::string(63, 'x').c_str()), -1);
    EXPECT_EQ(FindArchiveEntry(std::string(63, 'y').c_str()), 1);

    // An archive name over 127 characters is refused, not cut.
    SetArchiveName(std::string(200, 'a').c_str());
    EXPECT_EQ(Archive.ArchiveFile, nullptr);
    EXPECT_EQ(Archive.ArchiveName[0], 0);
}

TEST_F(ResFs, DamagedArchivesNeverOverrun) {
    Bytes text = FromString(std::string(300, 'k') + "tail");
    // Says: what ResProblem tells the user, the way tamrix-pack test words it.
    struct Case {
        const char* what;
        int field; // 0 DataOffset, 1 StorageType, 2 PackedSize, 3 UnpackedSize, -1 none
        int32_t value;
        bool compressed;
        bool opens;
        const char* says;
    };
    const Case cases[] = {
        {"intact stored", -1, 0, false, true, ""},
        {"intact compressed", -1, 0, true, true, ""},
        {"offset beyond the end", 0, 1 << 20, false, false,
         "test.dat: entry e: data (offset 1048576, 304 bytes) lies outside the file"},
        {"negative offset", 0, -16, false, false,
         "test.dat: entry e: data (offset -16, 304 bytes) lies outside the file"},
        {"stored size beyond the end", 3, 1 << 20, false, false,
         "test.dat: entry e: data (offset 16, 1048576 bytes) lies outside the file"},
        {"negative stored size", 3, -1, false, false,
         "test.dat: entry e: data (offset 16, -1 bytes) lies outside the file"},
        {"unknown storage type", 1, 2, false, false, "test.dat: entry e: unknown storage type 2"},
        {"unknown storage type 7", 1, 7, true, false, "test.dat: entry e: unknown storage type 7"},
        {"packed size beyond the end", 2, 1 << 20, true, false, "lies outside the file"},
        {"negative packed size", 2, -4, true, false, "lies outside the file"},
        {"packed size too short for a block", 2, 3, true, false,
         "test.dat: entry e: a block of 3 bytes cannot hold 304 bytes"},
        {"unpacked size one more", 3, 305, true, false, "test.dat: entry e: decodes to 304 bytes, not 305"},
        {"unpacked size one less", 3, 303, true, false, "test.dat: entry e: damaged LZRW3 block"},
        {"unpacked size no block could give", 3, 0x7FFFFFF0, true, false, "cannot hold 2147483632 bytes"},
        {"negative unpacked size", 3, -1, true, false, "lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder a;
        a.Add("e", text, c.compressed);
        Record& r = a.Records[0];
        if (c.field == 0) r.DataOffset = c.value;
        if (c.field == 1) r.StorageType = c.value;
        if (c.field == 2) r.PackedSize = c.value;
        if (c.field == 3) r.UnpackedSize = c.value;
        UseArchive(a.Build());
        ResStream* s = ResOpen("e", "rb");
        EXPECT_EQ(s != nullptr, c.opens);
        if (std::strncmp(c.says, "test.dat:", 9) == 0)
            EXPECT_STREQ(ResProblem, c.says);
        else
            EXPECT_NE(std::strstr(ResProblem, c.says), nullptr) << ResProblem;
        if (s) {
            EXPECT_EQ(ReadAll(s), std::string(text.begin(), text.end()));
            ResClose(s);
        }
    }
}

TEST_F(ResFs, DamagedHeadersMakeTheArchiveAbsent) {
    ArchiveBuilder a;
    a.Add("e", FromString("content"));
    Bytes good = a.Build();
    struct Case {
        const char* what;
        Bytes file;
        const char* says;
    };
    Bytes shortHeader(good.begin(), good.begin() + 12);
    Bytes cutDirectory(good.begin(), good.end() - 1);
    Bytes hugeCount = good;
    PutLe32(hugeCount, 12, 0x7FFFFFFF);
    Bytes dirBeyond = good;
    PutLe32(dirBeyond, 8, int32_t(good.size()));
    Bytes dirNegative = good;
    PutLe32(dirNegative, 8, -80);
    Bytes dirInHeader = cutDirectory;
    PutLe32(dirInHeader, 8, 8);
    PutLe32(dirInHeader, 12, 2); // 160 bytes from offset 8: past the end
    const Case cases[] = {
        {"empty file", {}, "test.dat: not an archive: the file is empty"},
        {"header cut", shortHeader, "test.dat: not an archive: too short for an archive header (12 bytes)"},
        {"directory cut", cutDirectory,
         "test.dat: not an archive: directory of 1 entries at offset 23 does not fit in the file"},
        {"directory beyond the end", dirBeyond,
         "test.dat: not an archive: directory of 1 entries at offset 103 does not fit in the file"},
        // Figures no archive has: the file is something else, and its
        // figures would only puzzle.
        {"huge count", hugeCount, "test.dat: not an archive (its header does not match)"},
        {"negative directory offset", dirNegative, "test.dat: not an archive (its header does not match)"},
        {"directory inside the header", dirInHeader, "test.dat: not an archive (its header does not match)"},
        {"a page text", FromString("line one of a page text\r\nline two\r\n"),
         "test.dat: not an archive (its header does not match)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseArchive(c.file);
        EXPECT_STREQ(ResProblem, c.says);
        EXPECT_EQ(Archive.ArchiveFile, nullptr);
        EXPECT_EQ(ResOpen("e", "rb"), nullptr);
        EXPECT_EQ(std::string(ResProblem),
                  "e is not in " + fs::current_path().string() + ", and test.dat cannot be used");
    }
    UseArchive(good);
    ResStream* s = ResOpen("e", "rb");
    ASSERT_NE(s, nullptr);
    ResClose(s);
    EXPECT_EQ(std::memcmp(Archive.LeadingBytes, "LEADING!", 8), 0);
}

// A name that is looked for and not found says where it was looked for.
TEST_F(ResFs, NotFoundSaysWhereItLooked) {
    const std::string here = fs::current_path().string();
    SetArchiveName("none.dat");
    EXPECT_STREQ(ResProblem, ""); // no archive at all is no fault
    EXPECT_EQ(ResOpen("c64font.bmp", "rb"), nullptr);
    EXPECT_EQ(std::string(ResProblem), "neither c64font.bmp nor none.dat is in " + here);
    ArchiveBuilder a;
    a.Add("other", FromString("o"));
    UseArchive(a.Build());
    EXPECT_EQ(ResOpen("c64font.bmp", "rb"), nullptr);
    EXPECT_EQ(std::string(ResProblem), "c64font.bmp is neither in " + here + " nor an entry of test.dat");
    ResStream* s = ResOpen("other", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(ResProblem, "");
    ResClose(s);
}

// Anything but a regular file is refused at once, never waited on or read
// without end; a loose file that is there but cannot be opened fails with the
// system's reason. In neither case is the archive's entry of that name used
// instead: it would bring back an older text without a word. Only a name
// with nothing behind it falls through to the archive.
#if !defined(_WIN32)
TEST_F(ResFs, SpecialFilesAreRefusedWithoutWaiting) {
    ArchiveBuilder a;
    for (const char* name : {"fifo", "folder", "zero", "loop", "locked", "dangling", "plain/x"})
        a.Add(name, FromString("from the archive"));
    UseArchive(a.Build());
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    fs::create_symlink("/dev/zero", "zero");
    fs::create_symlink("loop", "loop"); // a link to itself
    fs::create_symlink("nowhere", "dangling");
    WriteFile("plain", FromString("a file, so plain/x cannot exist"));
    WriteFile("locked", FromString("x"));
    fs::permissions("locked", fs::perms::none);
    const bool root = geteuid() == 0; // root reads any file: "locked" then opens
    const struct {
        const char* name;
        const char* says;
        bool archive; // the entry is used: nothing is there under the loose name
    } cases[] = {
        {"fifo", "fifo: a FIFO, not a regular file", false},
        {"folder", "folder: a folder, not a regular file", false},
        {"zero", "zero: a character device, not a regular file", false},
        {"loop", "loop: Too many levels of symbolic links", false},
        {"locked", root ? nullptr : "locked: Permission denied", false},
        {"dangling", "", true},
        {"plain/x", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResStream* s = ResOpen(c.name, "rb");
        if (!c.says) { // opened as the loose file it is
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Kind, KindDisk);
            ResClose(s);
            continue;
        }
        EXPECT_EQ(s != nullptr, c.archive);
        EXPECT_STREQ(ResProblem, c.says);
        if (s) {
            EXPECT_EQ(s->Kind, KindMemory);
            ResClose(s);
        }
    }
    // The archive itself as a FIFO: absent, said so, and start-up goes on.
    ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
    SetArchiveName("fifo.dat");
    EXPECT_EQ(Archive.ArchiveFile, nullptr);
    EXPECT_STREQ(ResProblem, "fifo.dat: a FIFO, not a regular file");
}
#else
// On Windows the special files are folders and devices, whose names (NUL,
// CON, ...) exist in every folder.
TEST_F(ResFs, SpecialFilesAreRefusedWithoutWaiting) {
    ArchiveBuilder a;
    for (const char* name : {"folder", "NUL", "plain/x"}) a.Add(name, FromString("from the archive"));
    UseArchive(a.Build());
    fs::create_directory("folder");
    WriteFile("plain", FromString("a file, so plain/x cannot exist"));
    const struct {
        const char* name;
        const char* says;
        bool archive;
    } cases[] = {
        {"folder", "folder: a folder, not a regular file", false},
        {"NUL", "NUL: a character device, not a regular file", false},
        {"plain/x", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResStream* s = ResOpen(c.name, "rb");
        EXPECT_EQ(s != nullptr, c.archive);
        EXPECT_STREQ(ResProblem, c.says);
        if (s) {
            EXPECT_EQ(s->Kind, KindMemory);
            ResClose(s);
        }
    }
    // The archive itself a folder: absent, said so, and start-up goes on.
    fs::create_directory("folder.dat");
    SetArchiveName("folder.dat");
    EXPECT_EQ(Archive.ArchiveFile, nullptr);
    EXPECT_STREQ(ResProblem, "folder.dat: a folder, not a regular file");
}
#endif

// --------------------------------------------------------------- streams

// Opens the same content as a memory stream (archive entry "mem") or a disk
// stream (loose file "disk").
class Streams : public ResFs {
  protected:
    ResStream* Open(const std::string& content, bool memory) {
        if (memory) {
            ArchiveBuilder a;
            a.Add("mem", FromString(content), content.size() > 40);
            UseArchive(a.Build());
            return ResOpen("mem", "rb");
        }
        WriteFile("disk", FromString(content));
        return ResOpen("disk", "rb");
    }
};

TEST_F(Streams, GetcAndEofAtTheEnd) {
    // Memory: 0 at the end, end flagged as soon as the last byte is read.
    // Disk: EOF at the end, end flagged only after a read has failed.
    struct Step {
        int getc;
        int eofAfter;
    };
    struct Case {
        bool memory;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {true, {{'A', 0}, {'B', 1}, {0, 1}, {0, 1}}},
        {false, {{'A', 0}, {'B', 0}, {-1, 1}, {-1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory ? "memory" : "disk");
        ResStream* s = Open("AB", c.memory);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ResEof(s) != 0, false);
        for (const Step& st : c.steps) {
            EXPECT_EQ(ResGetc(s), st.getc);
            EXPECT_EQ(ResEof(s) != 0, st.eofAfter != 0);
        }
        ResClose(s);
    }
}

TEST_F(Streams, MemorySeekClamps) {
    struct Case {
        int32_t start;
        int32_t offset;
        int origin;
        int result;
        int32_t position;
        int eof;
    };
    const Case cases[] = {
        {0, 10, 0, 1, 9, 0},         {0, 100, 0, 1, 9, 0}, {0, 9, 0, 1, 9, 0},         {0, -3, 0, 1, 0, 0},
        {0, 0, 2, 1, 10, 1},         {0, 5, 2, 1, 10, 1},  {0, -4, 2, 1, 6, 0},        {0, -40, 2, 1, 0, 0},
        {2, -5, 1, 1, 0, 0},         {2, 3, 1, 1, 5, 0},   {2, 8, 1, 1, 9, 0},         {9, 1, 1, 1, 9, 0},
        {2, 5, 3, 0, 2, 0},          {2, 0, -1, 0, 2, 0},  {5, INT32_MAX, 1, 1, 9, 0}, {5, INT32_MIN, 1, 1, 0, 0},
        {5, INT32_MAX, 2, 1, 10, 1},
    };
    ResStream* s = Open("0123456789", true);
    ASSERT_NE(s, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " origin " << c.origin);
        s->Position = c.start;
        EXPECT_EQ(ResSeek(s, c.offset, c.origin), c.result);
        EXPECT_EQ(s->Position, c.position);
        EXPECT_EQ(ResEof(s), c.eof);
    }
    ResClose(s);
    // An empty stream stays at 0 whatever the origin.
    ResStream* e = Open("", true);
    ASSERT_NE(e, nullptr);
    for (int origin : {0, 1, 2}) {
        EXPECT_EQ(ResSeek(e, 5, origin), 1);
        EXPECT_EQ(e->Position, 0);
        EXPECT_EQ(ResSeek(e, -5, origin), 1);
        EXPECT_EQ(e->Position, 0);
    }
    ResClose(e);
}

TEST_F(Streams, DiskSeekIsTheLibrarys) {
    ResStream* s = Open("0123456789", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ResSeek(s, 4, 0), 0);
    EXPECT_EQ(ResGetc(s), '4');
    EXPECT_EQ(ResSeek(s, -2, 2), 0);
    EXPECT_EQ(ResGetc(s), '8');
    EXPECT_NE(ResSeek(s, 0, 3), 0);
    EXPECT_EQ(s->Position, 0);
    ResClose(s);
}

TEST_F(Streams, ReadCountsWholeItems) {
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "disk");
        ResStream* s = Open("0123456789AB", memory);
        ASSERT_NE(s, nullptr);
        char buf[32] = {};
        EXPECT_EQ(ResRead(buf, 1, 2, s), 2u);
        // 3 items of 4 bytes with 10 left: 10 bytes copied, 2 items counted.
        EXPECT_EQ(ResRead(buf, 4, 3, s), 2u);
        EXPECT_EQ(std::string(buf, 10), "23456789AB");
        EXPECT_EQ(ResRead(buf, 1, 1, s), 0u);
        EXPECT_NE(ResEof(s), 0);
        if (memory) {
            EXPECT_EQ(s->Position, s->Size);
        }
        ResClose(s);
    }
    ResStream* m = Open("0123", true);
    ASSERT_NE(m, nullptr);
    char buf[8] = {};
    EXPECT_EQ(ResRead(buf, 0, 5, m), 0u);
    EXPECT_EQ(m->Position, 0);
    // A count whose byte total wraps around must not read past the data.
    EXPECT_EQ(ResRead(buf, 2, SIZE_MAX / 2 + 2, m), 2u);
    EXPECT_EQ(m->Position, 4);
    ResClose(m);
}

struct Line {
    std::string text; // characters and the stop character
    int result;
};

std::vector<Line> ReadLines(ResStream* s, size_t capacity = 160) {
    std::vector<Line> lines;
    for (int i = 0; i < 10; i++) {
        std::vector<char> buffer(capacity + 4, 0);
        int r = ResReadLine(buffer.data(), capacity, s);
        for (size_t k = capacity; k < buffer.size(); k++) EXPECT_EQ(buffer[k], 0) << "written past the capacity";
        lines.push_back({std::string(buffer.data(), strnlen(buffer.data(), capacity)), r});
        if (!r) break;
    }
    return lines;
}

std::string Show(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) {
        out += "[";
        for (char c : l.text) {
            if (c == '\r')
                out += "CR";
            else if (c == '\n')
                out += "LF";
            else if (c == '\xFF')
                out += "FF";
            else
                out += c;
        }
        out += ' ';
        out += char('0' + l.result);
        out += ']';
    }
    return out;
}

TEST_F(Streams, LineReading) {
    struct Case {
        const char* what;
        std::string content;
        std::string memory; // lines as Show() prints them
        std::string disk;
    };
    const Case cases[] = {
        {"CR LF", "AB\r\nCD\r\n", "[ABCR 1][CDCR 0]", "[ABCR 1][CDCR 1][FF 0]"},
        {"CR LF, last line without end", "AB\r\nCD", "[ABCR 1][CDFF 0]", "[ABCR 1][CDFF 0]"},
        {"LF only", "AB\nCD\nEF\n", "[ABLF 1][CDLF 1][EFLF 0]", "[ABLF 1][CDLF 1][EFLF 1][FF 0]"},
        {"CR only", "AB\rCD\rEF", "[ABCR 1][CDCR 1][EFFF 0]", "[ABCR 1][CDCR 1][EFFF 0]"},
        {"CR only, ending in CR", "AB\rCD\r", "[ABCR 1][CDCR 0]", "[ABCR 1][CDCR 0]"},
        {"LF CR is two line ends", "A\n\rB", "[ALF 1][CR 1][BFF 0]", "[ALF 1][CR 1][BFF 0]"},
        {"empty line", "\r\n", "[CR 0]", "[CR 1][FF 0]"},
        {"empty lines between", "A\r\n\r\n\nB\r\n", "[ACR 1][CR 1][LF 1][BCR 0]", "[ACR 1][CR 1][LF 1][BCR 1][FF 0]"},
        {"one character", "X", "[XFF 0]", "[XFF 0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool memory : {true, false}) {
            ResStream* s = Open(c.content, memory);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Show(ReadLines(s)), memory ? c.memory : c.disk) << (memory ? "memory" : "disk");
            ResClose(s);
        }
    }
}

TEST_F(Streams, LongLinesAreCutToTheCapacity) {
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "disk");
        ResStream* s = Open("ABCDEFGH\r\nIJ\r\nKLMNOP", memory);
        ASSERT_NE(s, nullptr);
        // Capacity 4: three characters and the stop character; the rest of the
        // line is consumed so the next call starts at the next line.
        EXPECT_EQ(Show(ReadLines(s, 4)), "[ABCCR 1][IJCR 1][KLMFF 0]");
        ResClose(s);
    }
    ResStream* s = Open("AB\r\nC", true);
    ASSERT_NE(s, nullptr);
    char guard[2] = {'g', 'g'};
    EXPECT_EQ(ResReadLine(guard, 0, s), 1); // capacity 0: nothing written, line consumed
    EXPECT_EQ(guard[0], 'g');
    EXPECT_EQ(ResGetc(s), 'C');
    ResClose(s);
}

TEST_F(Streams, DiskLinesEndAfterTheLineLimit) {
    // A file that never ends a line is taken ResLineLimit bytes at a time.
    ResStream* s = Open(std::string(ResLineLimit + 10, 'z'), false);
    ASSERT_NE(s, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(ResReadLine(buffer, sizeof buffer, s), 1);
    EXPECT_EQ(std::ftell(s->File), long(ResLineLimit));
    EXPECT_EQ(buffer[7], '\xFF');
    EXPECT_EQ(ResReadLine(buffer, sizeof buffer, s), 0);
    ResClose(s);
}

TEST_F(Streams, DiskReadErrorEndsTheLineAndTheStream) {
    // A folder opens as a stream whose reads fail without reaching an end of
    // file: a reader looping until the end must still stop.
    // ResOpen refuses folders, so the stream is made by hand.
    fs::create_directory("folder");
    FILE* f = std::fopen("folder", "rb");
    if (!f) GTEST_SKIP() << "this C library does not open folders";
    ResStream* s = static_cast<ResStream*>(std::calloc(1, sizeof(ResStream)));
    s->Kind = KindDisk;
    s->File = f;
    char buffer[8] = {};
    int calls = 0;
    while (!ResEof(s) && calls < 5) {
        ResReadLine(buffer, sizeof buffer, s);
        calls++;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(buffer[0], '\xFF');
    ResClose(s);
}

TEST_F(Streams, MemoryStreamCanBeReadAgain) {
    ResStream* s = Open("ABC", true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(s), "ABC");
    EXPECT_EQ(ResSeek(s, 0, 0), 1);
    EXPECT_EQ(ReadAll(s), "ABC");
    ResClose(s);
}

} // namespace
