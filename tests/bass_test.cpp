// The audio library layer: its calls' results, module loading by name and
// from memory, and what the output pulls.
#include "platform/bass.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/testfolder.h"
#include "tests/tinymod.h"

namespace {

class BassTest : public ::testing::Test {
  protected:
    // Each test starts from a closed library, with both test switches reset and a fresh tiny.mod
    // in its own folder. This matters because the library's state outlives a test:
    // InitAndFreeResults expects version 0x70000 although FreeDropsModulesAndCallsAreLogged fakes
    // another, and FailuresSetTheirErrorCodes leaves BassFailInit(1) on.
    void SetUp() override {
        BASS_Free();
        BassFailInit(0);
        BassFakeVersion(0);
        folder_.Enter("bass_test");
        modPath_ = folder_.dir.string() + "/tiny.mod";
        // An ASSERT here ends the test before its body runs, so no test ever works on a missing
        // module file.
        ASSERT_TRUE(WriteFileBytes(modPath_, TinyModule()));
    }
    // Freeing after each test as well keeps the handles opened here out of the next test's slot
    // count.
    void TearDown() override { BASS_Free(); }

    // Pulls until the module stops or `limit` frames went by; returns the
    // largest sample magnitude seen.
    int Drain(HMUSIC handle, long long limit) {
        // Each stereo frame is two int16 samples. Drain advances in whole 4096-frame blocks, so
        // the limit is rounded up: a limit of 441000 gives 108 blocks, 442368 frames at most.
        std::vector<int16_t> buf(2 * 4096);
        int peak = 0;
        // The playing check comes before each block, so Drain stops at the first block after the
        // module has ended.
        for (long long done = 0; done < limit && BassMusicIsPlaying(handle); done += 4096) {
            BassMix(buf.data(), 4096);
            // Both channels count. The cast to int lets -32768 become 32768 instead of staying
            // outside the int16 range.
            for (int16_t s : buf) peak = std::max(peak, std::abs((int)s));
        }
        return peak;
    }

    TestFolder folder_;
    std::string modPath_;
};

TEST_F(BassTest, InitAndFreeResults) {
    EXPECT_EQ(BASS_GetVersion(), 0x70000u);
    EXPECT_EQ(BASS_Free(), 0) << "nothing to free before BASS_Init";
    EXPECT_EQ(BASS_Start(), 0);
    struct Case {
        int device;
        DWORD freq;
        BOOL result;
    } cases[] = {
        {0, 44100, 1},             // the no-sound device
        {2, 44100, 0},             // no such device
        {-2, 44100, 0}, {0, 0, 0}, // no usable frequency
        {0, 999, 0},    {0, 384001, 0},
    };
    // Each accepted case must refuse a second Init while open, let BASS_Start succeed, and then be
    // freed. The next case then meets a closed library and fails for its own reason, not as
    // already initialised.
    for (const Case& c : cases) {
        EXPECT_EQ(BASS_Init(c.device, c.freq, 0, nullptr), c.result) << "device " << c.device << " freq " << c.freq;
        if (c.result) {
            EXPECT_EQ(BASS_Init(c.device, c.freq, 0, nullptr), 0) << "second init";
            EXPECT_EQ(BASS_Start(), 1);
            EXPECT_EQ(BASS_Free(), 1);
        }
    }
    // With this switch on, even the no-sound device at 44100 is refused;
    // FailuresSetTheirErrorCodes reports this case as BASS_ERROR_DRIVER.
    BassFailInit(1);
    EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr), 0);
}

TEST_F(BassTest, LoadRefusesWhatIsNotAModule) {
    EXPECT_EQ(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5), 0u) << "before BASS_Init";
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    std::string text = folder_.dir.string() + "/notes.txt";
    // 3000 bytes of 'x' make a real file with content, so it is refused for its form, not for
    // being missing or empty.
    ASSERT_TRUE(WriteFileBytes(text, std::vector<unsigned char>(3000, 'x')));
    std::string empty = folder_.dir.string() + "/empty.mod";
    ASSERT_TRUE(WriteFileBytes(empty, {}));
    EXPECT_EQ(BASS_MusicLoad(0, (void*)text.c_str(), 0, 0, 5), 0u);
    EXPECT_EQ(BASS_MusicLoad(0, (void*)empty.c_str(), 0, 0, 5), 0u);
    // The temporary string lives to the end of the full expression, so its c_str pointer stays
    // valid during the call.
    EXPECT_EQ(BASS_MusicLoad(0, (void*)(folder_.dir.string() + "/missing.mod").c_str(), 0, 0, 5), 0u);
    EXPECT_EQ(BASS_MusicLoad(0, nullptr, 0, 0, 5), 0u);
    // An offset past the end, and a length running past it.
    EXPECT_EQ(BASS_MusicLoad(0, (void*)modPath_.c_str(), 100000, 0, 5), 0u);
    EXPECT_EQ(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 100000, 5), 0u);
    // Handle 0 and a handle never given out are refused alike; BassMusicFramesPlayed marks an
    // unknown handle with -1.
    EXPECT_EQ(BASS_MusicPlay(0), 0);
    EXPECT_EQ(BASS_MusicPlay(12345), 0);
    EXPECT_EQ(BassMusicFramesPlayed(12345), -1);
}

// What BASS_ErrorGetCode says after each kind of failure (the program's
// messages depend on it), and that a success clears it again.
TEST_F(BassTest, FailuresSetTheirErrorCodes) {
    EXPECT_EQ(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_Init(2, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_EQ(BASS_Init(0, 999, 0, nullptr), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FREQ);
    // A success resets the code to BASS_OK, so a stale code never outlives the call that set it.
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    const std::string text = folder_.dir.string() + "/notes.txt";
    ASSERT_TRUE(WriteFileBytes(text, std::vector<unsigned char>(3000, 'x')));
    const std::string missing = folder_.dir.string() + "/missing.mod";
    std::vector<unsigned char> bytes = TinyModule();
    // Each row gives a name, whether to load from memory, the file name or bytes, the length, and
    // the code expected right after the load.
    struct Case {
        const char* Name;
        BOOL Mem;
        const void* File;
        DWORD Length;
        int Code;
    } cases[] = {
        {"not a module", 0, text.c_str(), 0, BASS_ERROR_FILEFORM},
        {"a missing file", 0, missing.c_str(), 0, BASS_ERROR_FILEOPEN},
        {"no name", 0, nullptr, 0, BASS_ERROR_FILEOPEN},
        {"no bytes in memory", 1, bytes.data(), 0, BASS_ERROR_ILLPARAM},
        {"a module", 1, bytes.data(), (DWORD)bytes.size(), BASS_OK},
    };
    for (const Case& c : cases) {
        // A load must succeed exactly when its expected code is BASS_OK. A null name for a file
        // gives FILEOPEN, while zero bytes in memory give ILLPARAM. The last row leaves one module
        // loaded, which the Free below drops.
        EXPECT_EQ(BASS_MusicLoad(c.Mem, (void*)c.File, 0, c.Length, 5) != 0, c.Code == BASS_OK) << c.Name;
        EXPECT_EQ(BASS_ErrorGetCode(), c.Code) << c.Name;
    }
    // Free comes before the forced Init failure because Init on an open library would report
    // BASS_ERROR_ALREADY instead of BASS_ERROR_DRIVER.
    BASS_Free();
    BassFailInit(1);
    EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
}

// Eight modules at once; a ninth finds no slot until BASS_Free empties them.
TEST_F(BassTest, EightModulesAtOnce) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    std::vector<HMUSIC> handles;
    // The same file is loaded eight times: slots are taken per load, not per file.
    for (int i = 0; i < 8; i++) handles.push_back(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5));
    for (size_t i = 0; i < handles.size(); i++) {
        EXPECT_NE(handles[i], 0u) << i;
        // Pairwise check, 28 comparisons for eight handles.
        for (size_t j = 0; j < i; j++) EXPECT_NE(handles[i], handles[j]) << "handles " << i << " and " << j;
    }
    EXPECT_EQ(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    // Free empties every slot, so after a new Init the ninth load succeeds.
    BASS_Free();
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    EXPECT_NE(BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5), 0u);
}

// BASS_Pause silences the output and the module keeps its place until
// BASS_Start.
TEST_F(BassTest, PauseHoldsTheModuleWhereItStands) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    HMUSIC handle = BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(BASS_MusicPlay(handle), 1);
    // The buffer is filled with 7, so a paused mix that wrote nothing would leave 7s and fail the
    // zero check.
    std::vector<int16_t> buf(2 * 1000, 7);
    BassMix(buf.data(), 1000);
    ASSERT_EQ(BASS_Pause(), 1);
    BassMix(buf.data(), 1000);
    for (int16_t s : buf) ASSERT_EQ(s, 0) << "silence while paused";
    // Still 1000: the paused mix gave silence without advancing the module.
    EXPECT_EQ(BassMusicFramesPlayed(handle), 1000);
    ASSERT_EQ(BASS_Start(), 1);
    BassMix(buf.data(), 1000);
    // The module continues from frame 1000, not from the start or from a skipped position.
    EXPECT_EQ(BassMusicFramesPlayed(handle), 2000);
}

TEST_F(BassTest, ModulePlaysOnceAsLongAsLibopenmptSaysWithoutLoopFlag) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    // Only BASS_MUSIC_RAMP is passed; the checks below expect the module to end by itself.
    HMUSIC handle = BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, BASS_MUSIC_RAMP);
    ASSERT_NE(handle, 0u);
    std::vector<int16_t> buf(2 * 512);
    // Mixing a loaded but unstarted module advances nothing.
    BassMix(buf.data(), 512);
    EXPECT_EQ(BassMusicFramesPlayed(handle), 0) << "nothing plays before BASS_MusicPlay";
    ASSERT_EQ(BASS_MusicPlay(handle), 1);
    // Ten seconds at 44100 is 108 blocks. A peak above 1000 means audible sound, and the module
    // must stop within that span.
    EXPECT_GT(Drain(handle, 44100 * 10), 1000) << "the module is heard";
    EXPECT_FALSE(BassMusicIsPlaying(handle));
    std::vector<unsigned char> bytes = TinyModule();
    // A separate libopenmpt module is made from the same bytes, with no callbacks, error outputs
    // or controls.
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    // The reference: libopenmpt rendering the module by itself until it ends.
    long long frames = 0;
    std::vector<int16_t> ref(2 * 1000);
    // read_interleaved_stereo returns the frames it rendered, and 0 once the song ends. Rendering
    // at 44100, the mixer's rate, makes the two counts comparable.
    for (size_t got; (got = openmpt_module_read_interleaved_stereo(mod, 44100, 1000, ref.data())) > 0;) {
        frames += (long long)got;
    }
    openmpt_module_destroy(mod);
    EXPECT_GT(frames, 44100);
    // Equality shows the layer counts the frames libopenmpt gives, not Drain's whole 4096-frame
    // blocks.
    EXPECT_EQ(BassMusicFramesPlayed(handle), frames);
    // After the end the output is silent.
    BassMix(buf.data(), 512);
    for (int16_t s : buf) ASSERT_EQ(s, 0);
}

TEST_F(BassTest, LoopFlagKeepsPlayingPastTheEnd) {
    // At 22050, Drain's limit of four seconds is 88200 frames, which is 22 blocks or 90112 frames.
    ASSERT_EQ(BASS_Init(0, 22050, 0, nullptr), 1);
    HMUSIC handle = BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(BASS_MusicPlay(handle), 1);
    Drain(handle, 22050 * 4);
    EXPECT_TRUE(BassMusicIsPlaying(handle));
    // At least 66150 frames, three seconds at this rate, must have passed while the module is
    // still playing.
    EXPECT_GE(BassMusicFramesPlayed(handle), 22050 * 3);
}

// A module that loads but plays nothing is marked, and still plays (the
// program only tells the user); one whose sound comes late is not.
TEST_F(BassTest, ModulesThatPlayNothingAreMarked) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    struct Case {
        const char* Name;
        std::vector<unsigned char> Bytes;
        int Silent;
    };
    const std::vector<Case> cases = {
        {"the tiny module", TinyModule(), 0},
        {"notes only in its second half", ChangedTinyModule(LateNotes), 0},
        {"an empty sample", ChangedTinyModule(EmptySample), 1},
        {"no notes", ChangedTinyModule(NoNotes), 1},
        {"a sample at volume 0", ChangedTinyModule(ZeroVolume), 1},
        {"a sample of zeros", ChangedTinyModule(SilentData), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loaded from memory, with RAMP as in the play-once test, so each case ends and Drain
        // returns.
        HMUSIC handle = BASS_MusicLoad(1, (void*)c.Bytes.data(), 0, (DWORD)c.Bytes.size(), BASS_MUSIC_RAMP);
        ASSERT_NE(handle, 0u);
        // The mark is set by the load, before anything plays.
        EXPECT_EQ(BassMusicIsSilent(handle), c.Silent);
        ASSERT_EQ(BASS_MusicPlay(handle), 1);
        // A silent module gives a peak of exactly 0; an audible one needs any non-zero sample.
        EXPECT_EQ(Drain(handle, 44100 * 10) > 0, !c.Silent) << "the mark says what the output gives";
        EXPECT_GT(BassMusicFramesPlayed(handle), 44100) << "the whole song played, silent or not";
        // Free and Init between cases, so each case loads into empty slots.
        BASS_Free();
        ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    }
    EXPECT_EQ(BassMusicIsSilent(12345), 0) << "an unknown handle";
}

TEST_F(BassTest, LoadsFromMemoryAndFromAnOffsetInAFile) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    std::vector<unsigned char> bytes = TinyModule();
    // In memory, the length is required.
    EXPECT_NE(BASS_MusicLoad(1, bytes.data(), 0, (DWORD)bytes.size(), 5), 0u);
    EXPECT_EQ(BASS_MusicLoad(1, bytes.data(), 0, 0, 5), 0u) << "no length, no module";
    // 100 bytes of 0xEE come before the module, so only the offset 100 lets the load find its
    // start.
    std::vector<unsigned char> padded(100, 0xEE);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    std::string path = folder_.dir.string() + "/padded.bin";
    ASSERT_TRUE(WriteFileBytes(path, padded));
    // From a file, length 0 means up to the end of the file; the same 0 in memory was refused
    // above.
    EXPECT_NE(BASS_MusicLoad(0, (void*)path.c_str(), 100, 0, 5), 0u);
    EXPECT_NE(BASS_MusicLoad(0, (void*)path.c_str(), 100, (DWORD)bytes.size(), 5), 0u);
}

TEST_F(BassTest, FreeDropsModulesAndCallsAreLogged) {
    ASSERT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    HMUSIC handle = BASS_MusicLoad(0, (void*)modPath_.c_str(), 0, 0, 5);
    ASSERT_NE(handle, 0u);
    // The log is cleared after the load, so it holds only the two calls below, each name followed
    // by a space.
    BassClearCallLog();
    BASS_MusicPlay(handle);
    BASS_Free();
    EXPECT_STREQ(BassCallLog(), "BASS_MusicPlay BASS_Free ");
    // Free drops the module: its handle becomes unknown (-1) and can no longer play.
    EXPECT_EQ(BassMusicFramesPlayed(handle), -1);
    EXPECT_EQ(BASS_MusicPlay(handle), 0);
    // Prefilled with 7, so a closed mixer must still write zeros.
    std::vector<int16_t> buf(2 * 64, 7);
    BassMix(buf.data(), 64);
    for (int16_t s : buf) ASSERT_EQ(s, 0) << "silence when closed";
    // A faked version replaces the reported one; SetUp sets it back with BassFakeVersion(0).
    BassFakeVersion(0x20000);
    EXPECT_EQ(BASS_GetVersion(), 0x20000u);
}

} // namespace
