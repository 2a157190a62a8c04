// The headless host: a virtual clock, scripted input, frames kept in memory,
// audio pulled as the clock moves, recorded message boxes and calls, and
// fault injection. Nothing here touches a window system.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/decode.h"
#include "platform/host.h"
#include "platform/pixels.h"
#include "platform/trace.h"

namespace {

// A presented frame is kept as the bytes the desktop showed and decoded to
// 32-bit only when someone reads it: a run that nobody inspects (benchmarks,
// long recordings reading one frame in many) pays a copy, not a decode.
struct KeptFrame {
    // Index is the frame's number since start, kept so that HeadlessGetFrame can find a frame
    // after older ones have been dropped.
    int Index;
    int Width, Height;
    uint32_t Time;
    int Flip;
    // The presented rectangle sits at (X, Y) inside the Width x Height area. RawPitch is RawWidth
    // times the bytes per pixel, so any row padding of the source is left out: 640 pixels at 16
    // bits give 1280 bytes a row.
    int X, Y, RawWidth, RawHeight, RawPitch;
    HostPixelFormat Format;
    std::vector<uint8_t> Raw;
    // 0 until DecodeFrame fills Pixels; PresentHost sets it back to 0 whenever it reuses buffers
    // for a new frame.
    int Decoded;
    std::vector<uint32_t> Pixels;
};

// Text and caption are copied into strings, with null stored as "", so a recorded box does not
// depend on the program's buffers.
struct Box {
    HWND Owner;
    std::string Text, Caption;
    UINT Type;
};

HeadlessConfig Config;
// 0 until HeadlessStart or the first call that needs the configuration; EnsureConfigured then
// fills the 32-bit defaults, so the host also works when nobody started it.
int Configured = 0;
uint32_t Now = 0;
std::deque<HostEvent> Events;
std::deque<KeptFrame> Frames;
// Counts every present since start, including frames already dropped, and gives the next frame its
// Index. The kept indices therefore run without gaps from Frames.front().Index to
// Frames.back().Index.
int FramesPresented = 0;
HeadlessFrameSink Sink = nullptr;
void* SinkUser = nullptr;
std::vector<Box> Boxes;
// HeadlessStart does not reset this, so window handles stay distinct across runs.
int WindowsMade = 0;

int AudioOpen = 0, AudioFrequency = 0, AudioChannels = 0;
HostAudioPull AudioPull = nullptr;
void* AudioUser = nullptr;
std::vector<int16_t> AudioSamples;
// Both totals count from the open, so rounding never piles up: HeadlessAdvance pulls whatever the
// total time is due minus what it has already pulled.
uint64_t AudioMs = 0;     // virtual milliseconds of output since open
uint64_t AudioPulled = 0; // frames pulled since open
FILE* Wav = nullptr;
// Bytes of sample data written so far; WriteWavHeader puts this figure into both size fields of
// the header.
uint32_t WavBytes = 0;

void EnsureConfigured(void) {
    if (Configured) return;
    HeadlessDefaults(&Config, 32);
    Configured = 1;
}

// Writes v least significant byte first, which is the byte order of a WAV header on any machine.
void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// The 44-byte PCM header. It is written once at open with WavBytes 0 and again at close with the
// final size; the seek back to the end lets later samples go on after the data. At 44100 Hz stereo
// the byte rate is 176400 and a block is 4 bytes.
void WriteWavHeader(void) {
    if (!Wav) return;
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    Le32(h + 4, 36 + WavBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    Le32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = (uint8_t)AudioChannels, h[23] = 0;
    Le32(h + 24, (uint32_t)AudioFrequency);
    Le32(h + 28, (uint32_t)(AudioFrequency * AudioChannels * 2));
    h[32] = (uint8_t)(AudioChannels * 2), h[33] = 0;
    h[34] = 16, h[35] = 0;
    memcpy(h + 36, "data", 4);
    Le32(h + 40, WavBytes);
    fseek(Wav, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, Wav);
    fseek(Wav, 0, SEEK_END);
}

void CloseWav(void) {
    if (!Wav) return;
    WriteWavHeader();
    fclose(Wav);
    Wav = nullptr;
}

// Queues a zeroed event of that kind; callers fill the remaining fields through Events.back().
void AddEvent(int kind) {
    HostEvent e;
    memset(&e, 0, sizeof e);
    e.Kind = kind;
    Events.push_back(e);
}

// --- the Host functions -----------------------------------------------------

void GetDesktop(int* width, int* height, HostPixelFormat* format) {
    EnsureConfigured();
    *width = Config.DesktopWidth;
    *height = Config.DesktopHeight;
    format->BitCount = Config.BitCount;
    format->RMask = Config.RMask;
    format->GMask = Config.GMask;
    format->BMask = Config.BMask;
}

uint32_t Milliseconds(void) {
    EnsureConfigured();
    return Now;
}

// Sleeping does not block: it moves the virtual clock, and that pulls audio as well.
void SleepMs(uint32_t ms) { HeadlessAdvance(ms); }

// Handles run 0x1001, 0x1002 and so on; the other window calls below ignore them.
void* CreateWindowHost(const char*, int, int, int, int, int) {
    // Any distinct non-null value will do; nothing is behind it.
    return (void*)(uintptr_t)(0x1000 + ++WindowsMade);
}

void DestroyWindowHost(void*) {}
void ShowWindowHost(void*, int) {}
void PlaceWindowHost(void*, int, int, int, int) {}
void SetIconHost(void*, const uint32_t*, int, int) {}
void ShowCursorHost(void*, int) {}
// Every display mode is accepted, at any size and depth.
int SetModeHost(void*, int, int, int) { return 1; }
void RestoreModeHost(void*) {}

int PollEvent(HostEvent* event) {
    if (Events.empty()) return 0;
    *event = Events.front();
    Events.pop_front();
    return 1;
}

// Returns at once, 1 when an event is queued and 0 otherwise. The timeout is ignored and the clock
// does not move, so GetMessageA cannot wait forever on an empty script.
int WaitEvent(uint32_t) { return !Events.empty(); }

int AudioOpenHost(int frequency, int channels, HostAudioPull pull, void* user) {
    EnsureConfigured();
    // A second open while one is open fails and does not replace the first, as do channel counts
    // outside 1 to 8.
    if (!Config.AudioDevice || AudioOpen || !pull || frequency <= 0 || channels < 1 || channels > 8) return 0;
    AudioOpen = 1;
    AudioFrequency = frequency;
    AudioChannels = channels;
    AudioPull = pull;
    AudioUser = user;
    // The samples of an earlier open are discarded, so HeadlessAudioSamples holds this open's
    // output only.
    AudioSamples.clear();
    AudioMs = 0;
    AudioPulled = 0;
    if (Config.WavPath) {
        Wav = fopen(Config.WavPath, "wb");
        WavBytes = 0;
        // If the file cannot be opened, audio still opens and is kept in memory only.
        if (Wav) WriteWavHeader();
    }
    return 1;
}

// Frequency, channels and samples stay readable after the close.
void AudioCloseHost(void) {
    if (!AudioOpen) return;
    AudioOpen = 0;
    AudioPull = nullptr;
    CloseWav();
}

// Nothing to lock: the pull callback runs only inside HeadlessAdvance, on the caller's thread.
void AudioLockHost(void) {}
void AudioUnlockHost(void) {}

// Decodes at most once per frame. Area pixels outside the presented rectangle stay 0 (black);
// source row r lands at area row Y + r, starting at column X.
void DecodeFrame(KeptFrame& f) {
    if (f.Decoded) return;
    f.Decoded = 1;
    f.Pixels.assign((size_t)f.Width * f.Height, 0);
    int x = f.X, y = f.Y, width = f.RawWidth, height = f.RawHeight, areaWidth = f.Width;
    for (int row = 0; row < height; row++)
        DecodeRow(f.Raw.data() + (size_t)row * f.RawPitch, &f.Pixels[(size_t)(y + row) * areaWidth + x], width,
                  &f.Format, DECODE_XRGB);
}

// The buffers of the frame that just left the kept window, reused for the
// next one so that a long run does not allocate (and fault in) a fresh frame
// every time.
KeptFrame Spare;

// Every present is kept, window or not: tests read what was shown.
void PresentHost(const HostPresent* p) {
    const void* pixels = p->Pixels;
    int pitch = p->Pitch, width = p->Width, height = p->Height;
    const HostPixelFormat* format = p->Format;
    EnsureConfigured();
    // A FrameLimit of 0 or less still keeps one frame.
    int limit = Config.FrameLimit > 0 ? Config.FrameLimit : 1;
    // Drops the oldest frames until there is room; the last one dropped is moved into Spare so the
    // new frame can take over its buffers.
    while ((int)Frames.size() >= limit) {
        Spare = std::move(Frames.front());
        Frames.pop_front();
    }
    KeptFrame f;
    f.Raw.swap(Spare.Raw);
    f.Pixels.swap(Spare.Pixels);
    f.Index = FramesPresented++;
    f.Width = p->AreaWidth;
    f.Height = p->AreaHeight;
    f.Time = Now;
    f.Flip = p->Flip;
    f.X = p->X, f.Y = p->Y, f.RawWidth = width, f.RawHeight = height;
    f.Format = *format;
    f.RawPitch = width * PixelBytes(format->BitCount);
    f.Decoded = 0;
    // The resize keeps the capacity the swapped-in buffer already had.
    f.Raw.resize((size_t)f.RawPitch * height);
    for (int row = 0; row < height; row++)
        memcpy(f.Raw.data() + (size_t)row * f.RawPitch, (const uint8_t*)pixels + (size_t)row * pitch,
               (size_t)f.RawPitch);
    // With a sink set, every frame is decoded at present time instead of on its first read.
    if (Sink) {
        DecodeFrame(f);
        HeadlessFrame hf = {f.Width, f.Height, f.Pixels.data(), f.Time, f.Flip};
        Sink(SinkUser, &hf);
    }
    Frames.push_back(std::move(f));
}

int RowPaddingHost(void) {
    EnsureConfigured();
    // A negative PitchExtra counts as 0.
    return Config.PitchExtra > 0 ? Config.PitchExtra : 0;
}

void MessageBoxHost(void*, HWND owner, const char* text, const char* caption, unsigned type) {
    Boxes.push_back({.Owner = owner, .Text = text ? text : "", .Caption = caption ? caption : "", .Type = type});
}

// NeedsDriver is 1: the clock and input move only through the Headless calls below.
const Host TheHost = {
    .Name = "headless",
    .NeedsDriver = 1,
    .GetDesktop = GetDesktop,
    .Milliseconds = Milliseconds,
    .Sleep = SleepMs,
    .CreateWindow = CreateWindowHost,
    .DestroyWindow = DestroyWindowHost,
    .ShowWindow = ShowWindowHost,
    .PlaceWindow = PlaceWindowHost,
    .SetIcon = SetIconHost,
    .ShowCursor = ShowCursorHost,
    .Present = PresentHost,
    .RowPadding = RowPaddingHost,
    .SetMode = SetModeHost,
    .RestoreMode = RestoreModeHost,
    .PollEvent = PollEvent,
    .WaitEvent = WaitEvent,
    .MessageBox = MessageBoxHost,
    .AudioOpen = AudioOpenHost,
    .AudioClose = AudioCloseHost,
    .AudioLock = AudioLockHost,
    .AudioUnlock = AudioUnlockHost,
};

} // namespace

const Host* HeadlessHost(void) { return &TheHost; }

// --- the driver's API -----------------------------------------------------------

void HeadlessDefaults(HeadlessConfig* config, int bits) {
    // Zeroing leaves PitchExtra, StartMs, WavPath and DropAudio at 0, and all three masks at 0 for
    // a depth that has no known layout.
    memset(config, 0, sizeof *config);
    config->DesktopWidth = 1024;
    config->DesktopHeight = 768;
    config->BitCount = bits;
    if (const PixelLayout* layout = PixelLayoutOfDepth(bits)) {
        config->RMask = layout->RMask;
        config->GMask = layout->GMask;
        config->BMask = layout->BMask;
    }
    config->AudioDevice = 1;
    config->FrameLimit = 8;
}

void HeadlessStart(const HeadlessConfig* config) {
    // Audio is closed first, so an open WAV file is finished under the old configuration before
    // WavPath is replaced.
    AudioCloseHost();
    PlatformSetHost(&TheHost);
    if (config)
        Config = *config;
    else
        HeadlessDefaults(&Config, 32);
    Configured = 1;
    Now = Config.StartMs;
    Events.clear();
    // Spare keeps its buffers, which later presents reuse.
    Frames.clear();
    FramesPresented = 0;
    Sink = nullptr;
    SinkUser = nullptr;
    Boxes.clear();
    AudioSamples.clear();
    PlatformReset();
    // Recording is turned on only after PlatformReset has cleared the trace.
    TraceRecord(1);
}

void HeadlessStop(void) { AudioCloseHost(); }

void HeadlessSetDesktop(int width, int height, int bits, uint32_t rmask, uint32_t gmask, uint32_t bmask) {
    EnsureConfigured();
    Config.DesktopWidth = width;
    Config.DesktopHeight = height;
    Config.BitCount = bits;
    Config.RMask = rmask;
    Config.GMask = gmask;
    Config.BMask = bmask;
}

// The clock moves even while audio is closed; only time that passes after an open is pulled.
void HeadlessAdvance(uint32_t ms) {
    EnsureConfigured();
    Now += ms;
    if (!AudioOpen) return;
    AudioMs += ms;
    // At 22050 Hz, 10 ms makes 220 frames due (220.5 rounded down). A second 10 ms makes 441 due,
    // so that step pulls 221 frames.
    uint64_t due = AudioMs * (uint64_t)AudioFrequency / 1000;
    std::vector<int16_t> chunk;
    // AudioOpen is checked again each round because the pull callback may close the audio, which
    // also clears AudioPull.
    while (AudioPulled < due && AudioOpen) {
        // At most 4096 frames per pull, so a long advance keeps the chunk small.
        int frames = (int)(due - AudioPulled > 4096 ? 4096 : due - AudioPulled);
        chunk.assign((size_t)frames * AudioChannels, 0);
        AudioPull(AudioUser, chunk.data(), frames);
        AudioPulled += (uint64_t)frames;
        // With DropAudio set, samples still reach the WAV file.
        if (!Config.DropAudio) AudioSamples.insert(AudioSamples.end(), chunk.begin(), chunk.end());
        if (Wav) {
            // 16-bit little-endian samples, as the machine holds them here
            WavBytes += (uint32_t)fwrite(chunk.data(), 1, chunk.size() * 2, Wav);
        }
    }
}

uint32_t HeadlessNow(void) {
    EnsureConfigured();
    return Now;
}

void HeadlessKeyDown(int vk, int alt) {
    HostEvent e;
    memset(&e, 0, sizeof e);
    e.Kind = HOST_EVENT_KEYDOWN;
    e.Key = vk;
    e.Alt = alt;
    Events.push_back(e);
}

void HeadlessKeyUp(int vk, int alt) {
    HostEvent e;
    memset(&e, 0, sizeof e);
    e.Kind = HOST_EVENT_KEYUP;
    e.Key = vk;
    e.Alt = alt;
    Events.push_back(e);
}

void HeadlessKeyPress(int vk) {
    HeadlessKeyDown(vk, 0);
    HeadlessKeyUp(vk, 0);
}

// A key-down with Repeat set and no key-up after it.
void HeadlessKeyRepeat(int vk) {
    HeadlessKeyDown(vk, 0);
    Events.back().Repeat = 1;
}

void HeadlessMouse(int x, int y, int buttons, int pressed) {
    HostEvent e;
    memset(&e, 0, sizeof e);
    e.Kind = HOST_EVENT_MOUSE;
    e.X = x;
    e.Y = y;
    e.Buttons = buttons;
    e.Pressed = pressed;
    Events.push_back(e);
}

void HeadlessClose(void) { AddEvent(HOST_EVENT_CLOSE); }

void HeadlessFocus(int focused) {
    AddEvent(HOST_EVENT_FOCUS);
    Events.back().Value = focused;
}

void HeadlessMinimise(int minimised) {
    AddEvent(HOST_EVENT_MINIMISE);
    Events.back().Value = minimised;
}

void HeadlessResize(int width, int height) {
    AddEvent(HOST_EVENT_RESIZE);
    Events.back().X = width;
    Events.back().Y = height;
}

void HeadlessMove(int x, int y) {
    AddEvent(HOST_EVENT_MOVE);
    Events.back().X = x;
    Events.back().Y = y;
}

void HeadlessExpose(void) { AddEvent(HOST_EVENT_EXPOSE); }

int HeadlessFrameCount(void) { return FramesPresented; }

int HeadlessGetFrame(int index, HeadlessFrame* frame) {
    // The kept indices run without gaps, so the offset from the front gives the position in
    // Frames. Once a frame is dropped, its buffers go to Spare and later frames reuse them.
    if (!frame || Frames.empty() || index < Frames.front().Index || index > Frames.back().Index) return 0;
    KeptFrame& f = Frames[(size_t)(index - Frames.front().Index)];
    DecodeFrame(f);
    frame->Width = f.Width;
    frame->Height = f.Height;
    frame->Pixels = f.Pixels.data();
    frame->Time = f.Time;
    frame->Flip = f.Flip;
    return 1;
}

void HeadlessSetFrameSink(HeadlessFrameSink sink, void* user) {
    Sink = sink;
    SinkUser = user;
}

int HeadlessMessageBoxCount(void) { return (int)Boxes.size(); }

int HeadlessGetMessageBox(int index, HeadlessMessageBox* box) {
    // The pointers refer to the stored strings, so they may not outlive the next recorded box or
    // HeadlessStart.
    if (!box || index < 0 || index >= (int)Boxes.size()) return 0;
    box->Owner = Boxes[(size_t)index].Owner;
    box->Text = Boxes[(size_t)index].Text.c_str();
    box->Caption = Boxes[(size_t)index].Caption.c_str();
    box->Type = Boxes[(size_t)index].Type;
    return 1;
}

// The call trace and faults are the layer's; this host only turns them on.
int HeadlessCallCount(void) { return TraceCallCount(); }
const char* HeadlessGetCall(int index) { return TraceGetCall(index); }
void HeadlessFail(const char* call, HRESULT code, int skip, int times) { TraceFail(call, code, skip, times); }
void HeadlessClearFaults(void) { TraceClearFaults(); }
void HeadlessLoseSurfaces(void) { PlatformLoseSurfaces(); }
void HeadlessFlipBusy(int n) { TraceFlipBusy(n); }
int HeadlessFlipCalls(void) { return TraceFlipCalls(); }
int HeadlessRestoreCalls(void) { return TraceRestoreCalls(); }

// Whole frames only, and 0 before the first open.
int HeadlessAudioFrames(void) { return AudioChannels ? (int)(AudioSamples.size() / (size_t)AudioChannels) : 0; }
int HeadlessAudioChannels(void) { return AudioChannels; }
int HeadlessAudioFrequency(void) { return AudioFrequency; }
const int16_t* HeadlessAudioSamples(void) { return AudioSamples.data(); }
int HeadlessAudioIsOpen(void) { return AudioOpen; }
