// Reading a module's bytes for the audio library layer, shared by the
// desktop player (libopenmpt) and the browser's.
#pragma once

#include <stddef.h>

#include "platform/system.h"

// A tracker module is small; a file much larger than this is not one, and
// reading it whole would only waste memory.
const long MaxModuleBytes = 64L * 1024 * 1024;

// The bytes of `name` from `offset` on: `length` of them, or the rest of the
// file when `length` is 0. Null when the file is not a regular file, cannot
// be read, or the range lies outside it or exceeds MaxModuleBytes. The
// caller frees the result.
unsigned char* ReadModuleFile(const char* name, DWORD offset, DWORD length, size_t* size);

// The module bytes a load call names: `length` bytes at `file` + `offset` in
// memory (`mem`), or those of the file named `file`. *owned is what the
// caller frees afterwards (null for memory). Null with *error set to the
// audio library's code when there is nothing to load.
const unsigned char* ModuleBytes(int mem, const void* file, DWORD offset, DWORD length, size_t* size,
                                 unsigned char** owned, int* error);
