/*
 * Turns a 256-column sensor frame into the caller's image. It detects a finger, builds a 256-entry
 * tone table for each brightness and contrast setting, and makes the mirrored window copy.
 * ProduceWindow uses an AVX2 or SSE2 row path when GCC-style x86 builds detect one and the map is
 * a plain shift; otherwise it uses the table. The processor check runs once and is kept in
 * function statics. It also writes the grey bitmap header and straightens tilted-sensor frames
 * through keystone tables, which are interpolated once from four measured rows.
 */
#include "livescan/image.h"

#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace ridgeon {

// Walks the rows outward from the middle: each lower-half row r is paired with its mirror row,
// kSensorHeight - 1 - r, in the upper half. Both tests share one counter, so dark upper pixels
// (below 100) and rows with a black lower pixel (below 2) add to the same total. True is returned
// when a hit finds the count already above the threshold of that test.
bool FingerPresent(const uint8_t* frame) {
    // Upper half scanned from the middle upwards, lower half from the middle downwards.
    constexpr int kUpperNeeded = kSensorHeight / 100;  // 3
    constexpr int kLowerNeeded = kSensorHeight / 2;    // 180
    int count = 0;
    for (int r = kSensorHeight / 2; r < kSensorHeight; ++r) {
        const uint8_t* upper = frame + (kSensorHeight - 1 - r) * kSensorWidth;
        const uint8_t* lower = frame + r * kSensorWidth;
        for (int k = 0; k < kSensorWidth; ++k) {
            if (upper[k] < 100) {
                // For example, five dark upper pixels are enough: the fifth one finds count at 4,
                // which is above 3.
                if (count > kUpperNeeded) return true;
                ++count;
            }
            if (lower[k] < 2) {
                if (count > kLowerNeeded) return true;
                ++count;
                break;  // one black pixel counts once per row
            }
        }
    }
    return false;
}

// Brightness shifts the input by 2 * brightness - 255 (so 127 gives -1). Contrast scales around
// 127 by 1 + (2c - 255) / 255, and 127 is treated as 127.5 so the factor is exactly 1. Example:
// brightness 127 and contrast 255 take g = 200 to s = 199, then t = 72 * 2 + 127 = 271, clamped to
// 251. Contrast 0 flattens every nonzero g to 127.
uint8_t ToneMap::Compute(int g, int brightness, int contrast) {
    // Zero input is pinned to the output floor, whatever the setting.
    if (g == 0) return 4;
    int s = g + 2 * brightness - 255;
    if (s < 0) s = 0;
    if (s > 255) s = 255;
    const double c = contrast == 127 ? 127.5 : static_cast<double>(contrast);
    const double k = (2.0 * c - 255.0) / 255.0;
    int t = static_cast<int>((s - 127) * (1.0 + k) + 127.0);  // truncated toward zero
    if (t < 0) t = 0;
    if (t > 255) t = 255;
    // Outputs stay within 4 to 251, the same range the vector paths reproduce with their min and
    // max steps.
    if (t < 4) t = 4;
    if (t > 251) t = 251;
    return static_cast<uint8_t>(t);
}

// Refills all 256 entries. It then records whether the map reduces to a clamped shift (contrast
// 127, factor exactly 1) and what that shift is; the vector row paths use these instead of the
// table.
void ToneMap::Set(int brightness, int contrast) {
    for (int g = 0; g < 256; ++g) table_[g] = Compute(g, brightness, contrast);
    shiftOnly_ = contrast == 127;
    shift_ = 2 * brightness - 255;
}

void ProduceWindowScalar(const uint8_t* frame, const CaptureWindow& w, const ToneMap& map,
                         uint8_t* out) {
    const uint8_t* table = map.Table();
    for (int i = 0; i < w.height; ++i) {
        // last points at the window's rightmost pixel in source row y + i, and j steps leftward
        // from it. So output column 0 holds source column x + width - 1.
        const uint8_t* last = frame + (w.y + i) * kSensorWidth + w.x + w.width - 1;
        uint8_t* row = out + static_cast<size_t>(i) * w.width;
        for (int j = 0; j < w.width; ++j) row[j] = table[*(last - j)];
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define RIDGEON_VECTOR_ROWS 1
namespace {

// One row of the shift-only map, mirrored: out[j] = map(src[width - 1 - j]).
// Per pixel: clamp(g + shift, 4, 251), where g = 0 gives 4 (zeroed before the lower clamp).
__attribute__((target("avx2"))) void MapRowsAvx2(const uint8_t* frame, const CaptureWindow& w,
                                                 const uint8_t* table, int shift, uint8_t* out) {
    // Only one of up and down is nonzero, so a saturating add followed by a saturating subtract
    // gives clamp(g + shift, 0, 255) in unsigned bytes, the same as Compute's first clamp.
    const __m256i up = _mm256_set1_epi8(static_cast<char>(shift > 0 ? shift : 0));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(shift < 0 ? -shift : 0));
    const __m256i lowest = _mm256_set1_epi8(4);
    const __m256i highest = _mm256_set1_epi8(static_cast<char>(251));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (int i = 0; i < w.height; ++i) {
        const uint8_t* src = frame + (w.y + i) * kSensorWidth + w.x;
        uint8_t* row = out + static_cast<size_t>(i) * w.width;
        int j = 0;
        for (; j + 32 <= w.width; j += 32) {
            // Loads the 32 source bytes that end up in output columns j to j + 31; they end at
            // source column width - 1 - j.
            __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + w.width - 32 - j));
            // The byte shuffle only moves bytes within each 128-bit half. The mask therefore
            // reverses each half, and the 64-bit permute with 0x4E then swaps the two halves,
            // which reverses all 32 bytes.
            g = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(g, reverse), 0x4E);
            __m256i v = _mm256_subs_epu8(_mm256_adds_epu8(g, up), down);
            v = _mm256_min_epu8(v, highest);
            // Lanes whose source is 0 are zeroed here so that the following max lifts them to 4.
            // This matches Compute's g == 0 case even when the shift is positive.
            v = _mm256_andnot_si256(_mm256_cmpeq_epi8(g, zero), v);
            v = _mm256_max_epu8(v, lowest);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + j), v);
        }
        // Columns left after the last full 32-byte block (width % 32 of them) go through the
        // table, which holds the same values as the vector arithmetic.
        for (; j < w.width; ++j) row[j] = table[src[w.width - 1 - j]];
    }
}

// The SSE2 counterpart, working in 16-byte blocks. SSE2 has no byte shuffle, so the reversal is
// built from dword, word and byte-pair swaps.
__attribute__((target("sse2"))) void MapRowsSse2(const uint8_t* frame, const CaptureWindow& w,
                                                 const uint8_t* table, int shift, uint8_t* out) {
    const __m128i up = _mm_set1_epi8(static_cast<char>(shift > 0 ? shift : 0));
    const __m128i down = _mm_set1_epi8(static_cast<char>(shift < 0 ? -shift : 0));
    const __m128i lowest = _mm_set1_epi8(4);
    const __m128i highest = _mm_set1_epi8(static_cast<char>(251));
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < w.height; ++i) {
        const uint8_t* src = frame + (w.y + i) * kSensorWidth + w.x;
        uint8_t* row = out + static_cast<size_t>(i) * w.width;
        int j = 0;
        for (; j + 16 <= w.width; j += 16) {
            __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + w.width - 16 - j));
            // Reverse the 16 bytes: dwords, then words within dwords, then bytes within words.
            g = _mm_shuffle_epi32(g, _MM_SHUFFLE(0, 1, 2, 3));
            g = _mm_shufflelo_epi16(g, _MM_SHUFFLE(2, 3, 0, 1));
            g = _mm_shufflehi_epi16(g, _MM_SHUFFLE(2, 3, 0, 1));
            // Swapping the two bytes of each 16-bit word completes the 16-byte reversal.
            g = _mm_or_si128(_mm_slli_epi16(g, 8), _mm_srli_epi16(g, 8));
            __m128i v = _mm_subs_epu8(_mm_adds_epu8(g, up), down);
            v = _mm_min_epu8(v, highest);
            v = _mm_andnot_si128(_mm_cmpeq_epi8(g, zero), v);
            v = _mm_max_epu8(v, lowest);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), v);
        }
        for (; j < w.width; ++j) row[j] = table[src[w.width - 1 - j]];
    }
}

// Picks the widest path the running processor supports. __builtin_cpu_init fills in the feature
// data that __builtin_cpu_supports reads.
RowPath DetectBestPath() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return RowPath::kAvx2;
    if (__builtin_cpu_supports("sse2")) return RowPath::kSse2;
    return RowPath::kScalar;
}

}  // namespace
#endif

bool RowPathAvailable(RowPath path) {
    if (path == RowPath::kScalar) return true;
#if defined(RIDGEON_VECTOR_ROWS)
    static const RowPath best = DetectBestPath();
    // The enum lists paths in order of width, so every path up to the detected one is usable: with
    // AVX2 detected, kSse2 is available too.
    return static_cast<int>(path) <= static_cast<int>(best);
#else
    return false;
#endif
}

void ProduceWindowUsing(RowPath path, const uint8_t* frame, const CaptureWindow& w,
                        const ToneMap& map, uint8_t* out) {
#if defined(RIDGEON_VECTOR_ROWS)
    // Vector paths only reproduce shift-only maps. Any other contrast falls through to the
    // table-driven scalar copy, even when a vector path was requested.
    if (map.ShiftOnly() && path == RowPath::kAvx2) {
        MapRowsAvx2(frame, w, map.Table(), map.Shift(), out);
        return;
    }
    if (map.ShiftOnly() && path == RowPath::kSse2) {
        MapRowsSse2(frame, w, map.Table(), map.Shift(), out);
        return;
    }
#endif
    ProduceWindowScalar(frame, w, map, out);
}

void ProduceWindow(const uint8_t* frame, const CaptureWindow& w, const ToneMap& map,
                   uint8_t* out) {
#if defined(RIDGEON_VECTOR_ROWS)
    // Detected once per process; C++ runs this static initialisation only once, even with
    // concurrent callers.
    static const RowPath best = DetectBestPath();
    ProduceWindowUsing(best, frame, w, map, out);
#else
    ProduceWindowScalar(frame, w, map, out);
#endif
}

// put32 writes fields little-endian. Everything not set stays zero from the memset, which leaves
// compression at none and the image-size field empty. The palette at offset 54 has 256 grey
// entries, entry i being (i, i, i, 0), so pixel values are used directly as grey levels.
void WriteBitmapHeader(uint8_t* out, int width, int height) {
    std::memset(out, 0, kBitmapHeaderBytes);
    auto put32 = [out](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    // Pixel data starts right after the file header, info header and palette: 14 + 40 + 256 * 4
    // bytes.
    put32(10, kBitmapHeaderBytes);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 8;
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = out + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        entry[3] = 0;
    }
}

namespace {

// The tables follow the optics of the tilted-sensor devices: source rows 0 to 235 stretched
// over the 360 output rows (faster towards the bottom) and a sampled span that widens from
// about columns 10.6 to 245.6 at the top to 0 to 254.8 at the bottom. Between the measured
// rows below they are interpolated linearly.
struct KnotRow {
    int row;
    int position;  // source row in eighths: 8 * s + (8 - wy)
    int scale;
    int offset;
};
constexpr KnotRow kKnots[] = {
    {1, 4, 944, 10804},
    {2, 9, 944, 10773},
    {180, 915, 984, 5404},
    {359, 1881, 1023, 5},
};

// Reads one field of the knot table through a member pointer. Rows at or before the first knot
// take that knot's value; rows between knots take the rounded linear blend. Example for position
// at row 100: it lies between rows 2 (9) and 180 (915), so num = 906 * 98 = 88788 and step =
// (177576 + 178) / 356 = 499, giving 508.
int Interpolate(int r, int KnotRow::*field) {
    const int n = sizeof kKnots / sizeof kKnots[0];
    if (r <= kKnots[0].row) return kKnots[0].*field;
    for (int i = 1; i < n; ++i) {
        const KnotRow& a = kKnots[i - 1];
        const KnotRow& b = kKnots[i];
        if (r <= b.row) {
            const int span = b.row - a.row;
            const int num = (b.*field - a.*field) * (r - a.row);
            // Rounded to the nearest, halves away from zero.
            const int step = num >= 0 ? (2 * num + span) / (2 * span) : -((-2 * num + span) / (2 * span));
            return a.*field + step;
        }
    }
    // Rows past the last knot keep that knot's value.
    return kKnots[n - 1].*field;
}

// Row 100's position of 508 splits into source row 63 and weightY 4. A position that is a multiple
// of 8 gives weightY 8, which puts all the weight on the upper source row.
KeystoneTables BuildKeystone() {
    KeystoneTables t{};
    for (int r = 0; r < kSensorHeight; ++r) {
        const int eighths = Interpolate(r, &KnotRow::position);
        t.sourceRow[r] = static_cast<uint8_t>(eighths / 8);
        t.weightY[r] = static_cast<uint8_t>(8 - eighths % 8);
        t.scale[r] = static_cast<uint16_t>(Interpolate(r, &KnotRow::scale));
        t.offset[r] = static_cast<uint16_t>(Interpolate(r, &KnotRow::offset));
    }
    return t;
}

}  // namespace

const KeystoneTables& Keystone() {
    static const KeystoneTables tables = BuildKeystone();
    return tables;
}

void KeystoneCorrection(uint8_t* frame) {
    // Input rows are 257 bytes apart, while output rows are 256.
    constexpr int kFrameStride = kSensorWidth + 1;
    const KeystoneTables& t = Keystone();
    // The corrected rows are gathered apart first: written straight into the frame, each
    // output row would overwrite source rows that the rows above it still read.
    std::vector<uint8_t> corrected(frame, frame + kSensorBytes);
    // Row 0 is never computed, so it keeps the frame's first 256 bytes that were copied into
    // corrected.
    for (int r = kSensorHeight - 1; r >= 1; --r) {
        const int wy = t.weightY[r];
        const uint8_t* top = frame + t.sourceRow[r] * kFrameStride;
        const uint8_t* bottom = top + kFrameStride;
        uint8_t* out = corrected.data() + r * kSensorWidth;
        for (int x = 0; x < kSensorWidth; ++x) {
            // p is the source column in 1/1024ths: ix is its whole part and fx the remaining
            // eighths. Top row at x = 0: p = 10804, ix = 10, fx = 84 - 80 = 4.
            const uint32_t p = static_cast<uint32_t>(x) * t.scale[r] + t.offset[r];
            const int ix = static_cast<int>(p >> 10);
            const int fx = static_cast<int>(p >> 7) - 8 * ix;
            const int a = top[ix], b = top[ix + 1], c = bottom[ix], d = bottom[ix + 1];
            // The four weights, (8 - fx or fx) times (wy or 8 - wy), always sum to 64, hence the
            // shift by 6.
            out[x] = static_cast<uint8_t>((a * (8 - fx) * wy + b * fx * wy +
                                           c * (8 - fx) * (8 - wy) + d * fx * (8 - wy)) >> 6);
        }
    }
    // The result is written back over the start of the frame; bytes from kSensorBytes onward are
    // left untouched.
    std::memcpy(frame, corrected.data(), kSensorBytes);
}

}  // namespace ridgeon
