// tamrix-ico OUT.ico: the program's window icon as a Windows icon file, for
// the Windows program's resource script (app/main/tamrix.rc): 16, 32 and 48
// pixels drawn from the same 32 x 32 art by taking the nearest pixel, each a
// 32-bit picture with its transparency in the alpha channel.
#include <cstdio>
#include <vector>

#include "platform/host.h"

namespace {

void Put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

void Put32(std::vector<unsigned char>& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One picture as an icon file keeps it: a BITMAPINFOHEADER of twice the
// height (colour rows, then the mask's), the rows bottom up in B, G, R, A,
// then the one-bit mask, all clear: the alpha channel says what shows.
std::vector<unsigned char> Picture(const uint32_t* art, int size) {
    std::vector<unsigned char> out;
    const int maskRow = (size + 31) / 32 * 4;
    Put32(out, 40);
    Put32(out, (unsigned)size);
    Put32(out, (unsigned)size * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, (unsigned)(size * size * 4 + maskRow * size));
    for (int i = 0; i < 4; i++) Put32(out, 0);
    for (int y = size - 1; y >= 0; y--)
        for (int x = 0; x < size; x++) Put32(out, art[(y * 32 / size) * 32 + x * 32 / size]);
    out.insert(out.end(), (size_t)maskRow * size, 0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamrix-ico OUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48};
    const int count = (int)(sizeof sizes / sizeof sizes[0]);
    std::vector<unsigned char> file, images;
    Put16(file, 0);
    Put16(file, 1); // an icon
    Put16(file, (unsigned)count);
    unsigned offset = 6 + 16 * (unsigned)count;
    for (int size : sizes) {
        std::vector<unsigned char> picture = Picture(TamrixIconPixels(), size);
        file.push_back((unsigned char)size);
        file.push_back((unsigned char)size);
        file.push_back(0); // no palette
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, (unsigned)picture.size());
        Put32(file, offset);
        offset += (unsigned)picture.size();
        images.insert(images.end(), picture.begin(), picture.end());
    }
    file.insert(file.end(), images.begin(), images.end());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "tamrix-ico: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
