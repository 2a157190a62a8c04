// tamrix-pack: makes and inspects the resource archives the program reads.
//
//   tamrix-pack create [-j N] OUT.dat FILE...
//   tamrix-pack list ARCHIVE
//   tamrix-pack extract ARCHIVE [-C DIR] [NAME...]
//   tamrix-pack test ARCHIVE
//
// This file is the command line; the parts are named in tools/pack/pack.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/pack.h"

namespace {

using namespace pack;

#ifndef TAMRIX_VERSION
// Builds that do not define TAMRIX_VERSION still compile, and --version then prints "tamrix-pack
// unknown".
#define TAMRIX_VERSION "unknown"
#endif
// Adjacent string literals are joined at compile time, so --version writes this one fixed line
// with fputs.
const char Version[] = "tamrix-pack " TAMRIX_VERSION "\n";

const char Usage[] = "usage: tamrix-pack create [-j N] OUT.dat FILE...\n"
                     "       tamrix-pack list ARCHIVE\n"
                     "       tamrix-pack extract ARCHIVE [-C DIR] [NAME...]\n"
                     "       tamrix-pack test ARCHIVE\n"
                     "       tamrix-pack --help | --version\n"
                     "\n"
                     "create   packs each FILE as an entry named by its base name, LZRW3-compressed\n"
                     "         when that makes it smaller; replaces OUT.dat only when all went well.\n"
                     "         Compresses on N threads (default: one per core); the archive is the\n"
                     "         same whatever N is\n"
                     "list     one line per entry: name, storage, packed and unpacked size, ratio;\n"
                     "         control characters and bytes that are not UTF-8 in a name are shown\n"
                     "         as \\xHH\n"
                     "extract  writes the entries (or the NAMEs given) as files into DIR (default .),\n"
                     "         making DIR and its parents when missing; refuses names that are not\n"
                     "         plain file names\n"
                     "test     decodes every entry and checks its size; fails if any is damaged\n"
                     "\n"
                     "Exit status: 0 done, 1 an error (one line on stderr each), 2 a wrong command line.\n";

// Every command-line mistake ends here with one line on stderr pointing at --help and exit status
// 2, kept apart from the status 1 that Fail gives for file errors.
int UsageError(const std::string& what) {
    std::fprintf(stderr, "tamrix-pack: %s; try 'tamrix-pack --help'\n", what.c_str());
    return 2;
}

// Only one to four decimal digits get through to std::stoul, so it can neither throw nor overflow.
// The range check then rejects "0" and anything above 1024. For example, "2048" parses but fails,
// and "+8" or "8x" never reach stoul.
bool ParseThreads(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= 1024;
}

} // namespace

int pack::Fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "tamrix-pack: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    // --help and --version take effect wherever they appear. So "tamrix-pack create out.dat
    // --help" prints the usage instead of packing a file named --help.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(Version, stdout);
            return 0;
        }
    }
    // This is installed before any command runs, so an interrupt during create or extract can
    // remove the temporary file being written.
    InstallSignalCleanup();
    const std::string& command = args[0];
    if (command == "create") {
        unsigned threads = AvailableCores();
        size_t at = 1;
        // Any number of leading -j options are taken, as "-j 4" or "-j4", and the last one wins. A
        // trailing "-j" with no value yields an empty string, which ParseThreads rejects. A -j
        // after OUT.dat is read as a file name.
        while (at < args.size() && (args[at] == "-j" || args[at].compare(0, 2, "-j") == 0)) {
            std::string value = args[at] == "-j" ? (at + 1 < args.size() ? args[at + 1] : "") : args[at].substr(2);
            if (!ParseThreads(value, threads)) return UsageError("-j needs a number of threads from 1 to 1024");
            at += args[at] == "-j" ? 2 : 1;
        }
        // Worked example: in "create -j 2 out.dat", at is 3 and there are 4 arguments, fewer than
        // 5, so it fails for want of a FILE.
        if (args.size() < at + 2) return UsageError("create needs OUT.dat and at least one FILE");
        return Create(args[at], std::vector<std::string>(args.begin() + long(at) + 1, args.end()), threads);
    }
    if (command == "list" || command == "test") {
        if (args.size() != 2) return UsageError(command + " needs exactly one ARCHIVE");
        return command == "list" ? List(args[1]) : Test(args[1]);
    }
    // -C may appear anywhere after ARCHIVE, and the last one wins. Every other argument is an
    // entry name, even one starting with a dash. No names means every entry.
    if (command == "extract") {
        if (args.size() < 2) return UsageError("extract needs an ARCHIVE");
        std::string dir = ".";
        std::vector<std::string> names;
        for (size_t i = 2; i < args.size(); i++) {
            if (args[i] == "-C") {
                if (i + 1 >= args.size()) return UsageError("-C needs a folder");
                dir = args[++i];
            } else {
                names.push_back(args[i]);
            }
        }
        return Extract(args[1], dir, names);
    }
    // The command goes through Shown, so control bytes in a mistyped command cannot act on the
    // terminal.
    return UsageError("unknown command \"" + Shown(command) + "\"");
}
