#include "tools/assetgen/pngread.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resfs/resfs.h"

namespace assetgen {
namespace {

constexpr size_t SignatureSize = 8;

// Reads until count bytes are there or the file ends; -1 on an error.
ssize_t ReadFully(int fd, uint8_t* to, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

struct Reader {
    const uint8_t* Data;
    size_t Size, At;
    char Error[256]; // libpng's reason, kept for the one line we print
    jmp_buf Jump;
};

void OnError(png_structp png, png_const_charp message) {
    Reader* r = (Reader*)png_get_error_ptr(png);
    std::snprintf(r->Error, sizeof r->Error, "%s", message);
    longjmp(r->Jump, 1);
}

void OnWarning(png_structp, png_const_charp) {} // a warning changes nothing we write

void OnRead(png_structp png, png_bytep to, size_t count) {
    Reader* r = (Reader*)png_get_io_ptr(png);
    if (count > r->Size - r->At) png_error(png, "read beyond end of data");
    std::memcpy(to, r->Data + r->At, count);
    r->At += count;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Walks the chunk list before libpng sees it: a chunk that declares more
// bytes than the file has left, or (the pixels aside) more than any chunk
// may have, is refused here, so no declared length is ever allocated.
bool CheckChunks(const uint8_t* data, size_t size, std::string& why) {
    for (size_t at = SignatureSize; at < size;) {
        if (size - at < 8) {
            why = "cut short: the file ends inside a chunk's header";
            return false;
        }
        const uint32_t length = Be32(data + at);
        std::string type;
        for (int i = 4; i < 8; i++) {
            const uint8_t c = data[at + (size_t)i];
            type += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? (char)c : '?';
        }
        if ((uint64_t)length + 12 > size - at) {
            why = "cut short: its " + type + " chunk declares " + std::to_string(length) + " bytes, the file has " +
                  std::to_string(size - at - 8) + " left";
            return false;
        }
        if (type != "IDAT" && length > MaxChunkBytes) {
            why = "its " + type + " chunk declares " + std::to_string(length) + " bytes, more than the " +
                  std::to_string(MaxChunkBytes) + " any chunk but the pixels may have";
            return false;
        }
        if (type == "IEND") break;
        at += (size_t)length + 12;
    }
    return true;
}

enum { DecodedWhole = 0, DecodedFailed, DecodedTooLarge };

struct Decoded {
    png_uint_32 Width, Height;
    uint8_t* Pixels; // 8-bit RGBA rows, malloc'ed; the caller frees them
    png_bytep* Rows;
};

// libpng's part. An error jumps back here from inside libpng, so nothing in
// this function may need a destructor: the buffers hang off *out, which the
// caller frees whatever the outcome.
int DecodeRows(Reader* reader, Decoded* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(reader->Error, sizeof reader->Error, "out of memory");
        return DecodedFailed;
    }
    if (setjmp(reader->Jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodedFailed;
    }
    png_set_read_fn(png, reader, OnRead);
    // Nothing may cost more than the picture could: the size at most the
    // loader takes, a few ancillary chunks, each of bounded size.
    png_set_user_limits(png, LoaderMaxPixels, LoaderMaxPixels);
    png_set_chunk_cache_max(png, 64);
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    // Text is never shown: skipped unread, so it costs nothing.
    static const png_byte text[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, text, 3);
    png_read_info(png, info);

    int depth = 0, type = 0;
    png_get_IHDR(png, info, &out->Width, &out->Height, &depth, &type, nullptr, nullptr, nullptr);
    // Rows of the picture format are whole words: black columns widen it.
    const uint64_t stored = ((uint64_t)out->Width + 3) & ~(uint64_t)3;
    if (stored * out->Height > LoaderMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodedTooLarge;
    }
    // Whatever the file holds becomes 8-bit RGBA in the screen's sRGB.
    png_set_gamma(png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER); // no change where there is alpha already
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t rowBytes = (size_t)out->Width * 4;
    out->Pixels = (uint8_t*)std::calloc((size_t)out->Height, rowBytes);
    out->Rows = (png_bytep*)std::malloc(sizeof(png_bytep) * out->Height);
    if (!out->Pixels || !out->Rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < out->Height; y++) out->Rows[y] = out->Pixels + y * rowBytes;
    png_read_image(png, out->Rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodedWhole;
}

} // namespace

bool ReadPngFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0)
            why = std::string(ResFileKind(st.st_mode)) + ", not a regular file";
        else
            why = std::string("cannot be read: ") + std::strerror(error);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(ResFileKind(st.st_mode)) + ", not a regular file";
        ::close(fd);
        return false;
    }
    // The signature first: a large file of some other kind is told at once.
    bytes.assign(SignatureSize, 0);
    ssize_t got = ReadFully(fd, bytes.data(), SignatureSize);
    if (got >= 0 && (got < (ssize_t)SignatureSize || png_sig_cmp(bytes.data(), 0, SignatureSize) != 0)) {
        why = "not a PNG picture";
        ::close(fd);
        return false;
    }
    if (got >= 0 && (uint64_t)st.st_size > MaxPngBytes) {
        why = std::to_string((long long)st.st_size) + " bytes, more than any PNG of a picture the program takes (" +
              std::to_string(MaxPngBytes) + ")";
        ::close(fd);
        return false;
    }
    // The file may grow while it is read: one byte past the bound tells.
    size_t have = SignatureSize;
    while (got > 0 && have <= MaxPngBytes) {
        const size_t want = std::min<size_t>(1 << 20, MaxPngBytes + 1 - have);
        bytes.resize(have + want);
        got = ReadFully(fd, bytes.data() + have, want);
        if (got > 0) have += (size_t)got;
    }
    const int error = errno;
    ::close(fd);
    bytes.resize(have);
    if (got < 0) {
        why = std::string("cannot be read: ") + std::strerror(error);
        return false;
    }
    if (have > MaxPngBytes) {
        why = "more than " + std::to_string(MaxPngBytes) + " bytes, more than any PNG of a picture the program takes";
        return false;
    }
    return true;
}

bool DecodePng(const uint8_t* data, size_t size, RgbaPicture& picture, std::string& why) {
    if (size < SignatureSize || png_sig_cmp(data, 0, SignatureSize) != 0) {
        why = "not a PNG picture";
        return false;
    }
    if (!CheckChunks(data, size, why)) return false;
    Reader reader{data, size, 0, {0}, {}};
    Decoded decoded{0, 0, nullptr, nullptr};
    const int result = DecodeRows(&reader, &decoded);
    if (result == DecodedWhole) {
        picture.Width = (int)decoded.Width;
        picture.Height = (int)decoded.Height;
        picture.Pixels.assign(decoded.Pixels, decoded.Pixels + (size_t)decoded.Width * decoded.Height * 4);
    } else if (result == DecodedTooLarge) {
        why = std::to_string(decoded.Width) + " x " + std::to_string(decoded.Height) + " pixels, more than the " +
              std::to_string(LoaderMaxPixels) + " the program's picture loader accepts";
    } else {
        why = reader.Error;
    }
    std::free(decoded.Pixels);
    std::free(decoded.Rows);
    return result == DecodedWhole;
}

} // namespace assetgen
