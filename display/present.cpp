// Presentation: every frame is converted into the locked back surface in the
// display's own layout, then blitted into the window (windowed) or flipped
// (full screen).
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "display/display.h"

// The loops below are straight shift-and-mask work with no branch per pixel.
// With SSE2 (every x86-64) or WebAssembly's SIMD (the browser build) eight
// pixels go through at a time; the plain loops do the rest and serve other
// processors.

namespace {

void Plain15(uint16_t* dest, const uint32_t* src, int count) {
    for (int i = 0; i < count; i++) {
        uint32_t p = src[i];
        dest[i] = (uint16_t)(((p >> 3) & 0x001F) + ((p >> 6) & 0x03E0) + ((p >> 9) & 0x7C00));
    }
}

// Green keeps five bits here, like the 15-bit layout: the lowest bit of the
// six-bit green field stays 0.
void Plain16(uint16_t* dest, const uint32_t* src, int count) {
    for (int i = 0; i < count; i++) {
        uint32_t p = src[i];
        dest[i] = (uint16_t)(((p >> 3) & 0x001F) + ((p >> 5) & 0x07C0) + ((p >> 8) & 0xF800));
    }
}

} // namespace

#if defined(__SSE2__)
namespace {

inline __m128i Fields15(__m128i p) {
    __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
    __m128i g = _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03E0));
    __m128i r = _mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7C00));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

inline __m128i Fields16(__m128i p) {
    __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
    __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07C0));
    __m128i r = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xF800));
    return _mm_or_si128(_mm_or_si128(b, g), r);
}

// SSE2 packs 32-bit lanes to 16 bits only with signed saturation: move the
// words into the signed range first and back after.
inline __m128i PackWords(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(0x8000);
    __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16((short)0x8000));
}

void Sse2To15(uint16_t* dest, const uint32_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = Fields15(_mm_loadu_si128((const __m128i*)(src + i)));
        __m128i b = Fields15(_mm_loadu_si128((const __m128i*)(src + i + 4)));
        _mm_storeu_si128((__m128i*)(dest + i), _mm_packs_epi32(a, b)); // all below 0x8000
    }
    if (i < count) Plain15(dest + i, src + i, count - i);
}

void Sse2To16(uint16_t* dest, const uint32_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = Fields16(_mm_loadu_si128((const __m128i*)(src + i)));
        __m128i b = Fields16(_mm_loadu_si128((const __m128i*)(src + i + 4)));
        _mm_storeu_si128((__m128i*)(dest + i), PackWords(a, b));
    }
    if (i < count) Plain16(dest + i, src + i, count - i);
}

} // namespace

// AVX2 takes sixteen pixels a step and packs to 16 bits with unsigned
// saturation, which every word here fits, so the 16-bit layout needs no
// bias. The pack works within each 128-bit half; one permute puts the four
// 64-bit quarters back in pixel order. Not part of the x86-64 baseline, so it
// is looked for at run time like SSSE3.
#define TAMRIX_AVX2 __attribute__((target("avx2")))

namespace {

TAMRIX_AVX2 inline __m256i Fields15x8(__m256i p) {
    __m256i b = _mm256_and_si256(_mm256_srli_epi32(p, 3), _mm256_set1_epi32(0x001F));
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 6), _mm256_set1_epi32(0x03E0));
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 9), _mm256_set1_epi32(0x7C00));
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

TAMRIX_AVX2 inline __m256i Fields16x8(__m256i p) {
    __m256i b = _mm256_and_si256(_mm256_srli_epi32(p, 3), _mm256_set1_epi32(0x001F));
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 5), _mm256_set1_epi32(0x07C0));
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xF800));
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

TAMRIX_AVX2 void Avx2To15(uint16_t* dest, const uint32_t* src, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i a = Fields15x8(_mm256_loadu_si256((const __m256i*)(src + i)));
        __m256i b = Fields15x8(_mm256_loadu_si256((const __m256i*)(src + i + 8)));
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256((__m256i*)(dest + i), packed);
    }
    if (i < count) Sse2To15(dest + i, src + i, count - i);
}

TAMRIX_AVX2 void Avx2To16(uint16_t* dest, const uint32_t* src, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i a = Fields16x8(_mm256_loadu_si256((const __m256i*)(src + i)));
        __m256i b = Fields16x8(_mm256_loadu_si256((const __m256i*)(src + i + 8)));
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        _mm256_storeu_si256((__m256i*)(dest + i), packed);
    }
    if (i < count) Sse2To16(dest + i, src + i, count - i);
}

int HaveAvx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

void ConvertTo15(uint16_t* dest, const uint32_t* src, int count) {
    static const int avx2 = HaveAvx2();
    if (avx2)
        Avx2To15(dest, src, count);
    else
        Sse2To15(dest, src, count);
}

void ConvertTo16(uint16_t* dest, const uint32_t* src, int count) {
    static const int avx2 = HaveAvx2();
    if (avx2)
        Avx2To16(dest, src, count);
    else
        Sse2To16(dest, src, count);
}
#elif defined(__wasm_simd128__)
namespace {

// Blue and red, each with its low three bits cleared, are the low and high
// halves of one 32-bit lane; a single multiply-add puts red above blue at the
// distance the layout wants, and green is shifted into place on its own.
inline v128_t WasmFields15(v128_t p) {
    v128_t rb = wasm_i32x4_dot_i16x8(wasm_v128_and(p, wasm_i32x4_splat(0x00F800F8)), wasm_i32x4_splat(0x04000001));
    return wasm_v128_or(wasm_u32x4_shr(rb, 3), wasm_u32x4_shr(wasm_v128_and(p, wasm_i32x4_splat(0xF800)), 6));
}

inline v128_t WasmFields16(v128_t p) {
    v128_t rb = wasm_i32x4_dot_i16x8(wasm_v128_and(p, wasm_i32x4_splat(0x00F800F8)), wasm_i32x4_splat(0x08000001));
    return wasm_v128_or(wasm_u32x4_shr(rb, 3), wasm_u32x4_shr(wasm_v128_and(p, wasm_i32x4_splat(0xF800)), 5));
}

// Eight pixels a step; every word fits the unsigned saturating pack as it is.
template <v128_t (*Fields)(v128_t), void (*Tail)(uint16_t*, const uint32_t*, int)>
void WasmTo16Bits(uint16_t* dest, const uint32_t* src, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        v128_t a = Fields(wasm_v128_load(src + i));
        v128_t b = Fields(wasm_v128_load(src + i + 4));
        wasm_v128_store(dest + i, wasm_u16x8_narrow_i32x4(a, b));
    }
    if (i < count) Tail(dest + i, src + i, count - i);
}

const auto WasmTo15 = WasmTo16Bits<WasmFields15, Plain15>;
const auto WasmTo16 = WasmTo16Bits<WasmFields16, Plain16>;

} // namespace

void ConvertTo15(uint16_t* dest, const uint32_t* src, int count) { WasmTo15(dest, src, count); }
void ConvertTo16(uint16_t* dest, const uint32_t* src, int count) { WasmTo16(dest, src, count); }
#else
void ConvertTo15(uint16_t* dest, const uint32_t* src, int count) { Plain15(dest, src, count); }
void ConvertTo16(uint16_t* dest, const uint32_t* src, int count) { Plain16(dest, src, count); }
#endif

namespace {

// Four pixels become three whole 32-bit words (B G R B | G R B G | R B G R);
// a remainder of one to three pixels is left alone.
void ConvertGroupsTo24(uint32_t* dest, const uint32_t* src, int groups) {
    for (int g = 0; g < groups; g++) {
        uint32_t p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
        dest[0] = (p0 & 0x00FFFFFF) + ((p1 & 0xFF) << 24);
        dest[1] = ((p1 >> 8) & 0xFFFF) + ((p2 & 0xFFFF) << 16);
        dest[2] = ((p2 >> 16) & 0xFF) + ((p3 & 0x00FFFFFF) << 8);
        src += 4;
        dest += 3;
    }
}

} // namespace

#if defined(__SSE2__)
// Sixteen pixels at a time: one byte shuffle packs each four into 12 bytes,
// and four of those make three full 16-byte stores. SSSE3 is not part of the
// x86-64 baseline, so it is looked for at run time.
__attribute__((target("ssse3"))) static void Ssse3To24(uint32_t* dest, const uint32_t* src, int count) {
    int groups = count > 0 ? count / 4 : 0;
    int blocks = groups / 4;
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int b = 0; b < blocks; b++) {
        __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)src), pack);
        __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 4)), pack);
        __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 8)), pack);
        __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 12)), pack);
        _mm_storeu_si128((__m128i*)dest, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
        _mm_storeu_si128((__m128i*)(dest + 4), _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
        _mm_storeu_si128((__m128i*)(dest + 8), _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
        src += 16;
        dest += 12;
    }
    ConvertGroupsTo24(dest, src, groups - blocks * 4);
}

namespace {

int HaveSsse3(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

} // namespace

void ConvertTo24(uint32_t* dest, const uint32_t* src, int count) {
    static const int ssse3 = HaveSsse3();
    if (ssse3)
        Ssse3To24(dest, src, count);
    else
        ConvertGroupsTo24(dest, src, count > 0 ? count / 4 : 0);
}
#elif defined(__wasm_simd128__)
// Sixteen pixels at a time, as with SSSE3: each 16-byte store takes its bytes
// from two neighbouring groups of four pixels with one shuffle.
static void WasmTo24(uint32_t* dest, const uint32_t* src, int count) {
    int groups = count > 0 ? count / 4 : 0;
    int blocks = groups / 4;
    for (int b = 0; b < blocks; b++) {
        v128_t s0 = wasm_v128_load(src), s1 = wasm_v128_load(src + 4);
        v128_t s2 = wasm_v128_load(src + 8), s3 = wasm_v128_load(src + 12);
        wasm_v128_store(dest, wasm_i8x16_shuffle(s0, s1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20));
        wasm_v128_store(dest + 4,
                        wasm_i8x16_shuffle(s1, s2, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25));
        wasm_v128_store(dest + 8,
                        wasm_i8x16_shuffle(s2, s3, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30));
        src += 16;
        dest += 12;
    }
    ConvertGroupsTo24(dest, src, groups - blocks * 4);
}

void ConvertTo24(uint32_t* dest, const uint32_t* src, int count) { WasmTo24(dest, src, count); }
#else
void ConvertTo24(uint32_t* dest, const uint32_t* src, int count) {
    ConvertGroupsTo24(dest, src, count > 0 ? count / 4 : 0);
}
#endif

namespace {

void PlainTo24(uint32_t* dest, const uint32_t* src, int count) {
    ConvertGroupsTo24(dest, src, count > 0 ? count / 4 : 0);
}

int Always(void) { return 1; }

} // namespace

#if defined(__SSE2__)
namespace {

int HaveSsse3AndAvx2(void) { return HaveSsse3() && HaveAvx2(); }

} // namespace
#endif

namespace {

// Every path this build has, the plain loops first, so that each can be held
// against the plain one on a processor that has it.
const ConvertVariant Variants[] = {
    {"plain", Always, Plain15, Plain16, PlainTo24},
#if defined(__SSE2__)
    {"sse2 + ssse3", HaveSsse3, Sse2To15, Sse2To16, Ssse3To24},
    {"avx2", HaveSsse3AndAvx2, Avx2To15, Avx2To16, Ssse3To24},
#elif defined(__wasm_simd128__)
    {"wasm simd128", Always, WasmTo15, WasmTo16, WasmTo24},
#endif
};

} // namespace

const ConvertVariant* ConvertVariantAt(int index) {
    if (index < 0 || index >= (int)(sizeof Variants / sizeof Variants[0])) return nullptr;
    return &Variants[index];
}

void ConvertTo32(uint32_t* dest, const uint32_t* src, int count) {
    if (count > 0) memcpy(dest, src, (size_t)count * 4);
}

void ConvertPixels(uint8_t* dest, const uint32_t* src, int count, int bits) {
    switch (bits) {
    case 15:
        ConvertTo15((uint16_t*)dest, src, count);
        break;
    case 16:
        ConvertTo16((uint16_t*)dest, src, count);
        break;
    case 24:
        ConvertTo24((uint32_t*)dest, src, count);
        break;
    case 32:
        ConvertTo32((uint32_t*)dest, src, count);
        break;
    default:
        break;
    }
}

int LockBackSurface(DisplayEngine* engine, DDSURFACEDESC* desc) {
    if (engine->BackSurface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr) != DD_OK) {
        engine->LockedBits = nullptr;
        return 0;
    }
    engine->LockedBits = (uint8_t*)desc->lpSurface;
    return 1;
}

int UnlockBackSurface(DisplayEngine* engine) {
    if (engine->BackSurface->Unlock(engine->LockedBits) != DD_OK) return 0;
    engine->LockedBits = nullptr;
    return 1;
}

namespace {

int BytesPerPixel(int bits) {
    switch (bits) {
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    default:
        return 4;
    }
}

} // namespace

void DisplayPresent(DisplayEngine* engine, const uint32_t* pixels, int count) {
    int rowSize = engine->Width * BytesPerPixel(engine->BitsPerPixel);
    if (!engine->Active) return;
    // Once WM_DESTROY has given the objects back there is nothing to show on.
    if (!engine->PrimarySurface || !engine->BackSurface || !pixels) return;

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (LockBackSurface(engine, &desc)) {
        // The surface holds Width x Height pixels; a count beyond that (or a
        // short one) must not take the conversion outside either buffer.
        int total = engine->Width * engine->Height;
        int n = count < 0 ? 0 : count > total ? total : count;
        if (desc.lPitch == rowSize) {
            ConvertPixels(engine->LockedBits, pixels, n, engine->BitsPerPixel);
        } else {
            int rows = engine->Width > 0 ? n / engine->Width : 0;
            for (int y = 0; y < rows; y++)
                ConvertPixels(engine->LockedBits + (size_t)y * desc.lPitch, pixels + (size_t)y * engine->Width,
                              engine->Width, engine->BitsPerPixel);
        }
        UnlockBackSurface(engine);
        engine->LastFrame = pixels;
    }

    if (engine->Windowed) {
        RECT& client = engine->ClientRect;
        if (client.right - client.left > 0 && client.bottom - client.top > 0) {
            RECT source;
            SetRect(&source, 0, 0, engine->Width, engine->Height);
            engine->PrimarySurface->Blt(&client, engine->BackSurface, &source, DDBLT_WAIT, nullptr);
        }
        return;
    }

    for (;;) {
        HRESULT r = engine->PrimarySurface->Flip(nullptr, 0);
        if (r == DDERR_SURFACELOST) {
            // The next frame draws into the restored chain.
            engine->PrimarySurface->Restore();
            return;
        }
        if (r != DDERR_WASSTILLDRAWING) return;
    }
}
