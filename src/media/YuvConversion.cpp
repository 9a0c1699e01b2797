/*
 * Converts decoded 4:2:0 video-range frames to RGBA rows with integer arithmetic. buildYuvTables
 * fills per-sample lookup tables, and both converters read them through pixelFromTables. Where
 * SSE2 is available, 16 pixels at a time go through 16-bit multiplies that reproduce the table
 * values exactly, and the scalar loop finishes each row. convertYuvToRgba writes opaque pixels and
 * then lowers alpha inside the soft-edge ramps that edgeFactor describes.
 * convertYuvToRgbaAlphaHalf takes colour from the left half of each row and alpha from the luma of
 * its right half.
 */
#include "media/YuvConversion.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QeltEngine {

// Stepping each sum by its coefficient replaces a multiply per entry, and the right shift of a
// negative sum rounds down. Worked: luma[16] is 0, luma[235] is (1192 * 219) >> 10 = 254 and
// luma[255] is 278, which clampByte later cuts to 255. At sample 128, redFromV and blueFromU are
// 512 >> 10 = 0, while greenFromV is -512 >> 10 = -1.
void buildYuvTables(YuvTables& t) {
    // Running sums: entry i is (k * (i - offset) + rounding) >> 10 for each
    // table, with the sums started at i = 0.
    int32_t luma = -19072;       // 1192 * (0 - 16)
    int32_t red = -208640;       // 1634 * (0 - 128) + 512
    int32_t greenU = -51328;     // 401 * (0 - 128)
    int32_t greenV = -107008;    // 832 * (0 - 128) - 512
    int32_t blue = -263936;      // 2066 * (0 - 128) + 512
    for (int i = 0; i < 256; ++i) {
        t.luma[i] = luma >> 10;
        t.redFromV[i] = red >> 10;
        t.greenFromU[i] = greenU >> 10;
        t.greenFromV[i] = greenV >> 10;
        t.blueFromU[i] = blue >> 10;
        luma += 1192;
        red += 1634;
        greenU += 401;
        greenV += 832;
        blue += 2066;
    }
}

namespace {

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void pixelFromTables(const YuvTables& t, int y, int u, int v, uint8_t* out) {
    const int32_t l = t.luma[y];
    out[0] = clampByte(l + t.redFromV[v]);
    out[1] = clampByte(l - t.greenFromV[v] - t.greenFromU[u]);
    out[2] = clampByte(l + t.blueFromU[u]);
}

// Alpha ramp factor of one axis: 0 at the outer border, 1 inside.
inline float edgeFactor(float e, float size, int position) {
    const float p = static_cast<float>(position);
    // Worked, with e = 4 and size = 100: positions 0 to 3 give 0, 0.25, 0.5 and 0.75, positions 4
    // to 96 give 1 (96 through the last branch), and 97, 98 and 99 give 0.75, 0.5 and 0.25. With e
    // = 0 the first test never holds for a non-negative position, so the factor is 1 and nothing
    // divides by zero.
    if (e > p) return 1.0f - (e - p) / e;
    if (size - e > p) return 1.0f;
    return 1.0f - (p - (size - e)) / e;
}

// Negative, NaN and infinite widths become 0, which turns that axis's ramp off.
inline float usableEdge(float e) { return (e > 0.0f && std::isfinite(e)) ? e : 0.0f; }

#if defined(__SSE2__)
// The vector path computes every table term with 16-bit multiplies whose
// floor matches the tables' arithmetic shift exactly:
//   luma       (1192 y') >> 10          = mulhi(y' << 6, 1192)
//   redFromV   (1634 v' + 512) >> 10    = (mulhi(v' << 7, 1634) + 1) >> 1
//   greenFromU (401 u') >> 10           = mulhi(u' << 6, 401)
//   greenFromV (832 v' - 512) >> 10     = (mulhi(v' << 7, 832) - 1) >> 1
//   blueFromU  (2066 u' + 512) >> 10    = (mulhi(u' << 7, 2066) + 1) >> 1
// (floor(floor(a) / 2) = floor(a / 2)), and the byte packing clamps to 0..255.
struct ChromaTerms {
    __m128i red[2], green[2], blue[2];   // per pixel, pixels 0..7 and 8..15
};

// Reads the 8 U and 8 V samples of 16 pixels and removes the 128 offset in 16 bits. After the
// shift, v' << 7 spans -16384..16256 and y' << 6 reaches at most 15296, so both stay in int16
// range. Green is returned as one summed term for the caller to subtract. Unpacking each vector
// with itself repeats samples 0..3 and 4..7 pairwise, giving the values for pixels 0..7 and 8..15.
inline ChromaTerms chromaTerms(const uint8_t* u8, const uint8_t* v8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u8)), zero), c128);
    const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v8)), zero), c128);
    const __m128i u6 = _mm_slli_epi16(u, 6);
    const __m128i u7 = _mm_slli_epi16(u, 7);
    const __m128i v7 = _mm_slli_epi16(v, 7);
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(v7, _mm_set1_epi16(1634)), one), 1);
    const __m128i gu = _mm_mulhi_epi16(u6, _mm_set1_epi16(401));
    const __m128i gv = _mm_srai_epi16(_mm_sub_epi16(_mm_mulhi_epi16(v7, _mm_set1_epi16(832)), one), 1);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(u7, _mm_set1_epi16(2066)), one), 1);
    const __m128i g = _mm_add_epi16(gu, gv);
    ChromaTerms c;
    c.red[0] = _mm_unpacklo_epi16(r, r);
    c.red[1] = _mm_unpackhi_epi16(r, r);
    c.green[0] = _mm_unpacklo_epi16(g, g);
    c.green[1] = _mm_unpackhi_epi16(g, g);
    c.blue[0] = _mm_unpacklo_epi16(b, b);
    c.blue[1] = _mm_unpackhi_epi16(b, b);
    return c;
}

inline __m128i lumaTerm(__m128i y16) {
    return _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y16, _mm_set1_epi16(16)), 6), _mm_set1_epi16(1192));
}

// Interleaving R with G and B with A as bytes, then those pairs as 16-bit words, yields R, G, B, A
// per pixel. The four unaligned stores write the 64 bytes of 16 pixels.
inline void storeRgba(uint8_t* out, __m128i r, __m128i g, __m128i b, __m128i a) {
    const __m128i rgLo = _mm_unpacklo_epi8(r, g);
    const __m128i rgHi = _mm_unpackhi_epi8(r, g);
    const __m128i baLo = _mm_unpacklo_epi8(b, a);
    const __m128i baHi = _mm_unpackhi_epi8(b, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rgLo, baLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(rgLo, baLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(rgHi, baHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(rgHi, baHi));
}

// 16 pixels from x (even): R, G, B as packed bytes.
inline void rgb16(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int x, __m128i& r,
                  __m128i& g, __m128i& b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + x));
    const __m128i l0 = lumaTerm(_mm_unpacklo_epi8(y, zero));
    const __m128i l1 = lumaTerm(_mm_unpackhi_epi8(y, zero));
    const ChromaTerms c = chromaTerms(uRow + (x >> 1), vRow + (x >> 1));
    // Sums stay within int16, since luma reaches at most 278 and the red term at most 203. packus
    // saturates them to 0..255 as clampByte does.
    r = _mm_packus_epi16(_mm_add_epi16(l0, c.red[0]), _mm_add_epi16(l1, c.red[1]));
    g = _mm_packus_epi16(_mm_sub_epi16(l0, c.green[0]), _mm_sub_epi16(l1, c.green[1]));
    b = _mm_packus_epi16(_mm_add_epi16(l0, c.blue[0]), _mm_add_epi16(l1, c.blue[1]));
}
#endif

} // namespace

void convertYuvToRgba(const YuvTables& t, const VideoFramePlanes& frame, int width, int height,
                      uint8_t* buffer, int pitch, const Vector2f& softEdgesSize) {
    if (width <= 0 || height <= 0 || !buffer || !frame.planes[0] || !frame.planes[1] || !frame.planes[2]) return;
    const float ex = usableEdge(softEdgesSize.x);
    const float ey = usableEdge(softEdgesSize.y);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* yRow = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        // Each chroma row serves two luma rows (y >> 1), as each chroma column serves two pixels
        // (x >> 1).
        const uint8_t* uRow = frame.planes[1] + static_cast<ptrdiff_t>(y >> 1) * frame.strides[1];
        const uint8_t* vRow = frame.planes[2] + static_cast<ptrdiff_t>(y >> 1) * frame.strides[1];
        uint8_t* out = buffer + static_cast<ptrdiff_t>(y) * pitch;
        int x = 0;
#if defined(__SSE2__)
        const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
        // Example: width 100 gives 6 vector runs covering 96 pixels, and the scalar loop writes
        // the last 4.
        for (; x + 16 <= width; x += 16) {
            __m128i r, g, b;
            rgb16(yRow, uRow, vRow, x, r, g, b);
            storeRgba(out + 4 * x, r, g, b, opaque);
        }
#endif
        for (; x < width; ++x) {
            pixelFromTables(t, yRow[x], uRow[x >> 1], vRow[x >> 1], out + 4 * x);
            out[4 * x + 3] = 255;
        }
        if (ex <= 0.0f && ey <= 0.0f) continue;
        const float ay = edgeFactor(ey, h, y);
        const float rowAlpha = ay * 255.0f;
        // A row inside a top or bottom ramp scales every pixel's alpha. Alpha is truncated, not
        // rounded: a factor of 0.75 gives int(191.25) = 191.
        if (ay != 1.0f) {
            for (int i = 0; i < width; ++i)
                out[4 * i + 3] = static_cast<uint8_t>(static_cast<int>(rowAlpha * edgeFactor(ex, w, i)));
        } else if (ex > 0.0f) {
            // Inside the top and bottom ramps only the side columns differ from 255.
            for (int i = 0; i < width && ex > static_cast<float>(i); ++i)
                out[4 * i + 3] = static_cast<uint8_t>(static_cast<int>(rowAlpha * edgeFactor(ex, w, i)));
            // Walks in from the right while a column falls in edgeFactor's last branch. Example,
            // width 100 and ex 4: columns 99, 98, 97 and 96 get 63, 127, 191 and 255, and column
            // 95 stops the loop. The left loop wrote 0, 63, 127 and 191 to columns 0 to 3.
            for (int i = width - 1; i >= 0 && !(w - ex > static_cast<float>(i)); --i)
                out[4 * i + 3] = static_cast<uint8_t>(static_cast<int>(rowAlpha * edgeFactor(ex, w, i)));
        }
    }
}

void convertYuvToRgbaAlphaHalf(const YuvTables& t, const VideoFramePlanes& frame, int width, int height,
                               uint8_t* buffer, int pitch) {
    // An odd width drops its last column: width 101 gives 50 output pixels, with colour from
    // columns 0..49 and alpha from 50..99. Chroma is indexed with x < half only, so colour uses
    // the left half of the chroma planes.
    const int half = width / 2;
    if (half <= 0 || height <= 0 || !buffer || !frame.planes[0] || !frame.planes[1] || !frame.planes[2]) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* yRow = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        const uint8_t* aRow = yRow + half;
        const uint8_t* uRow = frame.planes[1] + static_cast<ptrdiff_t>(y >> 1) * frame.strides[1];
        const uint8_t* vRow = frame.planes[2] + static_cast<ptrdiff_t>(y >> 1) * frame.strides[1];
        uint8_t* out = buffer + static_cast<ptrdiff_t>(y) * pitch;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= half; x += 16) {
            __m128i r, g, b;
            rgb16(yRow, uRow, vRow, x, r, g, b);
            const __m128i ay = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aRow + x));
            // Alpha gets the same video-range expansion as luma: samples up to 16 give 0, 17 gives
            // 1, 235 gives 254, and 236 or more saturate to 255. This matches
            // clampByte(t.luma[...]) in the scalar loop.
            const __m128i a = _mm_packus_epi16(lumaTerm(_mm_unpacklo_epi8(ay, zero)),
                                               lumaTerm(_mm_unpackhi_epi8(ay, zero)));
            // Pixels with alpha 0 have their colour zeroed as well, as in the scalar branch. Other
            // pixels keep their full colour.
            const __m128i clear = _mm_cmpeq_epi8(a, zero);
            storeRgba(out + 4 * x, _mm_andnot_si128(clear, r), _mm_andnot_si128(clear, g),
                      _mm_andnot_si128(clear, b), a);
        }
#endif
        for (; x < half; ++x) {
            uint8_t* p = out + 4 * x;
            const uint8_t a = clampByte(t.luma[aRow[x]]);
            if (a == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            pixelFromTables(t, yRow[x], uRow[x >> 1], vRow[x >> 1], p);
            p[3] = a;
        }
    }
}

} // namespace QeltEngine
