// The whole program on the headless host with missing, damaged and special
// data: one line on stderr for each problem (exactly as the user reads it),
// the exit status of each, and frames that are those of an input the program
// has always shown the same way (damage must be told, not change the show).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/datadir.h"
#include "drive/drive.h"
#include "display/display.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "resfs/resfs.h"
#include "tests/resfixture.h"
#include "tests/testfolder.h"
#include "tests/tinymod.h"

namespace {

namespace fs = std::filesystem;
using resfixture::Bytes;
using resfixture::PutLe32;
using resfixture::StoredArchive;

// A file that cannot be opened gives no bytes; the test's size check on the archive catches that
// case.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file is truncated, so this replaces any file Folder copied in.
void WriteBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data.data(), (std::streamsize)data.size());
}

// Little-endian, and bytes at through at+3 must exist: 0x10 0x27 0 0 gives 10000. Each byte goes
// through uint32_t, so shifting the top byte by 24 cannot overflow int.
int32_t GetLe32(const Bytes& b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
                     (uint32_t)b[at + 3] << 24);
}

// The shipped archive with the named entry's block damaged: its flag says
// "copied as is" and its stated size is less than the block's body, so the
// decoder would write past it. Stored entries have their size pushed past the
// file's end instead.
Bytes DamageEntry(Bytes archive, const char* name) {
    // The header holds the directory's offset at byte 8 and the entry count at byte 12.
    const int32_t directory = GetLe32(archive, 8), count = GetLe32(archive, 12);
    for (int32_t i = 0; i < count; i++) {
        // Records are ArchiveEntrySize bytes apart. Each holds its block offset at 0, its type at
        // 4, and its name as a NUL-terminated string from byte 16.
        const size_t r = (size_t)directory + (size_t)i * ArchiveEntrySize;
        // There is no break: every entry of that name is damaged, and an unknown name returns the
        // archive unchanged.
        if (std::strcmp((const char*)&archive[r + 16], name) != 0) continue;
        if (GetLe32(archive, r + 4) == TypeLzrw3) {
            // The block's first byte is its flag; 1 is the "copied as is" value named in the
            // comment above.
            archive[(size_t)GetLe32(archive, r)] = 1;
            // The field at 12 becomes the field at 8 minus 5, so 4000 gives 3995.
            PutLe32(archive, r + 12, GetLe32(archive, r + 8) - 5);
        } else {
            // The size becomes the whole file's length, so from any offset past 0 it runs past the
            // end.
            PutLe32(archive, r + 12, (int32_t)archive.size());
        }
    }
    return archive;
}

// FNV-1a order (xor, then multiply by the 64-bit FNV prime), starting from the 64-bit offset
// basis. It takes one 32-bit pixel at a time rather than one byte, and lets runs compare frames
// without keeping their pixels.
uint64_t Fnv(const uint32_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The frame sink: user is the vector Start passed to HeadlessSetFrameSink. Hashes land in frame
// order, so two runs match only with the same frame count and the same pixels.
void KeepHash(void* user, const HeadlessFrame* f) {
    static_cast<std::vector<uint64_t>*>(user)->push_back(Fnv(f->Pixels, (size_t)f->Width * f->Height));
}

// The program's run; S is its show.
Driver Program;
// Global because StepFrame is a plain function that reads S. Every Start reuses Program between
// DriveBegin and DriveEnd.
Show& S = Program.Show;

// Counts the steps of the current run; Start sets it to 0.
int FramesRun;
// Escape on the sixth step ends a normal show. Past 200 steps the function asks to quit anyway.
// Each step moves the headless clock on by 20.
void StepFrame(Show*) {
    if (++FramesRun == 6) HeadlessKeyPress(VK_ESCAPE);
    if (FramesRun > 200) S.QuitRequested = 1;
    HeadlessAdvance(20);
}

// SIGALRM handler that uses only write and _exit, which may be called from a signal handler,
// unlike stdio or exit. Status 3 ends the whole test binary.
void TookTooLong(int) {
    static const char why[] = "damaged_test: a start-up hung on its data\n";
    (void)!write(2, why, sizeof why - 1);
    _exit(3);
}

// What one run gives: its exit status, its error lines, and one hash per shown frame.
struct ShowRun {
    int32_t Status;
    std::vector<std::string> Lines; // stderr, then the failure line the entry point prints
    std::vector<uint64_t> Frames;
};

class Damaged : public ::testing::Test {
  protected:
    void SetUp() override {
        // RunDir comes from TAMRIX_RUN_DIR; without it there are no data to copy.
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        folder_.Enter("damaged_test");
    }

    // A fresh folder holding the named files of the run folder.
    std::string Folder(const std::string& name, const std::vector<std::string>& files) {
        // Each name is new, so copy_file never meets an existing file; it throws if a listed file
        // is missing from the run folder.
        fs::path dir = folder_.dir / name;
        fs::create_directories(dir);
        for (const std::string& f : files) fs::copy_file(RunDir() + "/" + f, dir / f);
        return dir.string();
    }

    ShowRun Start(const std::string& dir) {
        ShowRun run;
        // The program's messages name the folder it searched, and Start runs it with dir as its
        // working folder.
        WorkingFolder cwd;
        EXPECT_TRUE(cwd.Enter(dir)) << dir;
        DriveBegin(&Program, nullptr);
        HeadlessSetFrameSink(KeepHash, &run.Frames);
        FramesRun = 0;
        // Flush first, so output buffered before the redirect does not land in this run's file.
        std::fflush(stderr);
        // Keeps the real stderr so it can be put back afterwards.
        const int kept = dup(2);
        const std::string errPath = (folder_.dir / "stderr").string();
        FILE* err = std::fopen(errPath.c_str(), "w");
        // From here, both stdio output and raw writes to descriptor 2 go to the file.
        dup2(fileno(err), 2);
        signal(SIGALRM, TookTooLong);
        // TookTooLong ends everything after 20 seconds. Opening a FIFO for reading blocks until a
        // writer comes, so a start-up that waited on one would otherwise hang the test.
        alarm(20);
        run.Status = DriveProgram(&Program, "", StepFrame, nullptr);
        // The alarm is cancelled at once, so it cannot fire during the steps below or the next
        // run.
        alarm(0);
        // Flushed again before descriptor 2 is restored, so every line reaches the file.
        std::fflush(stderr);
        dup2(kept, 2);
        close(kept);
        std::fclose(err);
        // Unhooked so no later frame writes to this run's vector.
        HeadlessSetFrameSink(nullptr, nullptr);
        // Closes the library so the next run's BASS_Init does not meet an open one, which BassTest
        // shows is refused.
        BASS_Free();
        const std::string failure = S.StartupFailure; // the run's end clears it
        DriveEnd(&Program);
        std::ifstream in(errPath);
        // Read after fclose, once all output is in the file.
        for (std::string line; std::getline(in, line);) run.Lines.push_back(line);
        // Only a failing run adds the entry point's line, so that line is always last.
        if (run.Status != 0) run.Lines.push_back("tamrix: " + failure);
        return run;
    }

    TestFolder folder_; // holds a folder of data for each show
};

TEST_F(Damaged, EachProblemIsOneLineAndTheShowIsAsBefore) {
    const std::vector<std::string> loose = {"c64font.bmp", "logo.bmp", "tamrix.txt", "trainer.mod"};
    const Bytes archive = ReadBytes(RunDir() + "/tamrix.dat");
    const Bytes font = ReadBytes(RunDir() + "/c64font.bmp");
    const Bytes logo = ReadBytes(RunDir() + "/logo.bmp");
    // Must be a real archive; an unreadable one would give no bytes.
    ASSERT_GT(archive.size(), 1000u);

    // The shows whose frames the damaged ones must equal.
    const ShowRun good = Start(Folder("good", loose));
    // The good and blank runs are the references that the cases below compare with.
    ASSERT_EQ(good.Status, 0);
    // The streamed message runs only when the check fails, so Lines[0] is read only when a line
    // exists.
    EXPECT_TRUE(good.Lines.empty()) << good.Lines[0];
    // Escape comes on the sixth step, so a full start-up shows at least five frames.
    ASSERT_GE(good.Frames.size(), 5u);
    // With no tamrix.txt and no archive the pages are blank. This run is the reference for every
    // case whose page text cannot be used.
    const std::string blankDir = Folder("blank", {"c64font.bmp", "logo.bmp", "trainer.mod"});
    const ShowRun blank = Start(blankDir);
    ASSERT_EQ(blank.Status, 0);
    ASSERT_EQ(blank.Lines, std::vector<std::string>{"tamrix: neither tamrix.txt nor tamrix.dat is in " + blankDir +
                                                    "; the pages are blank"});
    // A file cut short shows what the same file completed with the end
    // value (0xFF from disk) shows.
    Bytes fontCut(font.begin(), font.begin() + 3000), fontFilled = fontCut;
    // The bytes after the cut, up to the original size, are 0xFF: a 3000-byte cut of the font
    // keeps bytes 0 to 2999 and fills the rest.
    fontFilled.resize(font.size(), 0xFF);
    Bytes logoCut(logo.begin(), logo.begin() + 1500), logoFilled = logoCut;
    logoFilled.resize(logo.size(), 0xFF);
    const std::string fontFilledDir = Folder("font-filled", {"logo.bmp", "tamrix.txt", "trainer.mod"});
    WriteBytes(fontFilledDir + "/c64font.bmp", fontFilled);
    const std::string logoFilledDir = Folder("logo-filled", {"c64font.bmp", "tamrix.txt", "trainer.mod"});
    WriteBytes(logoFilledDir + "/logo.bmp", logoFilled);
    // These runs on the filled files are the references for the cut-short cases below.
    const ShowRun fontFilledRun = Start(fontFilledDir), logoFilledRun = Start(logoFilledDir);

    // Keeps the logo's first 26 bytes: the 14-byte BMP file header and the info header up to its
    // width and height at 18 and 22. Both become 23170, and no pixels follow.
    Bytes bomb(logo.begin(), logo.begin() + 26);
    PutLe32(bomb, 18, 23170);
    PutLe32(bomb, 22, 23170);
    // The page text's bytes serve as a file with neither an archive header nor a module form.
    Bytes notArchive = ReadBytes(RunDir() + "/tamrix.txt");
    // Used only for the message about a directory that does not fit.
    const int32_t directory = GetLe32(archive, 8), entries = GetLe32(archive, 12);

    struct Case {
        const char* Name;
        std::vector<std::string> Files;                 // from the run folder
        std::function<void(const std::string&)> Change; // then this, in the folder
        int32_t Status;
        std::vector<std::string> Lines;      // "DIR" stands for the folder
        const std::vector<uint64_t>* Frames; // null: no frame shown
    };
    // The returned lambda keeps its own copy of the bytes, so it stays usable after the table's
    // temporaries are gone. For example, write("tamrix.txt", {}) makes an empty file.
    auto write = [](const char* name, const Bytes& data) {
        return [name, data](const std::string& dir) { WriteBytes(dir + "/" + name, data); };
    };
    // With 3 entries at offset 900 this reads "3 entries at offset 900".
    const std::string truncated = std::to_string(entries) + " entries at offset " + std::to_string(directory);
    // A failing status makes Start add the entry point's line, so the last line of a failing case
    // is the one the entry point prints. "damaged font entry" has only that line; "empty archive"
    // has the archive's line before it.
    const std::vector<Case> cases = {
        {"no data at all",
         {},
         nullptr,
         FailedFontAtlas,
         {"tamrix: neither c64font.bmp nor tamrix.dat is in DIR, nor in " + std::string(InstalledDataFolder()) +
          "; start tamrix in its run folder (build/release/run after a build) or name one with --data DIR"},
         nullptr},
        {"empty archive",
         {"trainer.mod"},
         write("tamrix.dat", {}),
         FailedFontAtlas,
         {"tamrix: tamrix.dat: not an archive: the file is empty",
          "tamrix: c64font.bmp is not in DIR, and tamrix.dat cannot be used; the program cannot start without its "
          "font"},
         nullptr},
        {"archive cut in its header",
         {"trainer.mod"},
         write("tamrix.dat", Bytes(archive.begin(), archive.begin() + 10)),
         FailedFontAtlas,
         {"tamrix: tamrix.dat: not an archive: too short for an archive header (10 bytes)",
          "tamrix: c64font.bmp is not in DIR, and tamrix.dat cannot be used; the program cannot start without its "
          "font"},
         nullptr},
        {"archive cut in its directory",
         {"trainer.mod"},
         write("tamrix.dat", Bytes(archive.begin(), archive.end() - 1)),
         FailedFontAtlas,
         {"tamrix: tamrix.dat: not an archive: directory of " + truncated + " does not fit in the file",
          "tamrix: c64font.bmp is not in DIR, and tamrix.dat cannot be used; the program cannot start without its "
          "font"},
         nullptr},
        {"a page text as the archive, loose files beside it",
         loose,
         write("tamrix.dat", notArchive),
         0,
         {"tamrix: tamrix.dat: not an archive (its header does not match)"},
         &good.Frames},
        {"damaged font entry",
         {"tamrix.dat", "trainer.mod"},
         write("tamrix.dat", DamageEntry(archive, "c64font.bmp")),
         FailedFontAtlas,
         {"tamrix: tamrix.dat: entry c64font.bmp: damaged LZRW3 block; the program cannot start without its font"},
         nullptr},
        {"damaged logo entry",
         {"tamrix.dat", "trainer.mod"},
         write("tamrix.dat", DamageEntry(archive, "logo.bmp")),
         FailedLogo,
         {"tamrix: tamrix.dat: entry logo.bmp: damaged LZRW3 block; the program cannot start without its logo"},
         nullptr},
        {"damaged page text entry",
         {"c64font.bmp", "logo.bmp", "tamrix.dat", "trainer.mod"},
         write("tamrix.dat", DamageEntry(archive, "tamrix.txt")),
         0,
         {"tamrix: tamrix.dat: entry tamrix.txt: damaged LZRW3 block; the pages are blank"},
         &blank.Frames},
        {"font sheet cut short",
         {"logo.bmp", "tamrix.txt", "trainer.mod"},
         write("c64font.bmp", fontCut),
         0,
         {"tamrix: c64font.bmp: cut short: " + std::to_string(font.size() - 3000) + " of its " +
          std::to_string(font.size() - 54) +
          " bytes of palette and pixels are missing; the picture is completed "
          "with made-up pixels"},
         &fontFilledRun.Frames},
        {"logo cut short",
         {"c64font.bmp", "tamrix.txt", "trainer.mod"},
         write("logo.bmp", logoCut),
         0,
         {"tamrix: logo.bmp: cut short: " + std::to_string(logo.size() - 1500) + " of its " +
          std::to_string(logo.size() - 54) +
          " bytes of palette and pixels are missing; the picture is completed "
          "with made-up pixels"},
         &logoFilledRun.Frames},
        {"empty page text", {"c64font.bmp", "logo.bmp", "trainer.mod"}, write("tamrix.txt", {}), 0, {}, &blank.Frames},
        {"a module that is not a module",
         {"c64font.bmp", "logo.bmp", "tamrix.txt"},
         write("trainer.mod", notArchive),
         0,
         {"tamrix: trainer.mod is no module the player can read; the show runs silent"},
         &good.Frames},
        {"a module that plays nothing (an empty sample)",
         {"c64font.bmp", "logo.bmp", "tamrix.txt"},
         write("trainer.mod", ChangedTinyModule(EmptySample)),
         0,
         {"tamrix: trainer.mod loads but plays no sound (empty samples or no notes); the show runs silent"},
         &good.Frames},
        {"an archived module that plays nothing (no notes)",
         {"c64font.bmp", "logo.bmp", "tamrix.txt"},
         write("tamrix.dat", StoredArchive({{"trainer.mod", ChangedTinyModule(NoNotes)}})),
         0,
         {"tamrix: trainer.mod in the archive loads but plays no sound (empty samples or no notes); the show runs "
          "silent"},
         &good.Frames},
        {"no module",
         {"c64font.bmp", "logo.bmp", "tamrix.txt"},
         nullptr,
         0,
         {"tamrix: neither trainer.mod nor tamrix.dat is in DIR; the show runs silent"},
         &good.Frames},
        // Special files: refused at once, never waited on or read without end.
        {"a FIFO as the archive",
         {"c64font.bmp", "logo.bmp", "tamrix.txt", "trainer.mod"},
         [](const std::string& dir) { mkfifo((dir + "/tamrix.dat").c_str(), 0600); },
         0,
         {"tamrix: tamrix.dat: a FIFO, not a regular file"},
         &good.Frames},
        {"a FIFO as the logo",
         {"c64font.bmp", "tamrix.txt", "trainer.mod"},
         [](const std::string& dir) { mkfifo((dir + "/logo.bmp").c_str(), 0600); },
         FailedLogo,
         {"tamrix: logo.bmp: a FIFO, not a regular file; the program cannot start without its logo"},
         nullptr},
        {"a FIFO as the page text",
         {"c64font.bmp", "logo.bmp", "trainer.mod"},
         [](const std::string& dir) { mkfifo((dir + "/tamrix.txt").c_str(), 0600); },
         0,
         {"tamrix: tamrix.txt: a FIFO, not a regular file; the pages are blank"},
         &blank.Frames},
        {"a folder as the page text",
         {"c64font.bmp", "logo.bmp", "trainer.mod"},
         [](const std::string& dir) { fs::create_directory(dir + "/tamrix.txt"); },
         0,
         {"tamrix: tamrix.txt: a folder, not a regular file; the pages are blank"},
         &blank.Frames},
        {"the page text linked to /dev/zero",
         {"c64font.bmp", "logo.bmp", "trainer.mod"},
         [](const std::string& dir) { fs::create_symlink("/dev/zero", dir + "/tamrix.txt"); },
         0,
         {"tamrix: tamrix.txt: a character device, not a regular file; the pages are blank"},
         &blank.Frames},
        {"a FIFO as the module",
         {"c64font.bmp", "logo.bmp", "tamrix.txt"},
         [](const std::string& dir) { mkfifo((dir + "/trainer.mod").c_str(), 0600); },
         0,
         {"tamrix: trainer.mod: a FIFO, not a regular file; the show runs silent"},
         &good.Frames},
        {"the logo a link to itself",
         {"c64font.bmp", "tamrix.txt", "trainer.mod"},
         [](const std::string& dir) { fs::create_symlink("logo.bmp", dir + "/logo.bmp"); },
         FailedLogo,
         {"tamrix: logo.bmp: Too many levels of symbolic links; the program cannot start without its logo"},
         nullptr},
        {"a 26-byte font sheet declaring 2 GB",
         {"logo.bmp", "tamrix.txt", "trainer.mod"},
         write("c64font.bmp", bomb),
         FailedFontAtlas,
         {"tamrix: c64font.bmp: declares 23170 x 23170 pixels, more than the 16777216 (64 MB) a picture may have; "
          "the program cannot start without its font"},
         nullptr},
    };
    // Numbered folders never collide, so Folder's copies always land in empty folders.
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = Folder("case" + std::to_string(++serial), c.Files);
        // Change is null where the listed files alone make the case.
        if (c.Change) c.Change(dir);
        const ShowRun run = Start(dir);
        EXPECT_EQ(run.Status, c.Status);
        std::vector<std::string> want;
        for (std::string line : c.Lines) {
            // Only the first DIR is replaced; each line holds at most one.
            const size_t at = line.find("DIR");
            if (at != std::string::npos) line.replace(at, 3, dir);
            want.push_back(line);
        }
        EXPECT_EQ(run.Lines, want);
        // The vectors compare in full: they are equal only with the same number of frames and the
        // same hash in each.
        if (c.Frames)
            EXPECT_EQ(run.Frames, *c.Frames) << "the show is not the one these data have always given";
        else
            EXPECT_TRUE(run.Frames.empty());
    }
}

} // namespace
