#include "resources/PngDirect.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>

namespace QeltEngine::pngdirect {

namespace {

// Longer chunks are past libpng's own allocation limit: it only warns about
// them, and such files are too rare to be worth taking here, so they go to
// libpng.
constexpr uint32_t kMaxChunkLength = 8000000;
// The inflated rows live in a scratch buffer next to the texture; bigger
// images go through libpng's row-by-row path instead.
constexpr size_t kMaxFilteredBytes = 32u << 20;

uint32_t readBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool chunkIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The CRC covers the type and the data.
bool crcMatches(const uint8_t* chunk, uint32_t length) {
    return libdeflate_crc32(0, chunk + 4, static_cast<size_t>(length) + 4) == readBE32(chunk + 8 + length);
}

// Per-thread scratch: the decompressor and the buffers keep their storage
// from one file to the next (the loader thread decodes one after another).
struct Scratch {
    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor;
    std::vector<uint8_t> joined;   // the IDAT data when it spans several chunks
    std::vector<uint8_t> filtered; // the inflated rows, each after its filter byte
    std::vector<uint8_t> zeros;    // the row above the first one (64 KB at most)

    // Big buffers are not kept past the file that needed them.
    void trim() {
        constexpr size_t kKeep = 4u << 20;
        if (joined.capacity() > kKeep) std::vector<uint8_t>().swap(joined);
        if (filtered.capacity() > kKeep) std::vector<uint8_t>().swap(filtered);
    }
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

__m128i load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

void store4(uint8_t* p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

__m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

__m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// One Paeth pixel in 16-bit lanes: pa = |b - c|, pb = |a - c|,
// pc = |a + b - 2c|; the nearest of a, b, c in that order of preference,
// plus the filtered bytes. Returns the pixel in 16-bit lanes.
inline __attribute__((always_inline)) __m128i paethStep(__m128i a, __m128i b, __m128i c, const uint8_t* src) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i towardsB = _mm_sub_epi16(b, c), towardsA = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(towardsB), pb = abs16(towardsA);
    const __m128i pc = abs16(_mm_add_epi16(towardsB, towardsA));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i nearest = select(_mm_cmpeq_epi16(pa, smallest), a, select(_mm_cmpeq_epi16(pb, smallest), b, c));
    return _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(load4(src), zero), nearest), _mm_set1_epi16(0xFF));
}

// One RGBA row: src is the filtered row (without its filter byte), prev the
// row above as decoded (zeros above the first). Every pixel depends on the
// one to its left, so the pixel is the unit; its four bytes go together.
void unfilterRgba(uint8_t* dst, const uint8_t* prev, const uint8_t* src, uint32_t width, uint8_t filter) {
    const size_t bytes = static_cast<size_t>(width) * 4;
    const __m128i zero = _mm_setzero_si128();
    switch (filter) {
    case 0:
        std::memcpy(dst, src, bytes);
        break;
    case 1: {
        __m128i a = zero;
        for (size_t i = 0; i < bytes; i += 4) {
            a = _mm_add_epi8(a, load4(src + i));
            store4(dst + i, a);
        }
        break;
    }
    case 2: {
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(x, b));
        }
        for (; i < bytes; ++i) dst[i] = static_cast<uint8_t>(src[i] + prev[i]);
        break;
    }
    case 3: {
        const __m128i ones = _mm_set1_epi8(1);
        __m128i a = zero;
        for (size_t i = 0; i < bytes; i += 4) {
            const __m128i b = load4(prev + i);
            // (a + b) / 2 rounded down: the rounded-up average less the odd bit.
            const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
            a = _mm_add_epi8(load4(src + i), average);
            store4(dst + i, a);
        }
        break;
    }
    default: {
        __m128i a = zero, c = zero;
        for (size_t i = 0; i < bytes; i += 4) {
            const __m128i b = _mm_unpacklo_epi8(load4(prev + i), zero);
            a = paethStep(a, b, c, src + i);
            store4(dst + i, _mm_packus_epi16(a, zero));
            c = b;
        }
        break;
    }
    }
}

// Two Paeth rows at once. Pixel x - 1 of the lower row needs only pixels
// x - 1 and x - 2 of the upper one, so the two rows' chains (each pixel
// waits for its left neighbour) run side by side.
void unpaethRgbaPair(uint8_t* dst0, uint8_t* dst1, const uint8_t* prev, const uint8_t* src0, const uint8_t* src1,
                     uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero, c0 = zero;       // the upper row's left and upper-left
    __m128i a1 = zero;                  // the lower row's left
    __m128i up1 = zero, upLeft1 = zero; // the upper row's pixels x - 1 and x - 2
    for (size_t x = 0; x < width; ++x) {
        const __m128i b0 = _mm_unpacklo_epi8(load4(prev + 4 * x), zero);
        a0 = paethStep(a0, b0, c0, src0 + 4 * x);
        store4(dst0 + 4 * x, _mm_packus_epi16(a0, zero));
        c0 = b0;
        if (x > 0) {
            a1 = paethStep(a1, up1, upLeft1, src1 + 4 * (x - 1));
            store4(dst1 + 4 * (x - 1), _mm_packus_epi16(a1, zero));
        }
        upLeft1 = up1;
        up1 = a0;
    }
    a1 = paethStep(a1, up1, upLeft1, src1 + 4 * (static_cast<size_t>(width) - 1));
    store4(dst1 + 4 * (static_cast<size_t>(width) - 1), _mm_packus_epi16(a1, zero));
}

// The deflate stream read again, symbols only, with zlib's rules. libdeflate
// takes streams that zlib inside libpng refuses: more than 286 literal/length
// or 30 distance codes, the fixed code's literal/length symbols 286 and 287,
// and codes that leave codewords unused (zlib takes one of those, a single
// codeword, but only as the bit 0; libdeflate reads both bits as it). A
// damaged file must meet libpng's verdict, so the direct path keeps only
// streams that this walk finds whole; incomplete codes are all left to
// libpng, even those zlib takes.
class BitReader {
public:
    BitReader(const uint8_t* data, const uint8_t* end) : m_next(data), m_end(end) {}

    // At least 49 bits while the stream has them. The bits past the count
    // are the stream's next ones, or zero past its end.
    void refill() {
        if (m_end - m_next >= 8) {
            uint64_t word;
            std::memcpy(&word, m_next, 8);
            m_bits |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 48 && m_next < m_end) {
            m_bits |= static_cast<uint64_t>(*m_next++) << m_count;
            m_count += 8;
        }
    }
    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(m_bits & ((uint64_t{1} << n) - 1)); }
    // Below zero once more bits were used than the stream has (only at its
    // end, where a refill adds nothing): the walk checks it and stops.
    int count() const { return m_count; }
    void drop(unsigned n) {
        m_bits >>= n;
        m_count -= static_cast<int>(n);
    }
    // False when the stream ends first.
    bool take(unsigned n, uint32_t& value) {
        if (static_cast<int>(n) > m_count) return false;
        value = peek(n);
        drop(n);
        return true;
    }
    // A stored block: its bytes skipped whole, from the next byte boundary.
    bool skipStored(size_t& length) {
        drop(static_cast<unsigned>(m_count) & 7);
        uint32_t len = 0, inverse = 0;
        if (!take(16, len) || !take(16, inverse) || len != (~inverse & 0xFFFF)) return false;
        const uint8_t* at = m_next - m_count / 8;
        if (static_cast<size_t>(m_end - at) < len) return false;
        m_next = at + len;
        m_bits = 0;
        m_count = 0;
        length = len;
        return true;
    }

private:
    const uint8_t* m_next;
    const uint8_t* m_end;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// What a symbol means to the walk, in one word: its codeword's length (bits
// 0-5, filled in by the code), that length plus the extra bits after the
// codeword (bits 8-13), flags, and the base of a copy's length or distance
// (or the symbol itself for the code lengths' code) from bit 16.
enum : uint32_t {
    kLiteral = 1u << 6,
    kEndOfBlock = 1u << 7,
    kRefused = 1u << 14, // a symbol zlib refuses
};
inline unsigned codewordBits(uint32_t word) { return word & 63; }
inline unsigned symbolBits(uint32_t word) { return (word >> 8) & 63; }

// The literal/length symbols' words, then the distance symbols'.
const uint32_t* symbolWords() {
    static const uint32_t* const words = [] {
        static uint32_t w[288 + 32];
        static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (uint32_t s = 0; s < 256; ++s) w[s] = kLiteral;
        w[256] = kEndOfBlock;
        for (uint32_t s = 257; s < 288; ++s)
            w[s] = s < 286 ? uint32_t{kLengthBase[s - 257]} << 16 | uint32_t{kLengthExtra[s - 257]} << 8 : kRefused;
        for (uint32_t s = 0; s < 32; ++s)
            w[288 + s] = s < 30 ? uint32_t{kDistanceBase[s]} << 16 | uint32_t{kDistanceExtra[s]} << 8 : kRefused;
        return w;
    }();
    return words;
}

// A canonical Huffman code: the first kFastBits bits of a codeword find its
// word in one look-up, longer codewords are counted out bit by bit.
class HuffmanCode {
public:
    // False unless the lengths use every codeword exactly once.
    bool build(const uint8_t* lengths, unsigned count, const uint32_t* words) {
        uint16_t perLength[kMaxBits + 1] = {};
        for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
        perLength[0] = 0;
        int left = 1;
        unsigned longest = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left = 2 * left - perLength[len];
            if (left < 0) return false;
            if (perLength[len]) longest = len;
        }
        if (left != 0) return false;
        std::memcpy(m_perLength, perLength, sizeof perLength);
        uint16_t offset[kMaxBits + 2] = {};
        for (unsigned len = 1; len <= kMaxBits; ++len)
            offset[len + 1] = static_cast<uint16_t>(offset[len] + perLength[len]);
        for (unsigned s = 0; s < count; ++s)
            if (lengths[s]) m_words[offset[lengths[s]]++] = words[s] + lengths[s] * 257u;
        // A complete code whose codewords all fit the table fills it
        // exactly; the prefixes of longer ones keep a length of 0.
        if (longest > kFastBits) std::memset(m_fast, 0, sizeof m_fast);
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFastBits && len <= longest; ++len, code <<= 1) {
            for (unsigned k = 0; k < perLength[len]; ++k, ++code, ++index) {
                // Codewords go into the stream from their top bit down.
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
                for (unsigned i = reversed; i < (1u << kFastBits); i += 1u << len) m_fast[i] = m_words[index];
            }
        }
        return true;
    }

    // The next symbol's word; its codeword is still to be dropped.
    uint32_t lookUp(const BitReader& bits) const {
        const uint32_t entry = m_fast[bits.peek(kFastBits)];
        return codewordBits(entry) != 0 ? entry : lookUpLong(bits);
    }

private:
    uint32_t lookUpLong(const BitReader& bits) const {
        const uint32_t window = bits.peek(kMaxBits);
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            code |= static_cast<int>((window >> (len - 1)) & 1);
            const int count = m_perLength[len];
            if (code < first + count) return m_words[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return kRefused | 1; // not reached: the code is complete
    }

    static constexpr unsigned kMaxBits = 15;
    static constexpr unsigned kFastBits = 10;
    uint16_t m_perLength[kMaxBits + 1];
    uint32_t m_words[288];
    uint32_t m_fast[1u << kFastBits];
};

struct FixedCodes {
    HuffmanCode literals, distances;
    FixedCodes() {
        uint8_t lengths[288];
        for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        literals.build(lengths, 288, symbolWords());
        std::memset(lengths, 5, 32);
        distances.build(lengths, 32, symbolWords() + 288);
    }
};

// The symbols of one compressed block, up to its end; out counts the bytes
// they make, which must stay within expected.
bool walkSymbols(BitReader& reader, const HuffmanCode& literals, const HuffmanCode& distances, size_t& out,
                 size_t expected) {
    // A local reader and count stay in registers.
    BitReader bits = reader;
    size_t made = out;
    for (;;) {
        // A whole copy takes up to 15 + 5 + 15 + 13 bits.
        if (bits.count() < 48) {
            bits.refill();
            if (bits.count() < 0) return false;
        }
        uint32_t word = literals.lookUp(bits);
        if (word & kLiteral) {
            // Up to three literals between refills (45 bits).
            bits.drop(codewordBits(word));
            ++made;
            word = literals.lookUp(bits);
            if ((word & kLiteral) == 0) continue;
            bits.drop(codewordBits(word));
            ++made;
            word = literals.lookUp(bits);
            if ((word & kLiteral) == 0) continue;
            bits.drop(codewordBits(word));
            ++made;
            continue;
        }
        if (word & (kEndOfBlock | kRefused)) {
            bits.drop(codewordBits(word));
            if ((word & kRefused) != 0 || bits.count() < 0 || made > expected) return false;
            reader = bits;
            out = made;
            return true;
        }
        const size_t length = (word >> 16) + (bits.peek(symbolBits(word)) >> codewordBits(word));
        bits.drop(symbolBits(word));
        word = distances.lookUp(bits);
        if (word & kRefused) return false;
        const size_t distance = (word >> 16) + (bits.peek(symbolBits(word)) >> codewordBits(word));
        bits.drop(symbolBits(word));
        if (distance > made) return false;
        made += length;
        if (made > expected) return false;
    }
}

// True when zlib would inflate the stream (header included) to exactly
// expected bytes with nothing wrong before its end.
bool zlibWouldInflate(const uint8_t* in, size_t size, size_t expected) {
    if (size < 2 || (in[1] & 0x20) != 0) return false; // a preset dictionary
    static const FixedCodes fixed;
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    static const uint32_t* const kLengthSymbols = [] {
        static uint32_t w[19];
        for (uint32_t s = 0; s < 19; ++s) w[s] = s << 16;
        return w;
    }();
    BitReader bits(in + 2, in + size);
    size_t out = 0;
    uint32_t last = 0;
    while (last == 0) {
        bits.refill();
        uint32_t type = 0;
        if (!bits.take(1, last) || !bits.take(2, type)) return false;
        if (type == 0) {
            size_t length = 0;
            if (!bits.skipStored(length)) return false;
            out += length;
            if (out > expected) return false;
        } else if (type == 1) {
            if (!walkSymbols(bits, fixed.literals, fixed.distances, out, expected)) return false;
        } else if (type == 2) {
            uint32_t literalCount = 0, distanceCount = 0, lengthCount = 0;
            bits.refill();
            if (!bits.take(5, literalCount) || !bits.take(5, distanceCount) || !bits.take(4, lengthCount))
                return false;
            literalCount += 257;
            distanceCount += 1;
            lengthCount += 4;
            if (literalCount > 286 || distanceCount > 30) return false;
            uint8_t lengths[286 + 30] = {};
            for (uint32_t i = 0; i < lengthCount; ++i) {
                uint32_t length = 0;
                bits.refill();
                if (!bits.take(3, length)) return false;
                lengths[kOrder[i]] = static_cast<uint8_t>(length);
            }
            HuffmanCode lengthCode, literals, distances;
            if (!lengthCode.build(lengths, 19, kLengthSymbols)) return false;
            const uint32_t total = literalCount + distanceCount;
            for (uint32_t i = 0; i < total;) {
                bits.refill();
                const uint32_t word = lengthCode.lookUp(bits);
                bits.drop(codewordBits(word));
                if (bits.count() < 0) return false;
                const uint32_t symbol = word >> 16;
                if (symbol < 16) {
                    lengths[i++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                uint32_t repeat = 0;
                uint8_t value = 0;
                if (symbol == 16) {
                    if (i == 0 || !bits.take(2, repeat)) return false;
                    value = lengths[i - 1];
                    repeat += 3;
                } else if (symbol == 17) {
                    if (!bits.take(3, repeat)) return false;
                    repeat += 3;
                } else {
                    if (!bits.take(7, repeat)) return false;
                    repeat += 11;
                }
                if (repeat > total - i) return false;
                std::memset(lengths + i, value, repeat);
                i += repeat;
            }
            if (lengths[256] == 0 || !literals.build(lengths, literalCount, symbolWords()) ||
                !distances.build(lengths + literalCount, distanceCount, symbolWords() + 288))
                return false;
            if (!walkSymbols(bits, literals, distances, out, expected)) return false;
        } else {
            return false;
        }
    }
    return out == expected;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// One RGB row in place (prev: the row above, already decoded).
void unfilterRgbInPlace(uint8_t* row, const uint8_t* prev, size_t bytes, uint8_t filter) {
    constexpr size_t bpp = 3;
    switch (filter) {
    case 0:
        break;
    case 1:
        for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
        break;
    case 3:
        for (size_t i = 0; i < bytes; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + ((left + prev[i]) >> 1));
        }
        break;
    default:
        for (size_t i = 0; i < bytes; ++i) {
            const uint8_t left = i >= bpp ? row[i - bpp] : 0, upLeft = i >= bpp ? prev[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + paeth(left, prev[i], upLeft));
        }
        break;
    }
}

} // namespace

bool parsePlainPng(const uint8_t* file, size_t size, uint32_t maxSide, PlainPng& out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out = PlainPng();
    if (size < 8 || std::memcmp(file, kSignature, 8) != 0) return false;
    size_t pos = 8;
    bool header = false, palette = false;
    for (;;) {
        if (size - pos < 12) {
            // The image data may end the file: libpng stops reading there too.
            if (!out.idat.empty()) break;
            return false;
        }
        const uint8_t* chunk = file + pos;
        const uint32_t length = readBE32(chunk);
        const uint8_t* type = chunk + 4;
        if (length > kMaxChunkLength || !isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) ||
            !isLetter(type[3]))
            return false;
        if (size - pos - 12 < length) {
            if (!out.idat.empty() && !chunkIs(type, "IDAT")) break;
            return false;
        }
        const uint8_t* data = chunk + 8;
        const bool critical = (type[0] & 0x20) == 0;
        if (!header) {
            if (!chunkIs(type, "IHDR") || length != 13 || !crcMatches(chunk, length)) return false;
            out.width = readBE32(data);
            out.height = readBE32(data + 4);
            const uint8_t depth = data[8], colour = data[9];
            if (out.width == 0 || out.height == 0 || out.width > maxSide || out.height > maxSide || depth != 8 ||
                (colour != 2 && colour != 6) || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return false;
            out.alpha = colour == 6;
            header = true;
        } else if (chunkIs(type, "IDAT")) {
            if (!crcMatches(chunk, length)) return false;
            out.idat.push_back({data, length});
        } else if (!out.idat.empty()) {
            break; // the image data is complete; libpng reads no further either
        } else if (chunkIs(type, "PLTE")) {
            // A suggested palette: allowed once, and checked like libpng checks
            // it (an empty one is an error there, whatever the colour type).
            if (palette || length == 0 || !crcMatches(chunk, length)) return false;
            palette = true;
        } else if (critical || chunkIs(type, "tRNS")) {
            return false;
        }
        pos += 12 + static_cast<size_t>(length);
    }
    const size_t filtered = (static_cast<size_t>(out.width) * (out.alpha ? 4 : 3) + 1) * out.height;
    return filtered <= kMaxFilteredBytes;
}

bool decodePlainPng(const PlainPng& png, uint8_t* pixels, size_t stride) {
    Scratch& s = scratch();
    if (!s.decompressor) s.decompressor.reset(libdeflate_alloc_decompressor());
    if (!s.decompressor || png.idat.empty()) return false;

    const uint8_t* in = png.idat[0].data;
    size_t inSize = png.idat[0].size;
    if (png.idat.size() > 1) {
        inSize = 0;
        for (const PlainPng::Span& span : png.idat) inSize += span.size;
        s.joined.resize(inSize);
        uint8_t* to = s.joined.data();
        for (const PlainPng::Span& span : png.idat) {
            std::memcpy(to, span.data, span.size);
            to += span.size;
        }
        in = s.joined.data();
    }
    const uint32_t bpp = png.alpha ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(png.width) * bpp;
    const size_t expected = (rowBytes + 1) * png.height;
    // zlib inside libpng keeps only the window the stream declares (libpng
    // itself writes small images with a small one); libdeflate looks back
    // over everything. They agree when the window is the largest, or holds
    // the whole image.
    if (inSize < 2 || (in[0] & 0x0F) != 8 || (in[0] >> 4) > 7) return false;
    if ((in[0] >> 4) != 7 && (size_t{1} << ((in[0] >> 4) + 8)) < expected) return false;
    s.filtered.resize(expected);
    size_t usedIn = 0, madeOut = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(s.decompressor.get(), in, inSize,
                                                                   s.filtered.data(), expected, &usedIn, &madeOut);
    bool ok = result == LIBDEFLATE_SUCCESS && usedIn == inSize && madeOut == expected &&
              zlibWouldInflate(in, inSize, expected);
    if (ok) {
        s.zeros.assign(rowBytes, 0);
        const uint8_t* prev = s.zeros.data();
        for (uint32_t y = 0; y < png.height && ok; ++y) {
            uint8_t* row = s.filtered.data() + y * (rowBytes + 1);
            const uint8_t filter = row[0];
            if (filter > 4) {
                ok = false;
                break;
            }
            uint8_t* dst = pixels + y * stride;
            if (png.alpha) {
                uint8_t* next = row + rowBytes + 1;
                if (filter == 4 && y + 1 < png.height && next[0] == 4) {
                    unpaethRgbaPair(dst, dst + stride, prev, row + 1, next + 1, png.width);
                    prev = dst + stride;
                    ++y;
                } else {
                    unfilterRgba(dst, prev, row + 1, png.width, filter);
                    prev = dst;
                }
            } else {
                unfilterRgbInPlace(row + 1, prev, rowBytes, filter);
                prev = row + 1;
                for (uint32_t x = 0; x < png.width; ++x) {
                    dst[4 * x] = row[1 + 3 * x];
                    dst[4 * x + 1] = row[2 + 3 * x];
                    dst[4 * x + 2] = row[3 + 3 * x];
                    dst[4 * x + 3] = 0xFF;
                }
            }
        }
    }
    s.trim();
    return ok;
}

} // namespace QeltEngine::pngdirect
