// A fixed-seed mutation run over every parser of outside files: a few
// hundred mutants of a valid file each, plus the structural cases that once
// broke them (deep nesting, many attributes, huge counts). A crash, a hang or
// a sanitizer report here is a parser fault.
#include "unit/fuzz/FuzzTargets.h"
#include "unit/fuzz/TrueTypeFile.h"
#include "support/AudioFixtures.h"
#include "support/ResourceTestSupport.h"
#include "unit/scene3d/Scene3DTestSupport.h"

#include "resources/XMLDocument.h"
#include "scene/ParticleDescriptor.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace QeltFuzz;

namespace {

constexpr int kMutants = 300;

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// With QELT_FUZZ_SEEDS set to a folder, the runs write their seeds and
// structural cases there (a folder per libFuzzer target) instead of running:
// tools/run-fuzzers.sh starts each target from them.
bool wroteSeeds(Target target, const std::vector<std::vector<uint8_t>>& seeds,
                const std::vector<std::vector<uint8_t>>& structural) {
    const char* root = std::getenv("QELT_FUZZ_SEEDS");
    if (!root || !*root) return false;
    static const std::map<Target, const char*> kNames = {
        {&fuzzPng, "png"},     {&fuzzJpeg, "jpeg"},         {&fuzzZip, "zip"},        {&fuzzXml, "xml"},
        {&fuzzXmlDepth, "xmldepth"},
        {&fuzzFnt, "fnt"},     {&fuzzTtf, "ttf"},           {&fuzzParticles, "particles"},
        {&fuzzStrings, "strings"}, {&fuzzModel, "model"},   {&fuzzAnimation, "animation"},
        {&fuzzWebm, "webm"},   {&fuzzOggVideo, "ogv"},      {&fuzzOggVorbis, "vorbis"}, {&fuzzWav, "wav"},
        {&fuzzCompositionScripts, "compositions"}};
    const std::string folder = std::string(root) + "/" + kNames.at(target) + "/";
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const auto* list : {&seeds, &structural})
        for (const auto& s : *list) {
            std::ofstream out(folder + "generated-" + std::to_string(n++), std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        }
    return true;
}

void run(Target target, const std::vector<std::vector<uint8_t>>& seeds, uint64_t seed,
         const std::vector<std::vector<uint8_t>>& structural = {}) {
    if (wroteSeeds(target, seeds, structural)) return;
    for (const auto& s : seeds) target(s.data(), s.size());
    for (const auto& s : structural) target(s.data(), s.size());
    Mutator mutator(seed);
    for (int i = 0; i < kMutants; ++i) {
        const auto& base = seeds[mutator.below(seeds.size())];
        const std::vector<uint8_t> mutant = mutator.mutate(base);
        target(mutant.data(), mutant.size());
    }
    SUCCEED();
}

std::string fntText(const std::string& chars, const std::string& count = "2") {
    return "<?xml version=\"1.0\"?>\n<font>\n<info face=\"x\" size=\"32\"/>\n"
           "<common lineHeight=\"32\" base=\"26\" scaleW=\"256\" scaleH=\"256\" pages=\"1\"/>\n"
           "<pages><page id=\"0\" file=\"p.png\"/></pages>\n<chars count=\"" + count + "\">" + chars +
           "</chars>\n<kernings count=\"1\"><kerning first=\"65\" second=\"66\" amount=\"-1\"/></kernings>\n</font>\n";
}

std::string unquotedAttributes(int count) {
    std::string text = "<a";
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=1";
    return text + "/>";
}

const char* const kLeadByteEndings[] = {
    "<\xF0", "<a\xE0", "<a\xC3", "<a b\xF4", "<a b='1' c\xED", "<a/><\xEF", "<?xml version=\"1.0\"?><font\xF0",
    "<a>\xC3", "<a><b\xE1", "<!\xF0", "<a b='\xF0", "\xEF\xBB\xBF<\xE2",
};

const std::string kChar =
    "<char id=\"65\" x=\"10\" y=\"20\" width=\"16\" height=\"24\" xoffset=\"1\" yoffset=\"4\" xadvance=\"18\" page=\"0\"/>";

} // namespace

TEST(MutationRun, Png) {
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    QeltTest::PngLayout grey;
    grey.width = 4;
    grey.height = 2;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.bitDepth = 8;
    grey.rows = {0, 50, 100, 150, 200, 250, 30, 60};
    run(&fuzzPng, {QeltTest::makeRgbaPng(8, 8, rgba), QeltTest::makePng(grey)}, 0x9E3779B97F4A7C15ull);
}

TEST(MutationRun, Jpeg) {
    std::vector<uint8_t> samples(16 * 16 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> grey(16 * 16);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i);
    run(&fuzzJpeg, {QeltTest::makeJpeg(16, 16, JCS_RGB, 3, samples), QeltTest::makeJpeg(16, 16, JCS_GRAYSCALE, 1, grey)},
        0xD1B54A32D192ED03ull);
}

TEST(MutationRun, ZipEntries) {
    TempFolder folder;
    const std::string path = folder.slash() + "p.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const char kA[] = "first entry, stored compressed: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    static const char kB[] = "second";
    zip_file_add(archive, "Data/a.txt", zip_source_buffer(archive, kA, sizeof kA - 1, 0), ZIP_FL_OVERWRITE);
    zip_file_add(archive, "Data/b.txt", zip_source_buffer(archive, kB, sizeof kB - 1, 0), ZIP_FL_OVERWRITE);
    ASSERT_EQ(zip_close(archive), 0);
    run(&fuzzZip, {readFile(path)}, 0x2545F4914F6CDD1Dull);
}

TEST(MutationRun, Xml) {
    const std::string valid =
        "<Players>\n    <Profiles CurrentPlayer=\"Ann\">\n        <Player Name=\"A&amp;nn\"/>\n    </Profiles>\n"
        "    <Checksum Value=\"114380029\"/>\n<!-- c --><![CDATA[x]]></Players>";
    std::string wide = "<a";
    for (int i = 0; i < 200000; ++i) wide += " n" + std::to_string(i) + "=\"1\"";
    wide += "/>";
    run(&fuzzXml, {bytes(valid)}, 0x853C49E6748FEA9Bull,
        {bytes(repeat("<a>", 40000) + repeat("</a>", 40000)), bytes(repeat("<a>", 100000)), bytes(wide),
         bytes(repeat("<a b='1'/>", 50000)), bytes("<a>" + repeat("&amp;", 100000) + "</a>"),
         bytes(unquotedAttributes(200000))});
    // A UTF-8 lead byte as the last byte: the parser steps by the length it
    // claims (a read past the end under the sanitizer build).
    for (const char* text : kLeadByteEndings) fuzzXml(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The depth guard against the parser's own nesting: programs of pieces
// (every kind of node between runs of elements that end just below, at and
// just past the limit) and documents given as they are; the fixed cases are
// the two shapes that once hid their depth from the guard, a processing
// instruction ended by '>' alone and a declaration without its '?'.
TEST(MutationRun, XmlDepthGuardAgreesWithTheParser) {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t kind = 0; kind < 48; ++kind) {
        // An odd first byte: a program. A run of 254 to 256 levels with the
        // piece `kind` every few levels, that piece once more and one level
        // opened and closed inside.
        seeds.push_back({1, 4, static_cast<uint8_t>(54 + kind % 3), kind, static_cast<uint8_t>(kind % 7), 3, kind, 0, 2});
        // The piece at the top, before and after an element, then such a run.
        seeds.push_back({1, 3, kind, 0, 5, 3, kind, 4, 55, kind, 3, 5});
    }
    const std::string between = "<!-- c --><?p><![CDATA[<a>]]><!x><s a='>' b=\"<\"/>&#x41;\xC3\xA9";
    for (int depth : {QeltEngine::XMLDocument::kMaxDepth, QeltEngine::XMLDocument::kMaxDepth + 1})
        seeds.push_back(bytes(std::string(1, '\0') + "<?xml version=\"1.0\"?>" + repeat("<a>" + between, depth) +
                              repeat("</a>", depth)));
    const std::string deep = repeat("<a>", 400000);
    run(&fuzzXmlDepth, seeds, 0x2B992DDFA23249D6ull,
        {bytes(std::string(1, '\0') + "<r><?p>" + deep), bytes(std::string(1, '\0') + "<?xml version=\"1.0\">" + deep)});
}

TEST(MutationRun, Utf8LeadByteAtTheEndOfDescriptors) {
    for (const char* text : kLeadByteEndings) fuzzFnt(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

TEST(MutationRun, BitmapFontDescriptors) {
    const std::string twoChars = kChar + "<char id=\"66\" x=\"30\" y=\"20\" width=\"8\" height=\"8\" xoffset=\"0\" "
                                         "yoffset=\"0\" xadvance=\"9\" page=\"0\"/>";
    run(&fuzzFnt, {bytes(fntText(twoChars))}, 0xDA942042E4DD58B5ull,
        {bytes(fntText(repeat(kChar, 20000), "4294967295")), bytes(fntText(kChar, "-1")),
         bytes(repeat("<font>", 40000)),
         bytes(fntText("<char id=\"99999999999\" width=\"-5\" height=\"1e30\" xadvance=\"nan\" page=\"7\"/>"))});
}

TEST(MutationRun, TrueTypeFonts) {
    // A font of our own, so the run (and the fuzzer's seeds) never depend on
    // the machine's fonts; DejaVu, where installed, adds a real font's tables.
    std::vector<std::vector<uint8_t>> fonts = {makeTrueTypeFont()};
    const std::vector<uint8_t> font = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font.empty()) {
        fonts.push_back(font);
        // The whole font is large; its first 64 KB hold the tables the loader
        // reads first, which is where mutants matter most.
        fonts.emplace_back(font.begin(), font.begin() + std::min<size_t>(font.size(), 65536));
    }
    run(&fuzzTtf, fonts, 0x5851F42D4C957F2Dull, {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
}

TEST(MutationRun, ParticleFiles) {
    QeltEngine::ParticleDescriptor d;
    d.emissionRate = 20;
    d.lifetime = 2;
    uint8_t block[QeltEngine::ParticleDescriptor::kFileSize];
    d.toBytes(block);
    run(&fuzzParticles, {std::vector<uint8_t>(block, block + sizeof block)}, 0x14057B7EF767814Full,
        {{}, std::vector<uint8_t>(127, 0xFF), std::vector<uint8_t>(100000, 0x7F)});
}

TEST(MutationRun, StringTables) {
    const std::string valid = "-- comment\nTITLE = \"Hello\"\nMULTI = \"a\\nb \\\"q\\\" c\"\n\nEMPTY = \"\"\n";
    run(&fuzzStrings, {bytes(valid)}, 0x9FB21C651E98DF25ull,
        {bytes(repeat("K = \"", 50000)), bytes(repeat("\\", 100000)), bytes(repeat("A = \"x\"\n", 50000))});
}

namespace {

std::vector<uint8_t> fileBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string fixture(const std::string& relative) { return std::string(QELT_TEST_FIXTURES) + "/" + relative; }

} // namespace

TEST(MutationRun, ModelsAndAnimations) {
    using namespace QeltTest3D;
    const SeedModel seed = seedModel();
    const auto& model = seed.model;
    const auto& animation = seed.animation;
    // Many flat bones whose parent comes last: their linking once took
    // seconds per load.
    MeshSpec flat;
    flat.name = "flat";
    for (int i = 0; i < 65536; ++i) flat.bones.push_back({"b" + std::to_string(i), i, i == 65535 ? -1 : 65535});
    run(&fuzzModel, {model}, 0x3C6EF372FE94F82Bull, {modelFile({flat}).bytes});
    run(&fuzzAnimation, {animation}, 0xA54FF53A5F1D36F1ull);
}

TEST(MutationRun, Videos) {
    run(&fuzzWebm, {readFile(fixture("video/colours.webm")), readFile(fixture("video/colours-alpha.webm"))},
        0x510E527FADE682D1ull);
    run(&fuzzOggVideo, {readFile(fixture("video/colours.ogv")), readFile(fixture("video/colours-sound.ogv"))},
        0x9B05688C2B3E6C1Full, {readFile(fixture("video/colours.webm"))});
}

// Ogg Vorbis: generated files, and files whose damaged setup header made
// libvorbis divide by zero while decoding (SIGFPE).
TEST(MutationRun, OggVorbis) {
    const auto tone = [](uint32_t f, int c) { return 0.5f * std::sin(0.05f * static_cast<float>(f) * (1 + c)); };
    run(&fuzzOggVorbis,
        {fileBytes(AudioFixtures::makeOgg(22050, 1, 4000, tone)), fileBytes(AudioFixtures::makeOgg(44100, 2, 3000, tone))},
        0x1F83D9ABFB41BD6Bull,
        {readFile(fixture("audio/vorbis-fpe-mono.ogg")), readFile(fixture("audio/vorbis-fpe-stereo.ogg"))});
}

// WAV: generated files, with declared sizes and channel counts no file can have.
TEST(MutationRun, Wav) {
    const auto values = AudioFixtures::constant(200, 2, 0.25f);
    const std::string good = AudioFixtures::makeWav(22050, 2, 16, values);
    std::vector<std::vector<uint8_t>> structural;
    for (uint16_t channels : {uint16_t(0), uint16_t(9), uint16_t(255)}) {
        std::string bad = good;
        bad[22] = static_cast<char>(channels & 0xFF);
        bad[23] = static_cast<char>(channels >> 8);
        structural.push_back(fileBytes(bad));
    }
    for (size_t at : {size_t(4), size_t(40)}) {   // the RIFF size, the data size
        std::string bad = good;
        bad[at] = bad[at + 1] = bad[at + 2] = static_cast<char>(0xFF);
        bad[at + 3] = 0x7F;
        structural.push_back(fileBytes(bad));
    }
    run(&fuzzWav,
        {fileBytes(good), fileBytes(AudioFixtures::makeWav(8000, 1, 8, AudioFixtures::constant(100, 1, -0.5f))),
         fileBytes(AudioFixtures::makeWav(44100, 2, 32, values, true))},
        0x5BE0CD19137E2179ull, structural);
}

TEST(MutationRun, CompositionScripts) {
    const std::string script = "outro = function()\n  local b = makeButton()\n  return b\nend\n"
                               "makeButton = function()\n  return CreateCompositionSequence()\nend\n"
                               "-- intro() is made elsewhere\r\nintro = function()\r\nend\r\n";
    run(&fuzzCompositionScripts, {fileBytes(script)}, 0xCBBB9D5DC1059ED8ull,
        {fileBytes(repeat("a = function()\n", 50000)), fileBytes(repeat("a(", 100000)),
         fileBytes(repeat("x", 200000) + " = function()\n")});
}
