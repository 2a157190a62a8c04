// The picture writers of tamrix-record: the animated GIF shows every frame
// as given (only changed rectangles stored, repeats merged, colour reduction
// past 256 colours), PNG stills read back exactly, and errors leave nothing.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/testfolder.h"
#include "tools/record/imageout.h"

namespace {

// Frame size shared by all three tests, so each picture holds W * H = 1200 pixels.
const int W = 40, H = 30;

// A successful stat means the path exists; the tests use this to check that neither the final file
// nor its ".part" name is left where it should not be.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Frames and Delays run in parallel, one entry per image stored in the GIF, not per frame that was
// added.
struct Decoded {
    std::vector<std::vector<uint32_t>> Frames; // the canvas after each image
    std::vector<int> Delays;
};

// Returns an empty Decoded when the file cannot be opened or fully read, so the size assertions
// fail cleanly instead of reading through a null pointer.
Decoded DecodeGif(const std::string& path) {
    Decoded out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return out;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    // One canvas starts all black and lives across images, so a stored sub-rectangle is painted
    // over what earlier images left; the copy pushed after each image is the whole picture as a
    // viewer would show it.
    std::vector<uint32_t> canvas((size_t)gif->SWidth * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; i++) {
        SavedImage* img = &gif->SavedImages[i];
        // An image's local colour table takes precedence; otherwise the global one is used.
        ColorMapObject* map = img->ImageDesc.ColorMap ? img->ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < img->ImageDesc.Height; y++) {
            for (int x = 0; x < img->ImageDesc.Width; x++) {
                GifColorType c = map->Colors[img->RasterBits[y * img->ImageDesc.Width + x]];
                // The colour is packed as 0xRRGGBB with a zero top byte, the same layout as the
                // frames the tests pass in, so whole frames can be compared with ==.
                canvas[(size_t)(img->ImageDesc.Top + y) * gif->SWidth + img->ImageDesc.Left + x] =
                    (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
            }
        }
        GraphicsControlBlock gcb{};
        // The GIF delay is in hundredths of a second, the same unit as the delay passed to
        // GifAddFrame.
        DGifSavedExtensionToGCB(gif, i, &gcb);
        out.Frames.push_back(canvas);
        out.Delays.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return out;
}

class RecordOutput : public ::testing::Test {
  protected:
    void SetUp() override { folder_.Enter("record_test"); }
    // A path in the test's own folder.
    std::string Temp(const char* name) const { return (folder_.dir / name).string(); }
    TestFolder folder_;
};

TEST_F(RecordOutput, GifShowsEachFrameAndMergesRepeats) {
    std::vector<uint32_t> a((size_t)W * H), b, c((size_t)W * H);
    for (int i = 0; i < W * H; i++) a[i] = (uint32_t)(i % 5) * 0x331100u;
    b = a;
    for (int y = 10; y < 14; y++) b[y * W + 7] = 0x00FF00FF;                       // a small change
    for (int i = 0; i < W * H; i++) c[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF; // > 256 colours
    std::string path = Temp("anim.gif");
    GifOutput gif;
    ASSERT_EQ(GifOpen(gif, path, W, H), "");
    EXPECT_FALSE(Exists(path)) << "not in place before it is complete";
    ASSERT_EQ(GifAddFrame(gif, a.data(), 2), "");
    ASSERT_EQ(GifAddFrame(gif, b.data(), 2), "");
    ASSERT_EQ(GifAddFrame(gif, b.data(), 3), ""); // shown longer, not stored again
    ASSERT_EQ(GifAddFrame(gif, c.data(), 2), "");
    ASSERT_EQ(GifClose(gif), "");
    EXPECT_FALSE(Exists(path + ".part"));
    Decoded d = DecodeGif(path);
    ASSERT_EQ(d.Frames.size(), 3u);
    EXPECT_EQ(d.Frames[0], a);
    EXPECT_EQ(d.Frames[1], b);
    // The repeat of b is merged into the image before it, so that image's delay becomes 2 + 3 = 5.
    EXPECT_EQ(d.Delays, (std::vector<int>{2, 5, 2}));
    // Reduced to 256 colours: close, not exact.
    long long error = 0;
    // Sums the absolute difference of each 8-bit channel over all 1200 pixels, which gives 3600
    // samples.
    for (int i = 0; i < W * H; i++) {
        for (int shift : {0, 8, 16}) {
            error += std::abs((int)((d.Frames[2][i] >> shift) & 0xFF) - (int)((c[i] >> shift) & 0xFF));
        }
    }
    // Integer division truncates; for example, a total of 86,000 gives 86000 / 3600 = 23, which
    // passes.
    EXPECT_LT(error / (W * H * 3), 24) << "mean error per channel";
}

// A failed open, a frame added to an output that never opened, a PNG in a missing folder, and an
// abort after a frame must each leave no file behind.
TEST_F(RecordOutput, ErrorsLeaveNoFile) {
    std::vector<uint32_t> a((size_t)W * H, 0x123456);
    // The folder "no-such-dir" is never created, so any file below it cannot be opened.
    std::string missing = Temp("no-such-dir") + "/x";
    GifOutput gif;
    EXPECT_NE(GifOpen(gif, missing + ".gif", W, H), "");
    EXPECT_NE(GifAddFrame(gif, a.data(), 2), "");
    EXPECT_NE(WritePng(missing + ".png", a.data(), W, H), "");
    std::string path = Temp("aborted.gif");
    GifOutput gif2;
    ASSERT_EQ(GifOpen(gif2, path, W, H), "");
    ASSERT_EQ(GifAddFrame(gif2, a.data(), 2), "");
    // Aborting after a frame has been written must remove the partly written file under both its
    // final name and its ".part" name.
    GifAbort(gif2);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
}

TEST_F(RecordOutput, PngReadsBackExactly) {
    std::vector<uint32_t> a((size_t)W * H);
    // The top byte is set to 0xFF here, and only the low 24 bits are compared after reading back.
    for (int i = 0; i < W * H; i++) a[i] = 0xFF000000u | ((uint32_t)(i * 40503u) & 0xFFFFFF);
    std::string path = Temp("still.png");
    ASSERT_EQ(WritePng(path, a.data(), W, H), "");
    png_image image;
    // libpng's simplified API expects a zeroed png_image with its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    ASSERT_EQ((int)image.width, W);
    ASSERT_EQ((int)image.height, H);
    // On a little-endian host, BGRA bytes read as one uint32_t give 0xAARRGGBB, the same layout as
    // the input pixels.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> back((size_t)W * H);
    // A row stride of 0 asks libpng to derive the stride from the width; no background colour or
    // colour map is needed for an RGBA format.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    for (int i = 0; i < W * H; i++) {
        ASSERT_EQ(back[i] & 0xFFFFFF, a[i] & 0xFFFFFF) << "pixel " << i; // the top byte is no colour
    }
}

} // namespace
