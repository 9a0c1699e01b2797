/*
 * Builds a complete TrueType file in memory from three hand-made glyphs. glyph() encodes each
 * outline, then makeTrueTypeFont() writes nine tables in tag order behind a table directory, every
 * value big-endian through put16 and put32. glyf and loca depend on each other: each glyph is
 * padded to an even size so loca can store its start as half the byte offset, and head declares
 * that short form. cmap sends 'A' to glyph 1 and 'g' to glyph 2, and every other code goes to
 * glyph 0.
 */
#pragma once
// A small TrueType font written from scratch: the TrueType fuzzer's own
// seed, so it never depends on a font the machine happens to have. 'A' is a
// box with a triangular hole (two contours, one of them with an off-curve
// point), 'g' a plain box; both reach FreeType's outline loader.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QeltFuzz {

namespace TrueTypeDetail {

// Writes the low 16 bits of v, high byte first; any higher bits are dropped.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// One outline point in font units; onCurve false makes it a quadratic control point between its
// neighbours.
struct Point {
    int16_t x, y;
    bool onCurve;
};

// A simple glyph with 16-bit coordinates throughout (no packed forms).
inline std::vector<uint8_t> glyph(const std::vector<std::vector<Point>>& contours) {
    std::vector<uint8_t> out;
    // The box starts inverted so the first point sets all four edges; for 'A' it ends as 0,0 to
    // 600,700.
    int16_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (const auto& contour : contours)
        for (const Point& p : contour) {
            xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y);
            xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
        }
    put16(out, static_cast<uint32_t>(contours.size()));
    for (int16_t v : {xMin, yMin, xMax, yMax}) put16(out, static_cast<uint16_t>(v));
    uint32_t last = 0;
    // Each contour's last point index, counted across the whole glyph: 'A', with two contours of
    // three points, writes 2 and 5.
    for (const auto& contour : contours) put16(out, (last += static_cast<uint32_t>(contour.size())) - 1);
    put16(out, 0);   // no instructions
    for (const auto& contour : contours)
        for (const Point& p : contour) out.push_back(p.onCurve ? 1 : 0);
    // All x values first, then all y values, each as the step from the previous point of the whole
    // glyph, starting at 0: 'A' gives x deltas 0, 300, 300, -200, -100, -100.
    for (bool xs : {true, false}) {
        int16_t previous = 0;
        for (const auto& contour : contours)
            for (const Point& p : contour) {
                const int16_t v = xs ? p.x : p.y;
                put16(out, static_cast<uint16_t>(static_cast<int16_t>(v - previous)));
                previous = v;
            }
    }
    // Even length keeps the halved loca offsets exact: the box glyph is 34 bytes and 'A' is 46.
    if (out.size() & 1) out.push_back(0);
    return out;
}

} // namespace TrueTypeDetail

inline std::vector<uint8_t> makeTrueTypeFont() {
    using namespace TrueTypeDetail;
    // The vector index is the glyph id: 0 is the box for unmapped codes, 1 is 'A' with its inner
    // contour wound the other way, and 2 is 'g', which reaches down to -200.
    const std::vector<std::vector<uint8_t>> glyphs = {
        glyph({{{50, 0, true}, {50, 700, true}, {450, 700, true}, {450, 0, true}}}),   // the missing-glyph box
        glyph({{{0, 0, true}, {300, 700, true}, {600, 0, true}},
               {{400, 100, true}, {300, 400, false}, {200, 100, true}}}),
        glyph({{{60, -200, true}, {60, 500, true}, {440, 500, true}, {440, -200, true}}}),
    };
    const uint16_t advances[] = {500, 600, 500};
    const uint32_t count = static_cast<uint32_t>(glyphs.size());

    // Tables are pushed in tag order, which the directory needs, so loca is built together with
    // glyf but pushed after hmtx.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;   // sorted by tag

    std::vector<uint8_t> cmap;   // format 4 under Windows Unicode: 'A' -> 1, 'g' -> 2
    put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
    const uint16_t ends[] = {'A', 'g', 0xFFFF}, starts[] = {'A', 'g', 0xFFFF};
    // Each delta is added to the code modulo 65536: 'A' (65) plus 1-65 gives glyph 1, and the
    // closing 0xFFFF segment plus 1 wraps to glyph 0.
    const uint16_t deltas[] = {uint16_t(1 - 'A'), uint16_t(2 - 'g'), 1};
    // A format 4 subtable 40 bytes long: a 14-byte header, 8 bytes for each of the three segments
    // and the 2-byte pad written after the end codes.
    put16(cmap, 4), put16(cmap, 16 + 8 * 3), put16(cmap, 0);
    put16(cmap, 6), put16(cmap, 4), put16(cmap, 1), put16(cmap, 2);   // segCountX2, searchRange, selector, shift
    for (uint16_t v : ends) put16(cmap, v);
    put16(cmap, 0);
    for (uint16_t v : starts) put16(cmap, v);
    for (uint16_t v : deltas) put16(cmap, v);
    for (int i = 0; i < 3; ++i) put16(cmap, 0);
    tables.push_back({"cmap", cmap});

    std::vector<uint8_t> glyf, loca;
    for (const auto& g : glyphs) {
        // There is one entry per glyph plus one for the end; with glyph sizes 34, 46 and 34 the
        // entries read 0, 17, 40 and 57.
        put16(loca, static_cast<uint32_t>(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
    }
    put16(loca, static_cast<uint32_t>(glyf.size() / 2));
    tables.push_back({"glyf", glyf});

    std::vector<uint8_t> head;
    put32(head, 0x00010000), put32(head, 0x00010000), put32(head, 0), put32(head, 0x5F0F3CF5);
    // 1000 font units per em, so the 600 advance of 'A' is 0.6 em.
    put16(head, 0x000B), put16(head, 1000);
    for (int i = 0; i < 4; ++i) put32(head, 0);   // created, modified
    // The font's box is the union of all the glyphs: x from 0 ('A') to 600, y from -200 ('g') to
    // 700.
    put16(head, 0), put16(head, static_cast<uint16_t>(-200)), put16(head, 600), put16(head, 700);
    put16(head, 0), put16(head, 8), put16(head, 2), put16(head, 0), put16(head, 0);   // short offsets
    tables.push_back({"head", head});

    std::vector<uint8_t> hhea;
    put32(hhea, 0x00010000), put16(hhea, 800), put16(hhea, static_cast<uint16_t>(-200)), put16(hhea, 0);
    put16(hhea, 600), put16(hhea, 0), put16(hhea, 0), put16(hhea, 600), put16(hhea, 1), put16(hhea, 0);
    for (int i = 0; i < 5; ++i) put16(hhea, 0);   // caret offset, reserved
    // One full metric per glyph, so hmtx carries no trailing side bearings.
    put16(hhea, 0), put16(hhea, count);
    tables.push_back({"hhea", hhea});

    std::vector<uint8_t> hmtx;
    // Glyph 1 ('A') gets a left side bearing of 0, matching its xMin; the others get 50.
    for (uint32_t i = 0; i < count; ++i) put16(hmtx, advances[i]), put16(hmtx, i == 1 ? 0 : 50);
    tables.push_back({"hmtx", hmtx});
    tables.push_back({"loca", loca});

    std::vector<uint8_t> maxp;
    // Version 1.0 with the glyph count, then the most points (6) and contours (2) of any simple
    // glyph, both set by 'A'.
    put32(maxp, 0x00010000), put16(maxp, count), put16(maxp, 6), put16(maxp, 2), put16(maxp, 0), put16(maxp, 0);
    put16(maxp, 2);
    for (int i = 0; i < 8; ++i) put16(maxp, 0);
    tables.push_back({"maxp", maxp});

    std::vector<uint8_t> name;   // family and style, in UTF-16 under Windows Unicode
    const std::u16string strings[] = {u"Seed", u"Regular"};
    // Format 0 with two records; the strings begin after the 6-byte header and two 12-byte
    // records, at byte 30.
    put16(name, 0), put16(name, 2), put16(name, 6 + 12 * 2);
    uint32_t offset = 0;
    for (uint32_t id = 1; id <= 2; ++id) {
        // Byte length of the UTF-16 text: "Seed" is 8 and "Regular" 14, giving string offsets 0
        // and 8.
        const uint32_t length = static_cast<uint32_t>(strings[id - 1].size() * 2);
        put16(name, 3), put16(name, 1), put16(name, 0x409), put16(name, id), put16(name, length), put16(name, offset);
        offset += length;
    }
    for (const auto& s : strings)
        for (char16_t c : s) put16(name, c);
    tables.push_back({"name", name});

    std::vector<uint8_t> post;
    put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) put32(post, 0);
    tables.push_back({"post", post});

    std::vector<uint8_t> font;
    const uint32_t n = static_cast<uint32_t>(tables.size());
    uint32_t power = 1, selector = 0;
    while (power * 2 <= n) power *= 2, ++selector;
    put32(font, 0x00010000), put16(font, n), put16(font, power * 16), put16(font, selector), put16(font, n * 16 - power * 16);
    // Table data starts after the 12-byte header and 16 bytes per directory entry: 156 for nine
    // tables.
    uint32_t at = 12 + 16 * n;
    for (auto& table : tables) {
        const uint32_t length = static_cast<uint32_t>(table.second.size());
        // Pads in place to a multiple of four, so the sum reads whole words and the next table
        // starts aligned; the directory still records the unpadded length.
        table.second.resize((length + 3) & ~3u, 0);
        uint32_t sum = 0;
        // The checksum is the sum of the table's big-endian 32-bit words, wrapping modulo 2^32.
        for (size_t i = 0; i < table.second.size(); i += 4)
            sum += (uint32_t(table.second[i]) << 24) | (uint32_t(table.second[i + 1]) << 16) |
                   (uint32_t(table.second[i + 2]) << 8) | table.second[i + 3];
        for (char c : table.first) font.push_back(static_cast<uint8_t>(c));
        put32(font, sum), put32(font, at), put32(font, length);
        at += static_cast<uint32_t>(table.second.size());
    }
    for (const auto& table : tables) font.insert(font.end(), table.second.begin(), table.second.end());
    return font;
}

} // namespace QeltFuzz
