// Page text checks: every place of a page text that the screen will show
// differently from what its author most likely meant. The text is read by the
// program's own reader and parser, and the font's glyph set decides what can
// be shown, so the program (to judge a text it loads) and tamrix-lint share
// one set of rules.
#pragma once

#include <cstddef>
#include <cstdint>

enum LintKind {
    LintWarning = 0, // shows differently from what was likely meant
    LintNote,        // shows as written, but is often a slip (a short text, <f1>)
    LintStrictNote,  // harmless; reported only when asked for (LF line ends)
};

struct LintFinding {
    int32_t Line;        // from 1
    int32_t Column;      // byte column from 1
    int32_t Kind;        // LintKind
    const char* Message; // valid only during the call
};

// Called once per finding, in line order and, within a line, column order.
typedef void (*LintVisitor)(void* context, const LintFinding* finding);

// Checks the size bytes of a page text. The grids, when not null, receive the
// page book as the program lays it out (cleared first). visit may be null and
// sees every finding, strict notes included. Returns the number of warnings
// and notes (strict notes not counted), or -1 when the text is over 2 GB or
// memory is short.
int32_t LintPageText(const unsigned char* text, size_t size, unsigned char* charGrid, int32_t* attrGrid,
                     LintVisitor visit, void* context);

// What a file that is plainly not a page text is ("a Tamrix archive", "a BMP
// picture", "a binary file"), judged from its control bytes and its first
// bytes; null for anything that may be text.
const char* LintBinaryKind(const unsigned char* text, size_t size);
