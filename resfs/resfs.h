// Resource file system: a data file is opened by name, as a loose file from
// the working directory when one exists, else as an entry of the one archive
// file, loaded whole into memory (stored as is or as one LZRW3 block). Both
// kinds of handle are read through the same stream operations, which follow
// the C library's stream functions in argument order and results. The
// archive's layout is in resfs/archive.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "resfs/archive.h"

// The handle ResOpen and ResOpenMemory return. Its fields are the resource
// layer's own (resfs/stream.h); everyone else reads it through the functions
// below.
struct ResStream;

// Names the archive and reads its directory. A name of more than 127
// characters is refused: the archive then counts as absent.
void SetArchiveName(const char* name);

// A loose file of that name opened with mode, else the archive entry (mode
// "rb" only, in any case) loaded into memory. Null when neither exists, the
// name is longer than 55 characters, the entry is damaged or of an unknown
// storage type, or memory runs out; ResProblem then says which. A name that
// exists on disk but is not a regular file (a folder, a FIFO, a device) is
// refused without waiting on it, and one that cannot be opened (no
// permission, say) fails with the system's reason: in neither case is the
// archive's entry of that name read instead.
ResStream* ResOpen(const char* name, const char* mode);
// ResOpen for a resource of at most `limit` bytes: an archive entry that
// declares more is refused before any of it is read, with ResProblem saying
// so. A loose file is opened as by ResOpen; its reader bounds what it reads.
ResStream* ResOpenAtMost(const char* name, const char* mode, int32_t limit);

// A memory stream over size bytes of the caller's, which must stay valid
// until ResClose; nothing is copied. It reads like an archive entry. Null
// when size is over 2 GB or memory runs out.
ResStream* ResOpenMemory(const unsigned char* data, size_t size);

// The content of a stream held in memory (an archive entry) and its length;
// null for a loose file, which is read through the stream functions.
const unsigned char* ResMemoryData(ResStream* stream, int32_t* size);

// 1 when the named archive's file does not exist at all (a folder without
// data, most likely), 0 when it exists, usable or not.
int ResArchiveMissing();

// Disk: fclose's result. Memory: 1.
int ResClose(ResStream* stream);

// The next byte (0..255). At the end of the data a memory stream yields 0,
// a disk stream EOF (-1).
int ResGetc(ResStream* stream);

// Like fread: the number of whole items read. A memory stream copies and
// consumes a partial item at the end without counting it.
size_t ResRead(void* destination, size_t itemSize, size_t itemCount, ResStream* stream);

// Like fseek with origins 0, 1, 2. A memory stream clamps: origins 0 and 1
// to 0..Size-1, origin 2 to 0..Size; yields 1, or 0 for another origin.
int ResSeek(ResStream* stream, int32_t offset, int origin);

// Disk: feof (set only once a read has failed). Memory: 1 as soon as the
// last byte has been read.
int ResEof(ResStream* stream);

// A disk line ends after this many bytes even without a line end: a file that
// never ends a line would otherwise be read to its end in one call.
constexpr size_t ResLineLimit = 65536;

// Reads one line into buffer: its characters, then the character that ended
// it (CR or LF; 0xFF when the data or a disk read ended it). No NUL is
// written. The LF of a CR LF pair is consumed with the line. Writes at most
// capacity bytes: characters that do not fit before the stop character are
// read and dropped, so one call consumes one whole line (of a disk stream, at
// most ResLineLimit bytes of it). Yields 1 when the stream is not at its end
// afterwards, else 0.
int ResReadLine(char* buffer, size_t capacity, ResStream* stream);

// ---- What went wrong, for the program to tell its user ----------------------

constexpr int ResProblemSize = 320;

// The last problem met while opening or reading data, as one line that names
// the file ("tamrix.dat: not an archive: ...", "logo.bmp: a FIFO, not a
// regular file"), or "" when there was none. The archive opening, ResOpen and
// the loaders above set it; nothing in the resource layer prints it.
extern char ResProblem[ResProblemSize];
// What a file of this st_mode is when it is not a regular file ("a folder",
// "a FIFO", "a character device", ...), for refusal lines: the program and
// the tools name such files alike.
const char* ResFileKind(unsigned int mode);
void ResSetProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ResClearProblem();
