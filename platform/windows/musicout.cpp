// The desktop player's output on Windows (platform/musicout.h), through
// WinMM. A few buffers are in flight; a thread of ours refills each one the
// device has finished with (the device signals an event: nothing may call
// back into WinMM from its own callback).
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "platform/musicout.h"

namespace {

const int BufferCount = 4;
// 2048 frames are 46 ms at 44.1 kHz: about a fifth of a second queued, and
// the thread wakes some twenty times a second.
const int BufferFrames = 2048;

struct WaveOutput {
    HWAVEOUT Device;
    HANDLE Done; // set by the device when it finished a buffer
    HANDLE Thread;
    volatile LONG Stopping;
    MusicOutPull Pull;
    WAVEHDR Headers[BufferCount];
    int16_t* Samples;
};

WaveOutput Output;
CRITICAL_SECTION PullLock;
INIT_ONCE PullLockOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitPullLock(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&PullLock);
    return TRUE;
}

void Fill(WAVEHDR* header) {
    EnterCriticalSection(&PullLock);
    Output.Pull((int16_t*)header->lpData, BufferFrames);
    LeaveCriticalSection(&PullLock);
    waveOutWrite(Output.Device, header, sizeof *header);
}

DWORD WINAPI Refill(LPVOID) {
    while (!Output.Stopping) {
        WaitForSingleObject(Output.Done, INFINITE);
        for (int i = 0; i < BufferCount && !Output.Stopping; i++) {
            if (Output.Headers[i].dwFlags & WHDR_DONE) Fill(&Output.Headers[i]);
        }
    }
    return 0;
}

void Release() {
    for (int i = 0; i < BufferCount; i++) {
        if (Output.Headers[i].dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(Output.Device, &Output.Headers[i], sizeof Output.Headers[i]);
    }
    if (Output.Device) waveOutClose(Output.Device);
    if (Output.Done) CloseHandle(Output.Done);
    HeapFree(GetProcessHeap(), 0, Output.Samples);
    std::memset(&Output, 0, sizeof Output);
}

} // namespace

int MusicOutOpen(int frequency, MusicOutPull pull) {
    const int channels = 2;
    InitOnceExecuteOnce(&PullLockOnce, InitPullLock, nullptr, nullptr);
    if (Output.Device || !pull || frequency <= 0) return 0;
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)channels;
    format.nSamplesPerSec = (DWORD)frequency;
    format.wBitsPerSample = 16;
    format.nBlockAlign = (WORD)(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const size_t bufferBytes = (size_t)BufferFrames * format.nBlockAlign;
    Output.Done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Output.Samples = (int16_t*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bufferBytes * BufferCount);
    if (!Output.Done || !Output.Samples ||
        waveOutOpen(&Output.Device, WAVE_MAPPER, &format, (DWORD_PTR)Output.Done, 0, CALLBACK_EVENT) !=
            MMSYSERR_NOERROR) {
        Output.Device = nullptr;
        Release();
        return 0;
    }
    Output.Pull = pull;
    for (int i = 0; i < BufferCount; i++) {
        WAVEHDR* header = &Output.Headers[i];
        header->lpData = (LPSTR)Output.Samples + bufferBytes * i;
        header->dwBufferLength = (DWORD)bufferBytes;
        if (waveOutPrepareHeader(Output.Device, header, sizeof *header) != MMSYSERR_NOERROR) {
            Release();
            return 0;
        }
    }
    // The first buffers go out at once; the thread keeps them coming.
    for (int i = 0; i < BufferCount; i++) Fill(&Output.Headers[i]);
    Output.Thread = CreateThread(nullptr, 0, Refill, nullptr, 0, nullptr);
    if (!Output.Thread) {
        waveOutReset(Output.Device);
        Release();
        return 0;
    }
    return 1;
}

// Returns when the thread no longer pulls: the layer frees its modules next.
void MusicOutClose(void) {
    if (!Output.Device) return;
    InterlockedExchange(&Output.Stopping, 1);
    SetEvent(Output.Done);
    WaitForSingleObject(Output.Thread, INFINITE);
    CloseHandle(Output.Thread);
    waveOutReset(Output.Device);
    Release();
}

void MusicOutLock(void) {
    InitOnceExecuteOnce(&PullLockOnce, InitPullLock, nullptr, nullptr);
    EnterCriticalSection(&PullLock);
}

void MusicOutUnlock(void) { LeaveCriticalSection(&PullLock); }
