// PNG stills and the animated GIF of tamrix-record.
#include "tools/record/imageout.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// The temporary file sits beside the target, so the final rename stays within one folder and
// replaces the target in one step.
std::string TempNameFor(const std::string& path) { return path + ".part"; }

// libpng reports a failure by jumping back to the setjmp here; this function
// keeps nothing in locals that the jump could leave stale.
bool WritePngRows(png_structp png, png_infop info, FILE* f, const uint32_t* pixels, int width, int height,
                  unsigned char* row) {
    // setjmp returns nonzero when a libpng error jumps back here, so any failure in the steps
    // below returns false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    // Each pixel becomes three 8-bit samples, RGB with no alpha channel.
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // 0x00RRGGBB is split high byte first: 0x00123456 gives R 0x12, G 0x34, B 0x56, and
            // the top byte is dropped.
            uint32_t p = pixels[(size_t)y * width + x];
            row[3 * x] = (unsigned char)(p >> 16);
            row[3 * x + 1] = (unsigned char)(p >> 8);
            row[3 * x + 2] = (unsigned char)p;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::string WritePng(const std::string& path, const uint32_t* pixels, int width, int height) {
    std::string temp = TempNameFor(path);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return "cannot write " + path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The row buffer lives here rather than in WritePngRows, so a libpng jump cannot skip its
    // destructor; it holds 3 bytes per pixel and is reused for every row.
    std::vector<unsigned char> row((size_t)width * 3);
    bool ok = png && info && WritePngRows(png, info, f, pixels, width, height, row.data());
    // The destroy call accepts null for the parts that were never created.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // errno is taken before fclose can overwrite it; it stays 0 on success.
    int saved = ok ? 0 : errno;
    if (std::fclose(f) != 0) {
        ok = false;
        saved = errno;
    }
    // The rename happens only after a complete write and a successful close, so a failed write
    // never replaces an existing picture.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        // When no errno was kept, the message carries no reason.
        return "cannot write " + path + (saved ? std::string(": ") + std::strerror(saved) : std::string());
    }
    return "";
}

namespace {

struct Box {
    int X0, Y0, X1, Y1; // inclusive-exclusive
};

// The smallest rectangle holding every pixel that differs; empty when none.
Box ChangedBox(const std::vector<uint32_t>& a, const uint32_t* b, int width, int height) {
    // The box starts inverted (X0 = width, X1 = 0), so with no differing row X1 <= X0 marks it
    // empty.
    Box box{width, height, 0, 0};
    for (int y = 0; y < height; y++) {
        const uint32_t* ra = a.data() + (size_t)y * width;
        const uint32_t* rb = b + (size_t)y * width;
        // Identical rows are skipped whole; in a row that differs, both scans below stop at a
        // differing pixel.
        if (std::memcmp(ra, rb, (size_t)width * 4) == 0) continue;
        int x0 = 0, x1 = width;
        while (ra[x0] == rb[x0]) x0++;
        while (ra[x1 - 1] == rb[x1 - 1]) x1--;
        box.X0 = std::min(box.X0, x0);
        box.X1 = std::max(box.X1, x1);
        box.Y0 = std::min(box.Y0, y);
        // Rows are visited top to bottom, so the last differing row sets the bottom edge.
        box.Y1 = y + 1;
    }
    return box;
}

// The message is kept in gif.Error, which GifAddFrame and GifClose return once File is null.
std::string GifError(GifOutput& gif, const char* what) {
    gif.Error = std::string("cannot write ") + gif.Path + ": " + what;
    return gif.Error;
}

std::string WriteFrame(GifOutput& gif, const uint32_t* frame, int delay) {
    GifFileType* file = (GifFileType*)gif.File;
    Box box{0, 0, gif.Width, gif.Height};
    if (!gif.First) {
        box = ChangedBox(gif.Shown, frame, gif.Width, gif.Height);
        // At (0,0) the pixel is unchanged, so it is written with the transparent index and draws
        // nothing.
        if (box.X1 <= box.X0) box = Box{0, 0, 1, 1}; // nothing changed: one pixel carries the delay
    }
    int w = box.X1 - box.X0, h = box.Y1 - box.Y0;
    std::vector<GifByteType> indices((size_t)w * h);
    std::unordered_map<uint32_t, int> colours;
    // Inside the rectangle, pixels the viewer already shows become
    // transparent: long runs of one index, which LZW packs to almost nothing
    // (a logo of horizontal colour bands moving sideways changes few pixels).
    const int transparent = gif.First ? -1 : 0;
    if (transparent == 0) colours.emplace(0xFF000000u, 0); // a key no pixel has
    bool exact = true;
    // As soon as more than 256 colours appear, the scan stops and the rectangle goes to
    // quantisation.
    for (int y = 0; y < h && exact; y++) {
        for (int x = 0; x < w; x++) {
            size_t at = (size_t)(box.Y0 + y) * gif.Width + box.X0 + x;
            if (transparent == 0 && frame[at] == gif.Shown[at]) {
                indices[(size_t)y * w + x] = 0;
                continue;
            }
            uint32_t p = frame[at] & 0xFFFFFF;
            auto it = colours.find(p);
            if (it == colours.end()) {
                if (colours.size() == 256) {
                    exact = false;
                    break;
                }
                // Indices are handed out in order of first appearance; with index 0 reserved, the
                // first new colour gets 1.
                it = colours.emplace(p, (int)colours.size()).first;
            }
            indices[(size_t)y * w + x] = (GifByteType)it->second;
        }
    }
    int mapSize = 256;
    ColorMapObject* map = nullptr;
    if (exact) {
        mapSize = 2;
        while (mapSize < (int)colours.size()) mapSize *= 2;
        map = GifMakeMapObject(mapSize, nullptr);
        if (!map) return GifError(gif, "out of memory");
        for (auto& c : colours) {
            if (c.first == 0xFF000000u) continue; // the transparent slot: any colour
            map->Colors[c.second].Red = (GifByteType)(c.first >> 16);
            map->Colors[c.second].Green = (GifByteType)(c.first >> 8);
            map->Colors[c.second].Blue = (GifByteType)c.first;
        }
    } else {
        std::vector<GifByteType> r((size_t)w * h), g((size_t)w * h), b((size_t)w * h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                uint32_t p = frame[(size_t)(box.Y0 + y) * gif.Width + box.X0 + x];
                size_t i = (size_t)y * w + x;
                r[i] = (GifByteType)(p >> 16);
                g[i] = (GifByteType)(p >> 8);
                b[i] = (GifByteType)p;
            }
        }
        map = GifMakeMapObject(256, nullptr);
        if (!map) return GifError(gif, "out of memory");
        int size = 256;
        if (GifQuantizeBuffer((unsigned)w, (unsigned)h, &size, r.data(), g.data(), b.data(), indices.data(),
                              map->Colors) == GIF_ERROR) {
            GifFreeMapObject(map);
            return GifError(gif, "colour reduction failed");
        }
    }
    GraphicsControlBlock gcb{};
    // Frames are never cleared afterwards, so a transparent pixel shows whatever earlier frames
    // left, which is what Shown tracks.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay;
    gcb.TransparentColor = exact ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    // The graphics control block encodes to 4 bytes, the size of ext.
    size_t extLen = EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, (int)extLen, ext) == GIF_OK &&
              EGifPutImageDesc(file, box.X0, box.Y0, w, h, false, map) == GIF_OK;
    for (int y = 0; ok && y < h; y++) {
        ok = EGifPutLine(file, indices.data() + (size_t)y * w, w) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (!ok) return GifError(gif, "write failed");
    // Compared with the next frame. A quantised rectangle is kept as it was
    // drawn, not as reduced: at worst a few unchanged pixels are stored again.
    for (int y = 0; y < h; y++) {
        std::memcpy(gif.Shown.data() + (size_t)(box.Y0 + y) * gif.Width + box.X0,
                    frame + (size_t)(box.Y0 + y) * gif.Width + box.X0, (size_t)w * 4);
    }
    // Only the first frame is written whole and opaque; every later one is a rectangle drawn over
    // it.
    gif.First = false;
    return "";
}

} // namespace

std::string GifOpen(GifOutput& gif, const std::string& path, int width, int height) {
    gif.Path = path;
    gif.TempPath = TempNameFor(path);
    gif.Width = width;
    gif.Height = height;
    // Shown starts all zero, but the first frame is written whole, so this starting content is
    // never compared.
    gif.Shown.assign((size_t)width * height, 0);
    gif.Pending.assign((size_t)width * height, 0);
    int error = 0;
    // errno is cleared first, so a nonzero value after a failed open comes from the open itself.
    errno = 0;
    GifFileType* file = EGifOpenFileName(gif.TempPath.c_str(), false, &error);
    // The file is opened with open(2): its error says more than the library's.
    if (!file) return "cannot write " + path + ": " + (errno ? std::strerror(errno) : GifErrorString(error));
    gif.File = file;
    // Version 89a is needed for the graphics control and application extensions.
    EGifSetGifVersion(file, true);
    // 8 bits of colour resolution, background 0 and no global palette: each frame carries its own.
    if (EGifPutScreenDesc(file, width, height, 8, 0, nullptr) != GIF_OK) {
        GifAbort(gif);
        return "cannot write " + path;
    }
    // Loop forever (the application extension every viewer knows).
    static const GifByteType loopName[] = "NETSCAPE2.0";
    // Sub-block 1 followed by a 16-bit little-endian loop count of 0, meaning endless repetition.
    static const GifByteType loopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(file, 11, loopName) != GIF_OK || EGifPutExtensionBlock(file, 3, loopForever) != GIF_OK ||
        EGifPutExtensionTrailer(file) != GIF_OK) {
        GifAbort(gif);
        return "cannot write " + path;
    }
    return "";
}

std::string GifAddFrame(GifOutput& gif, const uint32_t* pixels, int delay) {
    if (!gif.File) return gif.Error.empty() ? "gif not open" : gif.Error;
    size_t n = (size_t)gif.Width * gif.Height;
    // A frame is held back until a different one arrives, so its delay can still grow: three
    // identical frames of 2 become one frame of 6. The cap keeps the sum inside GIF's 16-bit delay
    // field.
    if (gif.HavePending && std::memcmp(gif.Pending.data(), pixels, n * 4) == 0 && gif.PendingDelay + delay < 60000) {
        gif.PendingDelay += delay;
        return "";
    }
    if (gif.HavePending) {
        std::string err = WriteFrame(gif, gif.Pending.data(), gif.PendingDelay);
        if (!err.empty()) return err;
    }
    std::memcpy(gif.Pending.data(), pixels, n * 4);
    gif.PendingDelay = delay;
    gif.HavePending = true;
    return "";
}

std::string GifClose(GifOutput& gif) {
    if (!gif.File) return gif.Error.empty() ? "gif not open" : gif.Error;
    std::string err;
    if (gif.HavePending) err = WriteFrame(gif, gif.Pending.data(), gif.PendingDelay);
    // HavePending is cleared even when writing it failed, so the same frame is never written
    // twice.
    gif.HavePending = false;
    int error = 0;
    if (EGifCloseFile((GifFileType*)gif.File, &error) != GIF_OK && err.empty()) {
        err = "cannot write " + gif.Path + ": " + GifErrorString(error);
    }
    // With File null, a later GifClose or GifAddFrame returns the stored error, or "gif not open".
    gif.File = nullptr;
    if (err.empty() && std::rename(gif.TempPath.c_str(), gif.Path.c_str()) != 0) {
        err = "cannot write " + gif.Path + ": " + std::strerror(errno);
    }
    if (err.empty()) {
        // giflib creates its file private to its owner; give it the usual mode.
        mode_t mask = umask(0);
        umask(mask);
        chmod(gif.Path.c_str(), 0666 & ~mask);
    }
    // After a successful rename the temporary name no longer exists; the remove here runs only on
    // failure.
    if (!err.empty()) std::remove(gif.TempPath.c_str());
    return err;
}

void GifAbort(GifOutput& gif) {
    if (gif.File) {
        int error = 0;
        EGifCloseFile((GifFileType*)gif.File, &error);
        gif.File = nullptr;
    }
    // The temporary file is removed even when the library never created it; remove then simply
    // fails.
    if (!gif.TempPath.empty()) std::remove(gif.TempPath.c_str());
}
