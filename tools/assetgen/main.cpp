// tamrix-assetgen: turns the readable sources under assets/ into the data
// files the program loads, and an author's PNG into a logo it can show.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/assetgen/common.h"

namespace {

const char Usage[] = "usage: tamrix-assetgen logo-from-png IN.png OUT.bmp\n"
                     "       tamrix-assetgen font GLYPHS PALETTE OUT.bmp\n"
                     "       tamrix-assetgen logo DESIGN OUT.bmp\n"
                     "       tamrix-assetgen module SCORE OUT.mod\n"
                     "       tamrix-assetgen --help | --version\n"
                     "logo-from-png makes a logo.bmp the program shows from any PNG: 8 bits, all 256\n"
                     "palette entries, at most 16777216 pixels, the picture placed in the 282 columns\n"
                     "that stay in view through the whole swing (a wider one is cut at the ends of\n"
                     "the swing). A picture of more than 256 colours is reduced, transparent pixels\n"
                     "become black; a note on stderr says so. The other commands build the shipped\n"
                     "data from assets/.\n"
                     "Exit status: 0 written, 1 input or output trouble, 2 a wrong command line.\n";

// A command receives only the words after its own name: argc counts them and argv points at the
// first.
typedef int (*Command)(int, char**);

Command Find(const char* name) {
    if (std::strcmp(name, "logo-from-png") == 0) return assetgen::RunLogoFromPng;
    if (std::strcmp(name, "font") == 0) return assetgen::RunFont;
    if (std::strcmp(name, "logo") == 0) return assetgen::RunLogo;
    if (std::strcmp(name, "module") == 0) return assetgen::RunModule;
    return nullptr;
}

// Reports a command-line mistake on stderr and gives exit status 2. The name is printed straight
// after what, so a what that is followed by a name carries its own trailing space.
int Wrong(const char* what, const char* name = "") {
    std::fprintf(stderr, "tamrix-assetgen: %s%s; try tamrix-assetgen --help\n", what, name);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Every argument is scanned for --help and --version before the command is looked at, so
    // "tamrix-assetgen font --help" still prints the usage. Any other word that starts with '-' is
    // refused, but a lone "-" passes as an ordinary argument.
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("tamrix-assetgen %s\n", TAMRIX_VERSION);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != 0) return Wrong("unknown option ", argv[i]);
    }
    if (argc < 2) return Wrong("no command given");
    const Command command = Find(argv[1]);
    if (!command) return Wrong("unknown command ", argv[1]);
    // A UsageError from a command is a command-line mistake (status 2). Any other std::exception
    // is input or output trouble (status 1).
    try {
        return command(argc - 2, argv + 2);
    } catch (const assetgen::UsageError& e) {
        return Wrong(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamrix-assetgen: %s\n", e.what());
        return 1;
    }
}
