// The program's command line as the platform hands it to WinMain: one string,
// arguments separated by blanks and quoted the way the platform's C runtime
// splits them. The Linux entry point builds that string from argv with
// QuoteCommandLine, and the option parser takes it apart with
// NextCommandLineArgument, so both directions follow the same rules.
#pragma once

#include <cstddef>

// The arguments joined into one line, each quoted only where it must be
// (blanks, quotes, or empty). Allocated with malloc; null when memory ran
// out.
char* QuoteCommandLine(int count, const char* const* arguments);

// Reads the argument that starts at or after *cursor into out (a buffer of
// at least strlen(line) + 1 bytes, which every argument fits) and moves
// *cursor past it. 0 when no argument is left.
//
// The runtime's rules: blanks (space, tab) separate arguments outside
// quotes; a quote starts or ends a quoted part; inside a quoted part two
// quotes give one literal quote; 2n backslashes before a quote give n
// backslashes and the quote acts as a quote, 2n+1 give n backslashes and a
// literal quote; backslashes before anything else are literal.
int NextCommandLineArgument(const char** cursor, char* out);
