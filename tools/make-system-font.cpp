// Generates the engine's built-in system font (SystemFontData.cpp, written into
// the build tree by the build and compiled into qelt_resources):
// renders a free TrueType font with FreeType into one RGBA page image (white,
// coverage in alpha) and writes a BMFont XML descriptor for it.
// Given an output path ending in ".fnt", it writes a bitmap font for the data
// folder instead: the descriptor there and its page "<name>_0.png" beside it
// (the demo's build makes its credits font so).
//
// The build runs it as: make_system_font <font.ttf> <pixel size> <output>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Glyph {
    unsigned code;
    int x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
    std::vector<unsigned char> coverage;
};

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

std::vector<unsigned char> encodePng(const std::vector<unsigned char>& rgba, int width, int height) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "PNG encoding failed\n");
        exit(1);
    }
    png_set_write_fn(png, &out, appendToVector, flushNothing);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void writeBytes(FILE* file, const char* type, const char* name, const unsigned char* data, size_t size) {
    fprintf(file, "const %s %s[] = {", type, name);
    for (size_t i = 0; i < size; ++i) fprintf(file, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", data[i]);
    fprintf(file, "\n};\n");
}

} // namespace

int main(int argc, char** argv) {
    const char* fontPath = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const int pixelSize = argc > 2 ? atoi(argv[2]) : 20;
    const char* outPath = argc > 3 ? argv[3] : "src/resources/SystemFontData.cpp";

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, fontPath, 0, &face)) {
        fprintf(stderr, "can't open %s\n", fontPath);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    const int lineHeight = static_cast<int>((face->size->metrics.height + 63) >> 6);
    const int base = static_cast<int>((face->size->metrics.ascender + 63) >> 6);

    // Latin with Latin-1 and Extended-A, Greek, Cyrillic and common punctuation.
    std::vector<std::pair<unsigned, unsigned>> ranges = {
        {32, 126}, {160, 383}, {900, 974}, {1024, 1119}, {8211, 8212}, {8216, 8222},
        {8224, 8226}, {8230, 8230}, {8240, 8240}, {8249, 8250}, {8364, 8364}, {8482, 8482}};
    std::vector<Glyph> glyphs;
    for (auto& range : ranges)
        for (unsigned code = range.first; code <= range.second; ++code) {
            FT_UInt index = FT_Get_Char_Index(face, code);
            if (index == 0 && code != 32) continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) continue;
            FT_GlyphSlot slot = face->glyph;
            Glyph g;
            g.code = code;
            g.width = static_cast<int>(slot->bitmap.width);
            g.height = static_cast<int>(slot->bitmap.rows);
            g.xoffset = slot->bitmap_left;
            g.yoffset = base - slot->bitmap_top;
            g.xadvance = static_cast<int>(slot->advance.x >> 6);
            g.coverage.resize(static_cast<size_t>(g.width) * g.height);
            for (int y = 0; y < g.height; ++y)
                memcpy(&g.coverage[static_cast<size_t>(y) * g.width], slot->bitmap.buffer + y * slot->bitmap.pitch,
                       static_cast<size_t>(g.width));
            glyphs.push_back(std::move(g));
        }

    // Shelf packing, tallest first, one pixel of space around each glyph.
    const int pageWidth = 512;
    std::vector<Glyph*> order;
    for (Glyph& g : glyphs) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [](Glyph* a, Glyph* b) { return a->height > b->height; });
    int x = 1, y = 1, shelf = 0;
    for (Glyph* g : order) {
        if (x + g->width + 1 > pageWidth) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        g->x = x;
        g->y = y;
        x += g->width + 1;
        shelf = std::max(shelf, g->height);
    }
    int pageHeight = 1;
    while (pageHeight < y + shelf + 1) pageHeight *= 2;

    std::vector<unsigned char> rgba(static_cast<size_t>(pageWidth) * pageHeight * 4, 0);
    for (const Glyph& g : glyphs)
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                unsigned char* p = &rgba[(static_cast<size_t>(g.y + gy) * pageWidth + g.x + gx) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = g.coverage[static_cast<size_t>(gy) * g.width + gx];
            }
    std::vector<unsigned char> png = encodePng(rgba, pageWidth, pageHeight);

    std::string xml = "<?xml version=\"1.0\"?>\n<font>\n";
    xml += "  <info face=\"" + std::string(face->family_name) + "\" size=\"-" + std::to_string(pixelSize) +
           "\" bold=\"0\" italic=\"0\" unicode=\"1\" stretchH=\"100\" smooth=\"1\" aa=\"1\" padding=\"0,0,0,0\" spacing=\"1,1\"/>\n";
    xml += "  <common lineHeight=\"" + std::to_string(lineHeight) + "\" base=\"" + std::to_string(base) +
           "\" scaleW=\"" + std::to_string(pageWidth) + "\" scaleH=\"" + std::to_string(pageHeight) +
           "\" pages=\"1\" packed=\"0\"/>\n";
    const std::string outName = outPath;
    const bool dataFont = outName.size() > 4 && outName.compare(outName.size() - 4, 4, ".fnt") == 0;
    const std::string pagePath = dataFont ? outName.substr(0, outName.size() - 4) + "_0.png" : std::string();
    const std::string pageFile =
        dataFont ? pagePath.substr(pagePath.find_last_of('/') + 1) : std::string("system_font_0.png");
    xml += "  <pages>\n    <page id=\"0\" file=\"" + pageFile + "\"/>\n  </pages>\n";
    xml += "  <chars count=\"" + std::to_string(glyphs.size()) + "\">\n";
    for (const Glyph& g : glyphs) {
        char row[256];
        snprintf(row, sizeof row,
                 "    <char id=\"%u\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" xoffset=\"%d\" yoffset=\"%d\" "
                 "xadvance=\"%d\" page=\"0\" chnl=\"15\"/>\n",
                 g.code, g.x, g.y, g.width, g.height, g.xoffset, g.yoffset, g.xadvance);
        xml += row;
    }
    xml += "  </chars>\n</font>\n";

    if (dataFont) {
        FILE* page = fopen(pagePath.c_str(), "wb");
        FILE* descriptor = page ? fopen(outPath, "w") : nullptr;
        const bool written = descriptor && fwrite(png.data(), 1, png.size(), page) == png.size() &&
                             fwrite(xml.data(), 1, xml.size(), descriptor) == xml.size();
        if (page) fclose(page);
        if (descriptor) fclose(descriptor);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        if (!written) {
            fprintf(stderr, "can't write %s and %s\n", outPath, pagePath.c_str());
            return 1;
        }
        return 0;
    }

    FILE* out = fopen(outPath, "w");
    if (!out) {
        fprintf(stderr, "can't write %s\n", outPath);
        return 1;
    }
    fprintf(out, "// Generated by tools/make-system-font from %s at %d px; do not edit.\n", face->family_name,
            pixelSize);
    fprintf(out, "// %zu glyphs on one %dx%d page.\n", glyphs.size(), pageWidth, pageHeight);
    fprintf(out, "#include \"resources/SystemFontData.h\"\n\nnamespace QeltEngine {\n\n");
    writeBytes(out, "uint8_t", "kSystemFontPagePng", png.data(), png.size());
    fprintf(out, "const uint32_t kSystemFontPagePngSize = %zu;\n\n", png.size());
    writeBytes(out, "char", "kSystemFontDescriptor", reinterpret_cast<const unsigned char*>(xml.data()), xml.size());
    fprintf(out, "const uint32_t kSystemFontDescriptorSize = %zu;\n\n} // namespace QeltEngine\n", xml.size());
    fclose(out);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    printf("%zu glyphs, page %dx%d, PNG %zu bytes, descriptor %zu bytes\n", glyphs.size(), pageWidth, pageHeight,
           png.size(), xml.size());
    return 0;
}
