// Start-up when an allocation fails: at a font atlas of any colour (no later
// atlas is attempted), at the frame, the masks or the page grids. Every case
// ends start-up with a status and a line naming what failed, and no music is
// left playing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/music.h"
#include "app/scene.h"
#include "display/display.h"
#include "drive/drive.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "render/render.h"
#include "tests/testfolder.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

namespace {

// Allocations of exactly FailSize bytes are counted; the one numbered
// FailAt (from 0) fails.
size_t FailSize;
int FailAt = -1;
int Seen;

bool ShouldFail(size_t size) {
    if (size != FailSize || FailAt < 0) return false;
    return Seen++ == FailAt;
}

} // namespace

extern "C" void* __wrap_malloc(size_t size) { return ShouldFail(size) ? nullptr : __real_malloc(size); }

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    return ShouldFail(count * size) ? nullptr : __real_calloc(count, size);
}

namespace {

// The program's run; S is its show.
Driver Program;
Show& S = Program.Show;

class AllocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        ASSERT_TRUE(run_.Enter(RunDir())) << RunDir();
    }
    void TearDown() override {
        FailAt = -1;
        BASS_Free();
        DriveEnd(&Program);
        ASSERT_TRUE(run_.Leave());
    }
    // Start-up reads the data in the run folder, as when started there.
    WorkingFolder run_;
};

TEST_F(AllocTest, StartUpEndsWhenMemoryRunsOut) {
    struct Case {
        const char* what;
        size_t size;
        int at;
        int32_t status;
        int atlases;       // atlases built before the end
        const char* music; // audio calls made
    } cases[] = {
        {"first atlas", sizeof(FontAtlas), 0, FailedFontAtlas, 0, ""},
        {"atlas 5", sizeof(FontAtlas), 5, FailedFontAtlas, 5, ""},
        {"last atlas", sizeof(FontAtlas), 15, FailedFontAtlas, 15, ""},
        {"frame", (size_t)FramePixels * 4, 0, FailedMemory, 0, ""},
        {"bottom mask", (size_t)BottomMaskWidth * BottomMaskHeight * 4, 0, FailedMemory, 16, ""},
        {"character grid", 7000, 0, FailedMemory, 16,
         "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad BASS_MusicPlay BASS_Free "},
        {"attribute grid", 28000, 0, FailedMemory, 16,
         "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad BASS_MusicPlay BASS_Free "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessConfig config;
        // At 16 bits no surface of the display has the frame's size in bytes.
        HeadlessDefaults(&config, 16);
        config.StartMs = 1000;
        DriveBegin(&Program, &config);
        BassClearCallLog();
        FailSize = c.size;
        FailAt = c.at;
        Seen = 0;
        int32_t status = DriveStart(&Program, nullptr);
        FailAt = -1;
        EXPECT_EQ(status, c.status);
        EXPECT_NE(S.StartupFailure[0], 0);
        int built = 0;
        for (int i = 0; i < ColourCount; i++) built += S.FontAtlases[i] != nullptr;
        EXPECT_EQ(built, c.atlases);
        if (c.size == sizeof(FontAtlas)) {
            EXPECT_EQ(Seen, c.at + 1) << "no atlas attempted after the failing one";
        }
        EXPECT_STREQ(BassCallLog(), c.music);
        EXPECT_EQ(HeadlessAudioIsOpen(), 0) << "no music outlives a failed start";
        HeadlessStop();
    }
}

} // namespace
