// tamrix-record: runs the program itself (the same WinMain) on the headless
// host with a virtual clock, presses scripted keys at their times, and writes
// what the screen showed as an animated GIF, PNG stills and the music as WAV.
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/datadir.h"
#include "app/options.h"
#include "app/scene.h"
#include "drive/drive.h"
#include "platform/headless.h"
#include "tools/record/imageout.h"

namespace {

const char Usage[] = "usage: tamrix-record [--seconds S] [--keys \"2.0:Right,6.5:Left,...\"]\n"
                     "                     [--depth 15|16|24|32] [--fps N] [--gif OUT.gif]\n"
                     "                     [--png-every N --png-dir DIR] [--wav OUT.wav] [--data DIR]\n"
                     "                     [--gif-scale 1|2|4] [PROGRAM OPTION]...\n"
                     "Runs tamrix on a virtual clock for S seconds (default 10) at N frames per\n"
                     "second (default 50) and writes what it showed and played. Keys: Left, Right,\n"
                     "Up, Down, Esc, Space, Enter, A..Z, 0..9. The data (tamrix.dat or the loose\n"
                     "files, and trainer.mod) come from DIR, by default the folder of this program\n"
                     "or, without data there, the installed data (PREFIX/share/tamrix).\n"
                     "--gif-scale 2 keeps every second pixel of every second row in the GIF: the\n"
                     "program's art is drawn in 2 x 2 blocks, so little is lost and the file is\n"
                     "about a quarter of the size.\n"
                     "The program's own options --auto SECONDS, --page N, --fullscreen, --kiosk,\n"
                     "--mute and --sharp reach it as its command line (tamrix --help tells what\n"
                     "they do).\n"
                     "A kiosk run ends by closing its window instead of Esc.\n";

struct KeyAt {
    uint32_t Ms;
    int Vk;
    std::string Name;
    bool Sent;
};

struct Options {
    double Seconds = 10;
    int Depth = 32;
    int Fps = 50;
    std::string Gif, PngDir, Wav, Data;
    int PngEvery = 0;
    int GifScale = 1;
    std::vector<KeyAt> Keys;
    std::vector<std::string> ProgramArgs; // the program's own options
    bool Kiosk = false;
};

// The program's options that a recording passes on: whether a value
// follows, or -1 for one it does not pass on.
int PassedOption(const std::string& name) {
    const ProgramOption* option = FindProgramOption(name.c_str(), name.size());
    return option && option->Recorded ? option->TakesValue : -1;
}

int KeyCode(const std::string& name) {
    struct Named {
        const char* Name;
        int Vk;
    } named[] = {{"Left", VK_LEFT},   {"Right", VK_RIGHT},  {"Up", VK_UP},
                 {"Down", VK_DOWN},   {"Esc", VK_ESCAPE},   {"Escape", VK_ESCAPE},
                 {"Space", VK_SPACE}, {"Enter", VK_RETURN}, {"Return", VK_RETURN}};
    for (const Named& n : named) {
        if (strcasecmp(n.Name, name.c_str()) == 0) return n.Vk;
    }
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    }
    return 0;
}

// A plain decimal number from low to high, read as the program reads its
// seconds (no signs, exponents or hexadecimal), to the millisecond.
bool ParseNumber(const char* text, double low, double high, double* out) {
    int32_t ms = 0;
    if (!ParseSeconds(text, low, high, &ms)) return false;
    *out = ms / 1000.0;
    return true;
}

bool ParseInt(const char* text, int low, int high, int* out) {
    double v;
    if (!ParseNumber(text, low, high, &v) || v != std::floor(v)) return false;
    *out = (int)v;
    return true;
}

// "2.0:Right,6.5:Left" -> keys; an error message or "".
std::string ParseKeys(const std::string& script, std::vector<KeyAt>* keys) {
    size_t start = 0;
    while (start <= script.size()) {
        size_t comma = script.find(',', start);
        std::string item = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            size_t colon = item.find(':');
            double at;
            if (colon == std::string::npos || !ParseNumber(item.substr(0, colon).c_str(), 0, 86400, &at)) {
                return "bad key \"" + item + "\": write TIME:KEY, like 2.0:Right";
            }
            std::string name = item.substr(colon + 1);
            int vk = KeyCode(name);
            if (!vk) return "unknown key \"" + name + "\"";
            keys->push_back({(uint32_t)std::llround(at * 1000), vk, name, false});
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return "";
}

// The path from the folder tamrix-record was started in, which it leaves for
// the data folder; "" when that folder cannot be told (its path is longer
// than the system allows, or it is gone).
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    return std::string(cwd) + "/" + path;
}

std::string ProgramFolder() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = 0;
    std::string s(exe);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The recording in progress, driven from the program's frame loop.
struct Recording {
    Options Opt;
    GifOutput Gif;
    bool HaveGif = false;
    uint32_t StartMs = 1000;
    long Frame = 0;     // frames of the loop so far
    uint32_t EndMs = 0; // virtual time of the end, relative to the start
    bool Ending = false;
    int FramesAfterEnd = 0;
    int LastPresented = -1;
    std::vector<uint32_t> Screen; // what the window shows
    std::vector<uint32_t> Scaled; // the same, reduced for the GIF
    bool ScreenValid = false;
    std::vector<std::string> Written; // stills written, removed on error
    std::string Error;
    double NextProgress = 5;
};
Recording Rec;

uint32_t FrameTimeMs(long frame) { return (uint32_t)std::llround((double)frame * 1000.0 / Rec.Opt.Fps); }

int FrameDelay(long frame) {
    long a = std::lround((double)frame * 100.0 / Rec.Opt.Fps);
    long b = std::lround((double)(frame + 1) * 100.0 / Rec.Opt.Fps);
    return (int)(b - a);
}

// The first error ends the run after this frame.
void Fail(const std::string& error) {
    if (Rec.Error.empty()) Rec.Error = error;
}

void RecordStep() {
    if (!Rec.Error.empty()) return;
    uint32_t now = HeadlessNow() - Rec.StartMs;
    if (!Rec.Ending) {
        // The latest frame the host showed; a loop pass that presented nothing
        // (say, a minimised window) leaves the picture as it was.
        int count = HeadlessFrameCount();
        if (count - 1 != Rec.LastPresented && count > 0) {
            HeadlessFrame shown;
            if (HeadlessGetFrame(count - 1, &shown) && shown.Width == FrameWidth && shown.Height == FrameHeight) {
                std::memcpy(Rec.Screen.data(), shown.Pixels, (size_t)FramePixels * 4);
                Rec.ScreenValid = true;
            }
            Rec.LastPresented = count - 1;
        }
        if (Rec.ScreenValid) {
            if (Rec.HaveGif) {
                const uint32_t* picture = Rec.Screen.data();
                int scale = Rec.Opt.GifScale;
                if (scale > 1) {
                    int w = FrameWidth / scale, h = FrameHeight / scale;
                    for (int y = 0; y < h; y++) {
                        for (int x = 0; x < w; x++) {
                            Rec.Scaled[(size_t)y * w + x] = Rec.Screen[(size_t)y * scale * FrameWidth + x * scale];
                        }
                    }
                    picture = Rec.Scaled.data();
                }
                std::string err = GifAddFrame(Rec.Gif, picture, FrameDelay(Rec.Frame));
                if (!err.empty()) return Fail(err);
            }
            if (Rec.Opt.PngEvery > 0 && Rec.Frame % Rec.Opt.PngEvery == 0) {
                char name[64];
                std::snprintf(name, sizeof name, "/frame-%06ld.png", Rec.Frame);
                std::string path = Rec.Opt.PngDir + name;
                std::string err = WritePng(path, Rec.Screen.data(), FrameWidth, FrameHeight);
                if (!err.empty()) return Fail(err);
                Rec.Written.push_back(path);
            }
        }
    }
    if (Rec.Ending) {
        // The clock stands still after the end, so the music stops exactly
        // there; only the pump still has to take the Esc.
        if (++Rec.FramesAfterEnd > 1000) Fail("the program did not end on Esc");
        return;
    }
    Rec.Frame++;
    uint32_t next = FrameTimeMs(Rec.Frame);
    if (next > now) HeadlessAdvance(next - now);
    now = next;
    if (Rec.Opt.Seconds > 10 && now / 1000.0 >= Rec.NextProgress && !Rec.Ending) {
        std::fprintf(stderr, "tamrix-record: %.0f of %.0f s\n", Rec.NextProgress, Rec.Opt.Seconds);
        Rec.NextProgress += 5;
    }
    for (KeyAt& k : Rec.Opt.Keys) {
        if (!k.Sent && k.Ms <= now && now < Rec.EndMs) {
            HeadlessKeyPress(k.Vk);
            k.Sent = true;
        }
    }
    if (now >= Rec.EndMs && !Rec.Ending) {
        // The end comes like a user's: Esc, handled after any key still
        // queued; a kiosk ignores Esc, so its window is closed instead.
        if (Rec.Opt.Kiosk)
            HeadlessClose();
        else
            HeadlessKeyPress(VK_ESCAPE);
        Rec.Ending = true;
    }
}

void RecordFrame(Show* show) {
    RecordStep();
    if (!Rec.Error.empty()) show->QuitRequested = 1;
}

void RemoveOutputs(const std::string& wavTemp) {
    if (Rec.HaveGif) GifAbort(Rec.Gif);
    for (const std::string& p : Rec.Written) std::remove(p.c_str());
    if (!wavTemp.empty()) std::remove(wavTemp.c_str());
}

// A wrong command line: one line, and where to read how it goes.
// Messages name what the user typed: shown so that it cannot act on the
// terminal.
std::string Shown(const std::string& text) {
    std::vector<char> out(text.size() * 4 + 1);
    ShownOnTerminal(text.c_str(), out.data(), out.size());
    return out.data();
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "tamrix-record: %s; try tamrix-record --help\n", Shown(what).c_str());
    return 2;
}

bool IsOption(const std::string& a) {
    for (const char* o : {"--seconds", "--keys", "--depth", "--fps", "--gif", "--png-every", "--png-dir", "--wav",
                          "--gif-scale", "--data"})
        if (a == o) return true;
    return false;
}

// What an option's value must be, for the line that refuses a bad one.
std::string Range(const std::string& option) {
    if (option == "--seconds") return "not a number of seconds from 0.02 to 86400";
    if (option == "--fps") return "not a whole number of frames a second from 1 to 100";
    if (option == "--depth") return "not 15, 16, 24 or 32";
    if (option == "--png-every") return "not a whole number from 1 to 1000000";
    if (option == "--gif-scale") return "not 1, 2 or 4";
    return "not a usable value";
}

int Error(const std::string& message) {
    std::fprintf(stderr, "tamrix-record: %s\n", Shown(message).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options& opt = Rec.Opt;
    std::string keys;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("tamrix-record %s\n", TAMRIX_VERSION);
            return 0;
        }
        int passed = PassedOption(a.substr(0, a.find('=')));
        if (passed >= 0) {
            opt.ProgramArgs.push_back(a);
            if (passed && a.find('=') == std::string::npos) {
                // The program's values here are numbers: an option in their
                // place means the value was left out.
                if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return UsageError(a + " needs a value");
                opt.ProgramArgs.push_back(argv[++i]);
            }
            if (a == "--kiosk") opt.Kiosk = true;
            continue;
        }
        if (i + 1 >= argc) {
            if (a.size() < 2 || a[0] != '-' || !IsOption(a))
                return UsageError(a[0] == '-' ? "unknown option " + a : "unexpected argument \"" + a + "\"");
            return UsageError(a + " needs a value");
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--seconds") {
            ok = ParseNumber(v, 0.02, 86400, &opt.Seconds);
        } else if (a == "--keys") {
            keys = v;
        } else if (a == "--depth") {
            ok = ParseInt(v, 15, 32, &opt.Depth) &&
                 (opt.Depth == 15 || opt.Depth == 16 || opt.Depth == 24 || opt.Depth == 32);
        } else if (a == "--fps") {
            ok = ParseInt(v, 1, 100, &opt.Fps);
        } else if (a == "--gif") {
            opt.Gif = v;
        } else if (a == "--png-every") {
            ok = ParseInt(v, 1, 1000000, &opt.PngEvery);
        } else if (a == "--png-dir") {
            opt.PngDir = v;
        } else if (a == "--wav") {
            opt.Wav = v;
        } else if (a == "--gif-scale") {
            ok = ParseInt(v, 1, 4, &opt.GifScale) && opt.GifScale != 3;
        } else if (a == "--data") {
            opt.Data = v;
        } else {
            return UsageError(a[0] == '-' ? "unknown option " + a : "unexpected argument \"" + a + "\"");
        }
        ok = ok && *v;
        if (!ok) {
            return UsageError(a + " " + v + ": " + Range(a));
        }
    }
    std::vector<const char*> passed;
    for (const std::string& a : opt.ProgramArgs) passed.push_back(a.c_str());
    char* commandLine = QuoteCommandLine((int)passed.size(), passed.data());
    if (!commandLine) return Error("out of memory");
    std::string programLine = commandLine;
    std::free(commandLine);
    {
        PartyOptions check;
        char why[256];
        if (!ParsePartyOptions(programLine.c_str(), &check, why, sizeof why)) {
            return UsageError(why);
        }
    }
    std::string err = ParseKeys(keys, &opt.Keys);
    if (!err.empty()) return UsageError(err);
    for (const KeyAt& k : opt.Keys) {
        // The run ends with Esc at the end: a later key would be lost unsaid.
        if (k.Ms >= (uint32_t)std::llround(opt.Seconds * 1000)) {
            char why[160];
            std::snprintf(why, sizeof why, "key %s at %.3g s is not before the end of the recording (%.3g s)",
                          k.Name.c_str(), k.Ms / 1000.0, opt.Seconds);
            return UsageError(why);
        }
    }
    if (opt.PngEvery > 0 && opt.PngDir.empty()) {
        return UsageError("--png-every needs --png-dir");
    }
    if (!opt.PngDir.empty() && opt.PngEvery == 0) opt.PngEvery = opt.Fps; // one still a second
    if (opt.Gif.empty() && opt.PngDir.empty() && opt.Wav.empty()) {
        return UsageError("nothing to write: give --gif, --png-dir or --wav");
    }
    for (std::string* out : {&opt.Gif, &opt.PngDir, &opt.Wav}) {
        std::string whole = Absolute(*out);
        if (whole.empty() && !out->empty()) {
            return Error("cannot tell the folder " + *out + " is in (" + std::strerror(errno) +
                         "); give it as an absolute path");
        }
        *out = whole;
    }
    std::string data = opt.Data.empty() ? DataFolderOr(ProgramFolder().c_str()) : opt.Data;
    if (!IsDirectory(data)) return Error("no data folder " + data);
    if (!Exists(data + "/tamrix.dat") && !Exists(data + "/c64font.bmp")) {
        return Error("no tamrix.dat (nor the loose files) in " + data);
    }
    if (!opt.PngDir.empty()) {
        struct stat st;
        std::string why;
        if (stat(opt.PngDir.c_str(), &st) != 0)
            why = std::strerror(errno);
        else if (!S_ISDIR(st.st_mode))
            why = "not a folder";
        else if (access(opt.PngDir.c_str(), W_OK) != 0)
            why = std::strerror(errno);
        if (!why.empty()) return Error("cannot write stills into " + opt.PngDir + ": " + why);
    }
    std::string wavTemp;
    if (!opt.Wav.empty()) {
        wavTemp = opt.Wav + ".part";
        FILE* probe = std::fopen(wavTemp.c_str(), "wb");
        if (!probe) return Error("cannot write " + opt.Wav + ": " + std::strerror(errno));
        std::fclose(probe);
    }
    if (!opt.Gif.empty()) {
        err = GifOpen(Rec.Gif, opt.Gif, FrameWidth / opt.GifScale, FrameHeight / opt.GifScale);
        if (!err.empty()) {
            RemoveOutputs(wavTemp);
            return Error(err);
        }
        Rec.HaveGif = true;
    }
    // A missing module is the program's to tell (one "tamrix: " line).

    HeadlessConfig config;
    HeadlessDefaults(&config, opt.Depth);
    config.StartMs = Rec.StartMs;
    config.FrameLimit = 2;
    config.DropAudio = 1; // the music goes to the WAV file only
    config.WavPath = wavTemp.empty() ? nullptr : wavTemp.c_str();
    Rec.Screen.assign((size_t)FramePixels, 0);
    Rec.Scaled.assign((size_t)FramePixels, 0);
    Rec.EndMs = (uint32_t)std::llround(opt.Seconds * 1000);
    if (chdir(data.c_str()) != 0) {
        RemoveOutputs(wavTemp);
        return Error("cannot enter " + data + ": " + std::strerror(errno));
    }
    static Driver run;
    DriveBegin(&run, &config);
    int status = DriveProgram(&run, programLine.c_str(), RecordFrame, nullptr);
    const std::string failure = run.Show.StartupFailure[0] ? run.Show.StartupFailure : "start-up failed";
    DriveEnd(&run);
    if (status != 0) {
        RemoveOutputs(wavTemp);
        return Error("the program did not start: " + failure);
    }
    if (!Rec.Error.empty()) {
        RemoveOutputs(wavTemp);
        return Error(Rec.Error);
    }
    if (Rec.HaveGif) {
        Rec.HaveGif = false;
        err = GifClose(Rec.Gif);
        if (!err.empty()) {
            RemoveOutputs(wavTemp);
            return Error(err);
        }
    }
    if (!wavTemp.empty() && std::rename(wavTemp.c_str(), opt.Wav.c_str()) != 0) {
        std::string why = std::strerror(errno);
        std::remove(wavTemp.c_str());
        if (!opt.Gif.empty()) std::remove(opt.Gif.c_str());
        return Error("cannot write " + opt.Wav + ": " + why);
    }
    std::fprintf(stderr, "tamrix-record: %ld frames, %.1f s%s%s%s%s\n", Rec.Frame, opt.Seconds,
                 opt.Gif.empty() ? "" : ", ", opt.Gif.c_str(), opt.Wav.empty() ? "" : ", ", opt.Wav.c_str());
    return 0;
}
