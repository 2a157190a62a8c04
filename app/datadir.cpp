// The installed data and new show folders.
#include "app/datadir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Size of every path buffer here; a path that would not fit is refused through snprintf's return
// value, never cut short.
const int PathSize = 4096;

// The buffer InstalledDataFolder returns, so each call overwrites what the last one returned.
char Installed[PathSize];
// ", nor in FOLDER" for the "no data" line, once the installed folder was
// looked in without success.
char SearchNote[PathSize + 16];

// What a new show is made of: the loose files an organiser edits.
const char* const ShowFiles[] = {"tamrix.txt", "logo.bmp", "c64font.bmp", "trainer.mod"};

int Exists(const char* folder, const char* name) {
    char path[PathSize];
    // A joined path that would be cut short counts as missing; anything stat can see counts as
    // present, a folder included.
    if (std::snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return 0;
    struct stat st;
    return stat(path, &st) == 0;
}

int IsFolder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the running program, or "" when /proc cannot tell.
void ProgramFolder(char* folder, size_t size) {
    folder[0] = 0;
    // readlink writes no terminator, so one byte is kept free for it; the last slash is then cut
    // off, turning /usr/bin/tamrix into /usr/bin.
    ssize_t n = readlink("/proc/self/exe", folder, size - 1);
    if (n <= 0) {
        folder[0] = 0;
        return;
    }
    folder[n] = 0;
    char* slash = std::strrchr(folder, '/');
    if (slash) *slash = 0;
}

// mkdir -p: every missing folder on the way.
int MakeFolders(const char* path) {
    char partial[PathSize];
    if (std::snprintf(partial, sizeof partial, "%s", path) >= (int)sizeof partial) return 0;
    // Starting one past the first character keeps a leading slash from being cut into an empty
    // name; each prefix up to a slash is made in turn, and one that already exists is passed over.
    for (char* p = partial + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        if (mkdir(partial, 0777) != 0 && errno != EEXIST) return 0;
        *p = '/';
    }
    // An existing name only counts when it is a folder, so a file in the way fails.
    return mkdir(partial, 0777) == 0 || (errno == EEXIST && IsFolder(partial));
}

// Copies one file into a new file that must not exist yet. 1 on success,
// else 0 with the reason in `why`.
int CopyNew(const char* from, const char* to, char* why, size_t whySize) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::snprintf(why, whySize, "cannot read %s: %s", from, std::strerror(errno));
        return 0;
    }
    // O_EXCL makes the open fail when the target exists, so a file that appeared after NewShow's
    // checks is still never written over.
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        std::snprintf(why, whySize, "cannot write %s: %s", to, std::strerror(errno));
        close(in);
        return 0;
    }
    char buffer[65536];
    int ok = 1;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            std::snprintf(why, whySize, "cannot read %s: %s", from, std::strerror(errno));
            ok = 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = write(out, buffer + done, (size_t)(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write that puts nothing is taken as a failure, which keeps the inner loop from
            // spinning.
            if (put <= 0) {
                std::snprintf(why, whySize, "cannot write %s: %s", to, std::strerror(errno));
                ok = 0;
            } else {
                done += put;
            }
        }
        if (!ok) break;
    }
    close(in);
    // close can report a write error that was held back, so a failing close still fails the copy.
    if (close(out) != 0 && ok) {
        std::snprintf(why, whySize, "cannot write %s: %s", to, std::strerror(errno));
        ok = 0;
    }
    if (!ok) unlink(to);
    return ok;
}

// A folder as the user would type it again: quoted when the shell would
// split or expand it.
void ShellWord(const char* text, char* out, size_t size) {
    // An empty text is never plain, so it comes out as ''.
    int plain = *text != 0;
    for (const char* p = text; *p; p++) {
        if (!std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+,:@%=", *p)) plain = 0;
    }
    if (plain) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    size_t n = 0;
    if (n + 1 < size) out[n++] = '\'';
    // Five bytes of room leave space for the four-byte '\'' escape plus the closing quote, so the
    // name "it's" becomes 'it'\''s'; a longer text is cut short.
    for (const char* p = text; *p && n + 5 < size; p++) {
        if (*p == '\'') {
            std::memcpy(out + n, "'\\''", 4);
            n += 4;
        } else {
            out[n++] = *p;
        }
    }
    if (n + 1 < size) out[n++] = '\'';
    out[n] = 0;
}

int NewShow(const char* folder) {
    char program[PathSize];
    ProgramFolder(program, sizeof program);
    // The shipped files come from the program's folder when it holds data, else the installed
    // folder; "." stands in when the program's folder cannot be read.
    const char* source = DataFolderOr(program[0] ? program : ".");
    for (const char* name : ShowFiles) {
        if (!Exists(source, name)) {
            std::fprintf(stderr, "tamrix: --new-show: the shipped %s is not in %s; nothing was made\n", name, source);
            return 1;
        }
    }
    struct stat st;
    // A folder that does not exist yet passes; MakeFolders makes it below.
    if (stat(folder, &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tamrix: --new-show %s: not a folder; nothing was made\n", folder);
        return 1;
    }
    // A folder the program would already run a show from is somebody's
    // show: never written over.
    for (const char* name : ShowFiles) {
        if (Exists(folder, name)) {
            std::fprintf(stderr, "tamrix: --new-show %s: the folder already holds a show (%s); nothing was changed\n",
                         folder, name);
            return 1;
        }
    }
    if (Exists(folder, "tamrix.dat")) {
        std::fprintf(stderr,
                     "tamrix: --new-show %s: the folder already holds a show (tamrix.dat); nothing was changed\n",
                     folder);
        return 1;
    }
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "tamrix: --new-show %s: cannot make the folder: %s\n", folder, std::strerror(errno));
        return 1;
    }
    size_t copied = 0;
    char why[2 * PathSize + 64];
    // copied ends at the index of the file that failed, so the clean-up below removes only the
    // files this call made; CopyNew has already removed a partly written one.
    for (; copied < sizeof ShowFiles / sizeof ShowFiles[0]; copied++) {
        char from[PathSize], to[PathSize];
        // This cannot be cut short: the same path passed Exists above, which refuses a path that
        // does not fit.
        std::snprintf(from, sizeof from, "%s/%s", source, ShowFiles[copied]);
        if (std::snprintf(to, sizeof to, "%s/%s", folder, ShowFiles[copied]) >= (int)sizeof to) {
            std::snprintf(why, sizeof why, "the folder's name is too long");
            break;
        }
        if (!CopyNew(from, to, why, sizeof why)) break;
    }
    if (copied < sizeof ShowFiles / sizeof ShowFiles[0]) {
        // Half a show would be refused by the next try: take it back.
        for (size_t i = 0; i < copied; i++) {
            char to[PathSize];
            std::snprintf(to, sizeof to, "%s/%s", folder, ShowFiles[i]);
            unlink(to);
        }
        std::fprintf(stderr, "tamrix: --new-show %s: %s; nothing was made\n", folder, why);
        return 1;
    }
    char word[2 * PathSize];
    ShellWord(folder, word, sizeof word);
    std::printf("tamrix: a new show in %s: tamrix.txt, logo.bmp, c64font.bmp and trainer.mod to edit\n"
                "Start it with:\n"
                "  cd %s && tamrix\n",
                folder, word);
    return 0;
}

} // namespace

int FolderHoldsData(const char* folder) { return Exists(folder, "c64font.bmp") || Exists(folder, "tamrix.dat"); }

const char* InstalledDataFolder(void) {
    char program[PathSize];
    ProgramFolder(program, sizeof program);
    if (!program[0]) return nullptr;
    // PREFIX/bin/tamrix reads PREFIX/share/tamrix.
    char* slash = std::strrchr(program, '/');
    if (!slash) return nullptr;
    *slash = 0;
    if (std::snprintf(Installed, sizeof Installed, "%s/share/tamrix", program) >= (int)sizeof Installed) return nullptr;
    return Installed;
}

const char* DataFolderOr(const char* preferred) {
    if (FolderHoldsData(preferred)) return preferred;
    const char* installed = InstalledDataFolder();
    return installed && FolderHoldsData(installed) ? installed : preferred;
}

void LookForData(const char* dataOption) {
    SearchNote[0] = 0;
    // The note is cleared first so that a second run does not keep an old one; nothing is looked
    // for when --data was given or the working folder holds data.
    if (dataOption || FolderHoldsData(".")) return;
    const char* installed = InstalledDataFolder();
    if (!installed) return;
    // On success the program runs from the installed folder, so later relative names such as
    // tamrix.txt are found there.
    if (FolderHoldsData(installed) && chdir(installed) == 0) return;
    std::snprintf(SearchNote, sizeof SearchNote, ", nor in %s", installed);
}

const char* DataSearchNote(void) { return SearchNote; }

int NewShowMain(int argc, char** argv) {
    int at = 0;
    // Only the first --new-show counts; both the separate form and the =DIR form are recognised.
    for (int i = 1; i < argc && !at; i++) {
        if (!std::strcmp(argv[i], "--new-show") || !std::strncmp(argv[i], "--new-show=", 11)) at = i;
    }
    if (!at) return -1;
    // "--new-show" is ten characters, so index 10 holds '=' in the joined form and the terminator
    // in the separate one.
    const char* folder = argv[at][10] == '=' ? argv[at] + 11 : at + 1 < argc ? argv[at + 1] : nullptr;
    int used = argv[at][10] == '=' ? 1 : 2;
    if (!folder || !*folder) {
        std::fprintf(stderr, "tamrix: --new-show needs a folder; try --help\n");
        return 2;
    }
    // used is how many words the option took, so "tamrix --new-show show" has argc 3 and passes,
    // while any further argument is refused.
    if (argc - 1 != used) {
        std::fprintf(stderr, "tamrix: --new-show DIR takes no other option; try --help\n");
        return 2;
    }
    return NewShow(folder);
}
