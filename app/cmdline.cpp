// Quoting and splitting of the command line.
#include "app/cmdline.h"

#include <cstdlib>
#include <cstring>

namespace {

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// An empty argument is quoted so that it survives as "" instead of vanishing between blanks;
// newline and vertical tab are quoted too.
int NeedsQuotes(const char* argument) {
    if (!*argument) return 1;
    for (const char* p = argument; *p; p++) {
        if (IsBlank(*p) || *p == '"' || *p == '\n' || *p == '\v') return 1;
    }
    return 0;
}

// Writes one argument at out (null: only counts) and returns its length.
size_t QuoteArgument(const char* argument, char* out) {
    size_t n = 0;
    if (!NeedsQuotes(argument)) {
        n = std::strlen(argument);
        if (out) std::memcpy(out, argument, n);
        return n;
    }
    if (out) out[n] = '"';
    n++;
    for (const char* p = argument;; p++) {
        size_t backslashes = 0;
        while (*p == '\\') {
            backslashes++;
            p++;
        }
        // Backslashes count double only where a quote follows them: the
        // closing quote or a literal one.
        size_t copies = (!*p || *p == '"') ? backslashes * 2 : backslashes;
        // A quote inside the argument needs one more backslash to stay literal: a\"b has one
        // backslash before its quote, which becomes three, giving "a\\\"b", and that splits back
        // to a\"b.
        if (*p == '"') copies++;
        for (size_t i = 0; i < copies; i++) {
            if (out) out[n] = '\\';
            n++;
        }
        if (!*p) break;
        if (out) out[n] = *p;
        n++;
    }
    if (out) out[n] = '"';
    // The extra one counts the closing quote, which the final run of doubled backslashes stands in
    // front of.
    return n + 1;
}

} // namespace

char* QuoteCommandLine(int count, const char* const* arguments) {
    // One byte for the terminating null and one per argument for a separating blank, which leaves
    // a byte to spare; the counting pass lets the buffer be allocated to its exact need.
    size_t total = 1;
    for (int i = 0; i < count; i++) total += QuoteArgument(arguments[i], nullptr) + 1;
    char* line = (char*)std::malloc(total);
    if (!line) return nullptr;
    size_t n = 0;
    for (int i = 0; i < count; i++) {
        if (i) line[n++] = ' ';
        n += QuoteArgument(arguments[i], line + n);
    }
    line[n] = 0;
    return line;
}

int NextCommandLineArgument(const char** cursor, char* out) {
    const char* p = *cursor;
    while (IsBlank(*p)) p++;
    if (!*p) {
        *cursor = p;
        return 0;
    }
    size_t n = 0;
    int quoted = 0;
    // Blanks end the argument only outside quotes; a closing quote does not end it, so "a"b reads
    // as ab.
    while (*p && (quoted || !IsBlank(*p))) {
        if (*p == '\\') {
            size_t backslashes = 0;
            while (*p == '\\') {
                backslashes++;
                p++;
            }
            if (*p == '"') {
                for (size_t i = 0; i < backslashes / 2; i++) out[n++] = '\\';
                if (backslashes % 2) {
                    out[n++] = '"';
                    p++;
                }
            } else {
                for (size_t i = 0; i < backslashes; i++) out[n++] = '\\';
            }
            continue;
        }
        if (*p == '"') {
            // Inside quotes a doubled quote gives one literal quote and keeps the part open.
            if (quoted && p[1] == '"') {
                out[n++] = '"';
                p += 2;
                continue;
            }
            quoted = !quoted;
            p++;
            continue;
        }
        out[n++] = *p++;
    }
    // No step writes more bytes than it consumes, which is why out needs no more than the line's
    // length plus one.
    out[n] = 0;
    *cursor = p;
    return 1;
}
