/*
 * Feeds arbitrary bytes to each parser of outside files. For the PNG decoder and the XML depth
 * guard it also checks the result against a second implementation and aborts on any difference, so
 * the fuzzer keeps that input. Most targets wrap the bytes in Input, a memory stream paired with a
 * LogBatch that gathers the rows the parsers write and then drops them. Video decoders open files
 * by name, so their inputs are first written into a temporary folder that is made the resource
 * root. Caps on picture size, entries, reads and frames bound the work done per input.
 */
#include "unit/fuzz/FuzzTargets.h"

#include "foundation/DataStream.h"
#include "media/OggVideoDecoder.h"
#include "media/WebmVideoDecoder.h"
#include "platform/audio/AudioSource.h"
#include "foundation/Log.h"
#include "resources/BitmapFont.h"
#include "resources/FreeTypeFont.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "resources/XMLDocument.h"
#include "resources/XMLParseScan.h"
#include "scene/CompositionScriptScan.h"
#include "scene/ParticleDescriptor.h"
#include "scene3d/QeltModel.h"
#include "script/StringManager.h"

#include <tinyxml.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace QeltEngine;

namespace QeltFuzz {

namespace {

// A stream over the bytes; the rows the parsers write are gathered and
// dropped, so a long run does not fill the log.
struct Input {
    // Empty input still gets a non-null pointer. Because rows is declared before stream, it is
    // built first and destroyed last, so it gathers rows for the stream's whole life. The extra
    // reference is taken because the stream lives inside this struct rather than being owned
    // through its count.
    Input(const uint8_t* data, size_t size)
        : stream(size ? data : reinterpret_cast<const uint8_t*>(""), static_cast<uint32_t>(size)) {
        stream.retain();
    }
    LogBatch rows;
    MemoryDataStream stream;
    ~Input() { rows.takeText(); }
};

} // namespace

// Applies one to eight edits in turn, each to the result of the one before, so the same seed
// always gives the same mutant. The point at is drawn against the current size and may equal it,
// which means the end.
std::vector<uint8_t> Mutator::mutate(const std::vector<uint8_t>& input) {
    std::vector<uint8_t> out = input;
    static const uint8_t kSpecial[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<', '>', '"', '&', '=', '\n', '9'};
    const int edits = 1 + static_cast<int>(below(8));
    for (int e = 0; e < edits; ++e) {
        const size_t at = below(out.size() + 1);
        switch (below(7)) {
        case 0:
            if (!out.empty()) out[below(out.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1:
            if (!out.empty()) out[below(out.size())] = kSpecial[below(sizeof kSpecial)];
            break;
        case 2: out.resize(at); break;
        case 3: {
            // The erase length is clamped to the bytes after at. For example, size 10, at 8 and a
            // draw of 5 give n = min(6, 2) = 2, which removes the last two bytes; when at is the
            // end, n is 0.
            const size_t n = std::min<size_t>(below(64) + 1, out.size() - std::min(at, out.size()));
            out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
            break;
        }
        case 4: {
            if (out.empty()) break;
            // Copies a run of up to 256 bytes that starts inside the data and inserts it one to
            // four times at at.
            const size_t from = below(out.size());
            const size_t n = std::min<size_t>(below(256) + 1, out.size() - from);
            std::vector<uint8_t> run(out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(from + n));
            const size_t times = 1 + below(4);
            for (size_t t = 0; t < times; ++t) out.insert(out.begin() + static_cast<long>(at), run.begin(), run.end());
            break;
        }
        case 5: {
            // A 32-bit value set to an extreme, for sizes and counts.
            if (out.size() < 4) break;
            // p is at most size - 4, so the four bytes written stay inside the data; memcpy stores
            // the value in the machine's byte order.
            const size_t p = below(out.size() - 3);
            const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 16384, 65535};
            const uint32_t v = values[below(7)];
            std::memcpy(&out[p], &v, 4);
            break;
        }
        // The remaining case inserts the low byte of a fresh random value.
        default: out.insert(out.begin() + static_cast<long>(at), static_cast<uint8_t>(next())); break;
        }
    }
    return out;
}

namespace {

// What one decoder produced, reduced by describe() to text that can be compared; the pixels are
// compared separately.
struct PngOutcome {
    std::unique_ptr<uint8_t[]> pixels;
    TextureSize image{}, texture{};
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    std::string rows;

    std::string describe() const {
        char text[128];
        std::snprintf(text, sizeof text, "%s %ux%u in %ux%u, format %d, %u bytes", pixels ? "picture" : "nothing",
                      image.width, image.height, texture.width, texture.height, static_cast<int>(format), memory);
        // The log rows are part of the text, so the two decoders must also write the same rows.
        return text + ("; rows:\n" + rows);
    }
};

// Each decoder gets its own Input, so the two runs share no stream position and no rows.
PngOutcome decodePngThrough(bool engine, const uint8_t* data, size_t size) {
    Input in(data, size);
    PngOutcome o;
    o.pixels.reset(engine ? decodePngImage(&in.stream, o.image, o.texture, o.format, o.memory)
                          : decodePngImageWithLibpng(&in.stream, o.image, o.texture, o.format, o.memory));
    o.rows = in.rows.takeText();
    return o;
}

// The engine's decoder (its direct path first) and libpng alone must agree
// on every file: result, sizes, pixels and rows. A difference aborts, so the
// fuzzer keeps the file.
void decodePng(const uint8_t* data, size_t size) {
    const PngOutcome engine = decodePngThrough(true, data, size), libpng = decodePngThrough(false, data, size);
    const std::string seen = engine.describe(), expected = libpng.describe();
    // If only one side has pixels, the texts already differ. The pixels are compared over
    // engine.memory bytes, a size that appears in both texts.
    const bool samePixels = !engine.pixels || !libpng.pixels ||
                            std::memcmp(engine.pixels.get(), libpng.pixels.get(), engine.memory) == 0;
    if (seen == expected && samePixels) return;
    std::fprintf(stderr, "The PNG decoder and libpng alone differ on a file of %zu bytes.\nEngine: %s\nlibpng: %s\n%s",
                 size, seen.c_str(), expected.c_str(), samePixels ? "" : "The pixels differ.\n");
    std::abort();
}

// Sets every whole chunk's CRC right; true when one changed.
bool fixChunkCrcs(std::vector<uint8_t>& png) {
    // After the 8-byte signature, each chunk holds a 4-byte big-endian length, a 4-byte type, the
    // data, and a CRC-32 over the type and the data. The walk stops at the first chunk whose
    // length runs past the end.
    bool changed = false;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint8_t* p = &png[pos];
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (length > png.size() - pos - 12) break;
        // For example, an empty IEND chunk has length 0, so its CRC covers only the 4 type bytes
        // and is written at pos + 8.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, p + 4, length + 4));
        uint8_t* at = &png[pos + 8 + length];
        const uint8_t want[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        if (std::memcmp(at, want, 4) != 0) {
            std::memcpy(at, want, 4);
            changed = true;
        }
        pos += 12 + static_cast<size_t>(length);
    }
    return changed;
}

} // namespace

// The file as given, then with its chunks' CRCs made right, so that changes
// inside the image data reach the inflate and the row filters; each through
// both decoders.
void fuzzPng(const uint8_t* data, size_t size) {
    decodePng(data, size);
    std::vector<uint8_t> fixed(data, data + size);
    // The second decode runs only when a CRC actually changed; otherwise it would repeat the
    // first.
    if (fixChunkCrcs(fixed)) decodePng(fixed.data(), fixed.size());
}

void fuzzJpeg(const uint8_t* data, size_t size) {
    Input in(data, size);
    TextureSize image{}, texture{};
    uint32_t memory = 0;
    // Pictures beyond a few megapixels only cost time here.
    if (size >= 10 && data[0] == 0xFF && data[1] == 0xD8) {
        // Looks for the first SOFn marker (0xFFC0 to 0xFFCF, leaving out 0xC4 and 0xCC). After the
        // marker come a 2-byte length and a precision byte, then the height and the width. The
        // scan runs over raw bytes, so the first matching pair wins.
        for (size_t i = 2; i + 8 < size; ++i)
            if (data[i] == 0xFF && (data[i + 1] & 0xF0) == 0xC0 && data[i + 1] != 0xC4 && data[i + 1] != 0xCC) {
                const uint32_t h = (data[i + 5] << 8) | data[i + 6], w = (data[i + 7] << 8) | data[i + 8];
                // 4 << 20 is 4194304 pixels: a 2048 by 2048 picture is decoded, while 2049 by 2048
                // is skipped.
                if (static_cast<uint64_t>(w) * h > (4u << 20)) return;
                break;
            }
    }
    // The parity of the size picks the decoder's boolean argument, so both settings are reached;
    // deleting a null result does nothing.
    delete[] decodeJpegImage(&in.stream, image, texture, (size & 1) != 0, memory);
}

void fuzzZip(const uint8_t* data, size_t size) {
    LogBatch rows;
    zip_error_t error;
    zip_error_init(&error);
    // With freep set to 0, libzip never frees the caller's buffer.
    zip_source_t* source = zip_source_buffer_create(size ? data : nullptr, size, 0, &error);
    if (!source) return;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // When the open fails, the source still belongs to the caller and is freed here; after a
    // successful open, zip_close frees it.
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&error);
        rows.takeText();
        return;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // At most 64 entries, and at most 256 reads of 4 KiB per entry (1 MiB), so one input cannot
    // run long.
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        if (DataStream* stream = ResourceManager::getInstance()->openPackageEntry(archive, name)) {
            uint8_t buffer[4096];
            for (int reads = 0; reads < 256 && stream->read(buffer, sizeof buffer) > 0; ++reads) {
            }
            stream->release();
        }
    }
    zip_close(archive);
    zip_error_fini(&error);
    rows.takeText();
}

void fuzzXml(const uint8_t* data, size_t size) {
    Input in(data, size);
    XMLDocument document("fuzz");
    // Only a document that loaded has a root to query.
    if (document.LoadFromStream(&in.stream)) document.GetRoot()->GetString("");
}

namespace {

// A document made from a program of bytes: each byte picks a piece (an
// element opened or closed, attributes with '<' and '>' in their quotes,
// text with references that swallow tags, comments, CDATA, processing
// instructions, declarations, DOCTYPEs, stray '<', UTF-8 lead bytes, NUL,
// and runs of a few hundred open elements with such pieces between them), so
// short programs nest around the depth limit and mutants of them move every
// node boundary.
class XmlProgram {
public:
    XmlProgram(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // Reads pieces until the bytes run out. Past the end, next() gives 0, so a piece that wants
    // more bytes gets 0 for each. For example, the program {0x00} opens "a" because its name byte
    // reads as 0. Since 1 % 4 is not 3, the close then adds "</a >", giving "<a></a >".
    std::string document() {
        while (m_at < m_size) piece(next());
        // Most programs close what they opened; some leave it open.
        if (m_size % 4 != 3) closeAll();
        return m_text;
    }

private:
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <size_t N>
    const char* pick(const char* const (&choices)[N]) { return choices[next() % N]; }

    void open() {
        // The names include a prefixed name with a dot and dashes, a two-byte UTF-8 name and a
        // lone continuation byte.
        static const char* const kNames[] = {"a", "b", "_x", "a:b.c-d", "\xC3\xA9l", "\x80", "r"};
        const char* name = pick(kNames);
        m_open.push_back(name);
        m_text += std::string("<") + name + ">";
    }
    void close() {
        if (m_open.empty()) return;
        // In one close out of three, a space comes before '>'.
        m_text += "</" + m_open.back() + (next() % 3 == 0 ? " >" : ">");
        m_open.pop_back();
    }
    void closeAll() {
        while (!m_open.empty()) close();
    }
    void leaf(uint8_t kind) {
        static const char* const kLeaves[] = {
            "<s/>", "<s />", "<s a='1' a='2'/>", "<e a=\"x>y\" b='<' c=1 d=\"&quot;>\"/>", "<e a=b\"/>",
            "<e a=\"\xC3\"/>", "t &amp; &#65; &#x41; &lt;",
            "&#x<a><b>x1;", "&#<a>#12;", "&#xZ;", "& bare", "x\xC3<s/>y", "x\xE2\x82<s/>", "\xF0<s/><s/>",
            "<!-- <a> -->", "<!-- <a> - ->", "<![CDATA[<a><a>]]>", "<![CDATA[<a>", "<?p>", "<?p x?>",
            "<?p <a> ?>", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\">", "<?xml encoding='>'?>",
            "<?XML encoding=\"latin-1\"?>", "<?xml version=\">\" ?>", "<?xml version=1.0>",
            "<!DOCTYPE r [ <!ELEMENT a (b)> ]>", "<!x>", "< a>", "<1a>", "<>", "</zz>", "</", "<",
            "\xEF\xBB\xBF", "\xEF\xBF\xBE<s/>", " \r\n\t ", "]]>", "-->", "?>", "&#59;", "=\"'"};
        // The kind wraps around the list, so any byte picks a piece.
        const char* text = kLeaves[kind % (sizeof kLeaves / sizeof kLeaves[0])];
        m_text += text;
    }
    void piece(uint8_t op) {
        // Opening has two of the eight codes and closing only one, so documents tend to grow
        // deeper.
        switch (op % 8) {
        case 0: case 1: open(); break;
        case 2: close(); break;
        case 3: leaf(next()); break;
        case 4: {
            // A run of open elements that takes the nesting near the limit,
            // every few levels a piece between them.
            const int count = 200 + next() % 100;
            // For example, after op 4 the bytes 50, 3 and 10 give 250 opens, with leaf kind 3 at
            // levels 0, 11, 22 and so on. Each open still draws its name from the bytes that
            // follow.
            const uint8_t between = next(), every = static_cast<uint8_t>(1 + next() % 64);
            for (int i = 0; i < count; ++i) {
                open();
                if (i % every == 0) leaf(between);
            }
            break;
        }
        case 5: closeAll(); break;
        case 6: m_text += std::string(1, '\0'); break;
        default: m_text += static_cast<char>(next()); break;
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::string m_text;
    std::vector<std::string> m_open;
};

// The deepest element and the most attributes of one element in a tree the
// parser built, walked with a stack of our own.
XMLParseScan::Extent measureParsedTree(const TiXmlDocument& parsed) {
    // A depth-first walk with an explicit stack, since the trees reach hundreds of levels. A
    // top-level element has depth 1; nodes that are not elements are skipped and add no depth.
    XMLParseScan::Extent extent;
    std::vector<std::pair<const TiXmlNode*, int>> pending;
    for (const TiXmlNode* node = parsed.FirstChild(); node; node = node->NextSibling()) pending.emplace_back(node, 0);
    while (!pending.empty()) {
        const auto [node, parentDepth] = pending.back();
        pending.pop_back();
        const TiXmlElement* element = node->ToElement();
        if (!element) continue;
        const int depth = parentDepth + 1;
        extent.depth = std::max(extent.depth, depth);
        int attributes = 0;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ++attributes;
        extent.attributes = std::max(extent.attributes, attributes);
        for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, depth);
    }
    return extent;
}

[[noreturn]] void depthDisagreement(const std::string& text, bool utf8, const std::string& what) {
    std::string shown;
    // Shows at most 2000 bytes, with control and non-ASCII bytes as \xNN escapes, then aborts so
    // the fuzzer keeps the text.
    for (size_t i = 0; i < text.size() && i < 2000; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        shown += escaped;
    }
    std::fprintf(stderr, "The XML depth guard and the parser disagree (%s, %s) on %zu bytes:\n%s\n", what.c_str(),
                 utf8 ? "UTF-8" : "encoding from the text", text.size(), shown.c_str());
    std::abort();
}

// The guard's scan against the tree the parser builds from the same text,
// both ways the documents parse: the same depth and the same most
// attributes, up to four times the limits (deeper than that the parser is
// not run here, its recursion is what the guard keeps away). Then the
// document's own load refuses the text exactly when it passes the limits.
void compareDepthWithParser(const std::string& text, bool utf8) {
    // TinyXML runs only while the scan stays within four times each limit.
    const int depthCap = 4 * XMLDocument::kMaxDepth, attributeCap = 4 * XMLDocument::kMaxAttributesPerElement;
    const XMLParseScan::Extent scanned = XMLParseScan::measure(text, utf8, depthCap, attributeCap);
    if (scanned.depth <= depthCap && scanned.attributes <= attributeCap) {
        std::string padded = text;
        padded.append(XMLDocument::kUtf8Padding, '\0');
        TiXmlDocument parsed;
        // Parses in UTF-8 mode, or in TinyXML's default mode, which takes the encoding from the
        // text.
        parsed.Parse(padded.data(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
        const XMLParseScan::Extent built = measureParsedTree(parsed);
        if (built.depth != scanned.depth || built.attributes != scanned.attributes)
            depthDisagreement(text, utf8,
                              "the scan found depth " + std::to_string(scanned.depth) + " and " +
                                  std::to_string(scanned.attributes) + " attributes, the parser built depth " +
                                  std::to_string(built.depth) + " and " + std::to_string(built.attributes));
    }
    // The document's own load is checked in UTF-8 mode only.
    if (!utf8) return;
    const bool past = scanned.depth > XMLDocument::kMaxDepth || scanned.attributes > XMLDocument::kMaxAttributesPerElement;
    Input in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    XMLDocument document("fuzz");
    document.LoadFromStream(&in.stream);
    // A refusal is recognised by " refused: " in the load's log rows. It must appear exactly when
    // the scan passed either limit.
    const bool refused = in.rows.takeText().find(" refused: ") != std::string::npos;
    if (refused != past) depthDisagreement(text, utf8, past ? "the load took it" : "the load refused it");
}

} // namespace

void fuzzXmlDepth(const uint8_t* data, size_t size) {
    // An odd first byte: the rest is a program of pieces; otherwise the rest
    // is the document itself.
    std::string text;
    // The first byte only selects the mode and is part of neither text; an empty input gives an
    // empty document.
    if (size > 0 && (data[0] & 1))
        text = XmlProgram(data + 1, size - 1).document();
    else if (size > 0)
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    compareDepthWithParser(text, true);
    compareDepthWithParser(text, false);
}

void fuzzFnt(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The page texture is made on the first call and shared by every later input.
    static RefPtr<Texture> page = ResourceManager::getInstance()->createTexture(" fuzz page", 4, 4, TPF_RGBA);
    RefPtr<BitmapFont> font(new BitmapFont("fuzz.fnt", "fuzz.fnt"));
    // The glyph lookups include 0 and 0xFFFF.
    if (font->loadFromStream(&in.stream, page.get()))
        for (uint16_t c : {uint16_t('A'), uint16_t('?'), uint16_t(0), uint16_t(0xFFFF)}) font->getGlyph(c);
}

void fuzzTtf(const uint8_t* data, size_t size) {
    Input in(data, size);
    RefPtr<FreeTypeFont> font(new FreeTypeFont("fuzz.ttf", "fuzz.ttf"));
    if (!font->loadFromStream(&in.stream, nullptr)) return;
    // The parity of the size picks 2.0 or 0.0 as setSize's second argument, so both values are
    // reached.
    font->setSize(24, (size & 1) ? 2.0f : 0.0f);
    for (uint16_t c : {uint16_t('A'), uint16_t('g'), uint16_t(0x4E00), uint16_t(0xFFFD)}) font->getGlyph(c);
    font->getSpaceWidth();
}

void fuzzParticles(const uint8_t* data, size_t size) {
    LogBatch rows;
    // Reads the descriptor, then writes it back into a buffer of the fixed file size, so writing
    // is exercised on whatever reading let through.
    ParticleDescriptor d = ParticleDescriptor::fromBytes(data, size);
    uint8_t out[ParticleDescriptor::kFileSize];
    d.toBytes(out);
    rows.takeText();
}

void fuzzStrings(const uint8_t* data, size_t size) {
    LogBatch rows;
    StringManager::getInstance()->parseStrings(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    rows.takeText();
}

void fuzzModel(const uint8_t* data, size_t size) {
    LogBatch rows;
    QeltModel::setEcho(false);
    QeltModel model;
    QeltModel::parseModel(data, size, "Data/3D/fuzz.bin", model, nullptr);
    rows.takeText();
}

void fuzzAnimation(const uint8_t* data, size_t size) {
    LogBatch rows;
    QeltModel::setEcho(false);
    QeltModel model;
    QeltModel::parseAnimation(data, size, model, nullptr);
    rows.takeText();
}

namespace {

// The video decoders open their files by name through the resource manager:
// each input is written to a folder made for the run (removed at exit) and
// made the resource root.
const std::string& videoFolder() {
    // Made on the first call, with the current folder used if mkdtemp fails. The name ends in '/'
    // so that file names can be appended to it.
    static const std::string folder = [] {
        char pattern[] = "/tmp/qelt-fuzz-video-XXXXXX";
        const char* made = mkdtemp(pattern);
        return made ? std::string(made) + "/" : std::string("./");
    }();
    // Registered once, on the first call; the handler calls videoFolder again, whose folder is
    // already set by then.
    static const bool cleaned = std::atexit([] { std::filesystem::remove_all(videoFolder()); }) == 0;
    (void)cleaned;
    return folder;
}

class VideoInput {
public:
    // The root is set again for every input, and the file is written in full before the decoder
    // opens it by name. m_name keeps only the pointer, so the callers pass string literals.
    VideoInput(const uint8_t* data, size_t size, const char* name) : m_name(name) {
        ResourceManager::getInstance()->setResourceRoot(videoFolder());
        if (FILE* file = std::fopen((videoFolder() + m_name).c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
    }
    // Removes this input's file; the folder itself is removed at exit.
    ~VideoInput() { std::remove((videoFolder() + m_name).c_str()); }
    const char* name() const { return m_name; }

private:
    const char* m_name;
};

void playVideo(VideoDecoder& decoder, const VideoInput& input, size_t size) {
    LogBatch rows;
    // The two low bits of the size choose looping and alpha, so mutants of one file reach all four
    // settings.
    decoder.setLooped((size & 1) != 0);
    decoder.setAlphaChannel((size & 2) != 0);
    if (decoder.open(input.name())) {
        // Each side is clamped to 1..256, so a zero, negative or huge size from a broken header
        // still asks for a small frame.
        const int extent[2] = {std::max(1, std::min(decoder.getWidth(), 256)),
                               std::max(1, std::min(decoder.getHeight(), 256))};
        unsigned char* rgba = nullptr;
        // Twelve frames are pulled first, so the calls that follow reach seeking, the last frame
        // and rewinding on a stream that has already been partly read.
        for (int i = 0; i < 12; ++i) decoder.getFrameRGBA(&rgba, extent);
        VideoFramePlanes planes;
        decoder.decodeNextFrame(&planes);
        decoder.seek(0.5f);
        decoder.getDuration();
        decoder.decodeLastFrame();
        decoder.getFrameRGBA(&rgba, extent);
        decoder.rewind();
        decoder.close();
    }
    rows.takeText();
}

} // namespace

void fuzzWebm(const uint8_t* data, size_t size) {
    VideoInput input(data, size, "fuzz.webm");
    WebmVideoDecoder decoder;
    playVideo(decoder, input, size);
}

void fuzzOggVideo(const uint8_t* data, size_t size) {
    VideoInput input(data, size, "fuzz.ogv");
    OggVideoDecoder decoder;
    playVideo(decoder, input, size);
}

namespace {

void decodeAudio(const uint8_t* data, size_t size) {
    int error = 0;
    // An empty input still gets a non-null pointer. The error code is ignored, as only a crash,
    // hang or leak counts.
    AudioLibrary::AudioSource::decodeAll(size ? data : reinterpret_cast<const uint8_t*>(""), size, error);
}

} // namespace

// Ogg Vorbis and WAV inputs go through the same decoding call.
void fuzzOggVorbis(const uint8_t* data, size_t size) { decodeAudio(data, size); }

void fuzzWav(const uint8_t* data, size_t size) { decodeAudio(data, size); }

void fuzzCompositionScripts(const uint8_t* data, size_t size) {
    // The result is dropped; only the scan itself is exercised.
    CompositionScriptScan::findTopLevelBuilders(std::string(reinterpret_cast<const char*>(data), size));
}

} // namespace QeltFuzz
