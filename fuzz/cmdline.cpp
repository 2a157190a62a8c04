// The command line as any bytes: the option parser never reads or writes out
// of bounds, a line it accepts gives sane values, and every argument that
// QuoteCommandLine joins comes back unchanged from the splitter.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line((const char*)data, size);
    line = line.c_str(); // the platform hands a C string: up to the first zero
    PartyOptions options;
    char error[600];
    if (ParsePartyOptions(line.c_str(), &options, error, sizeof error)) {
        if (options.AutoMs && (options.AutoMs < 1000 || options.AutoMs > 3600000)) abort();
        if (options.StartPage < 0 || options.StartPage > 7) abort();
        if (options.DataDir && !*options.DataDir) abort();
    } else if (!error[0]) {
        abort(); // a refusal always says why
    }
    char shown[2400];
    ShownOnTerminal(error, shown, sizeof shown);
    for (const char* p = shown; *p; p++)
        if ((unsigned char)*p < 0x20) abort();

    // The bytes split at each zero as separate arguments, joined and split
    // again.
    std::vector<std::string> arguments;
    for (size_t start = 0; start <= size;) {
        const void* zero = memchr(data + start, 0, size - start);
        size_t end = zero ? (size_t)((const uint8_t*)zero - data) : size;
        arguments.emplace_back((const char*)data + start, end - start);
        start = end + 1;
    }
    std::vector<const char*> pointers;
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    char* joined = QuoteCommandLine((int)pointers.size(), pointers.data());
    if (!joined) return 0;
    std::vector<char> out(strlen(joined) + 1);
    const char* cursor = joined;
    size_t n = 0;
    while (NextCommandLineArgument(&cursor, out.data())) {
        if (n >= arguments.size() || arguments[n] != out.data()) abort();
        n++;
    }
    if (n != arguments.size()) abort();
    free(joined);
    return 0;
}
