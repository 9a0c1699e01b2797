/*
 * Unit tests for how the resource manager finds files. A localised disk name wins over a plain
 * disk name, which wins over package entries. Names that climb out of the root are refused. The
 * tests also cover stream kinds and listing for stored versus deflated zip entries, PNG decoding
 * from a package, damaged packages, and tag changes against textures still held. The
 * ResourceLookup fixture runs before and after each test: it closes any package, points the root
 * at a fresh temp folder and clears the tag. Packages are built on the fly by makeZip, and
 * contentOf reads a file whole so each case compares plain strings.
 */
#include "support/ResourceTestSupport.h"
#include "foundation/DataStream.h"
#include "foundation/PackageDataStream.h"
#include "foundation/PackageRawDataStream.h"
#include "resources/ImageCodecs.h"
#include "resources/Texture.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <zip.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

// One package entry: a name ending in "/" becomes a folder entry and its content is ignored, and
// stored picks ZIP_CM_STORE over deflate so tests reach both package stream kinds.
struct ZipEntry {
    std::string name;
    std::string content;
    bool stored;
};

// Builds a package with libzip; folder entries end with "/".
void makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE makes every call start an empty archive, so cases that reuse the same path
    // never see entries from an earlier case.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The content is copied into malloc memory because the final argument 1 to
        // zip_source_buffer hands the buffer to libzip, which frees it itself.
        char* copy = static_cast<char*>(malloc(e.content.size() + 1));
        memcpy(copy, e.content.data(), e.content.size());
        zip_source_t* source = zip_source_buffer(archive, copy, e.content.size(), 1);
        zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // The index returned by zip_file_add picks the entry; level 9 only matters when deflate is
        // chosen.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // libzip writes and compresses the archive only at zip_close, so the file is complete only
    // once this succeeds.
    ASSERT_EQ(zip_close(archive), 0);
}

// Sizes the buffer from getSize and reads once; a negative result gives an empty string and a
// short read trims it, e.g. 5 of 8 bytes leaves 5 characters.
std::string readAll(DataStream* stream) {
    std::string text(stream->getSize(), '\0');
    int32_t got = stream->read(&text[0], stream->getSize());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Opens a path and gives its content, or "-" when nothing is found.
std::string contentOf(const std::string& path) {
    // "-" tells a missing file apart from an empty one; the stream from openFile is released here
    // once it has been read.
    DataStream* stream = manager()->openFile(path);
    if (!stream) return "-";
    std::string text = readAll(stream);
    stream->release();
    return text;
}

class ResourceLookup : public testing::Test {
protected:
    // The manager is shared by every test, so any package or tag left behind by an earlier test is
    // cleared before the new root is set.
    void SetUp() override {
        manager()->closeDataPackage();
        manager()->setResourceRoot(root.slash());
        manager()->setResourceLocalizationTag("");
        std::filesystem::create_directories(root.slash() + "Data/Sounds");
    }
    // Leaves no package and no tag for whatever runs next on the shared manager.
    void TearDown() override {
        manager()->closeDataPackage();
        manager()->setResourceLocalizationTag("");
    }
    void disk(const std::string& name, const std::string& content) { writeFile(root.slash() + name, content); }

    TempFolder root;
    // Packages are built in their own folder, so the zip never sits under the resource root as a
    // loose file.
    TempFolder packageFolder;
};

} // namespace

// Each row says which of the four places hold Data/a.png. Row two expects "disk" because a plain
// disk file beats even a localised package entry; row five expects "disk_de" because a localised
// disk file wins with no plain disk file present.
TEST_F(ResourceLookup, LocalisedBeforePlainDiskBeforePackage) {
    // Which of the four places hold Data/a.png, and which one must win.
    struct Case {
        bool diskLocalised, diskPlain, packageLocalised, packagePlain;
        const char* expect;
    };
    const Case cases[] = {
        {true, true, true, true, "disk_de"},  {false, true, true, true, "disk"},
        {false, false, true, true, "zip_de"}, {false, false, false, true, "zip"},
        {true, false, false, true, "disk_de"}, {false, false, false, false, "-"},
    };
    manager()->setResourceLocalizationTag("de");
    for (const Case& c : cases) {
        // Earlier rows leave disk files behind, so both are removed first; std::filesystem::remove
        // returns false without throwing when a file is absent.
        std::filesystem::remove(root.slash() + "Data/a_de.png");
        std::filesystem::remove(root.slash() + "Data/a.png");
        if (c.diskLocalised) disk("Data/a_de.png", "disk_de");
        if (c.diskPlain) disk("Data/a.png", "disk");
        // Data/other.txt gives the package one entry even in the last row, where neither a.png is
        // present.
        std::vector<ZipEntry> entries = {{"Data/other.txt", "x", true}};
        if (c.packageLocalised) entries.push_back({"Data/a_de.png", "zip_de", false});
        if (c.packagePlain) entries.push_back({"Data/a.png", "zip", true});
        const std::string zipPath = packageFolder.slash() + "data.zip";
        makeZip(zipPath, entries);
        manager()->openDataPackage(zipPath, "");
        EXPECT_EQ(contentOf("Data/a.png"), c.expect);
        // Closing each time lets the next makeZip truncate a file the manager no longer has open.
        manager()->closeDataPackage();
    }
}

TEST_F(ResourceLookup, LocalisedNames) {
    // localizePath inserts "_" plus the tag before the extension, or at the end when there is no
    // dot.
    EXPECT_EQ(ResourceManager::localizePath("Data/Text/Intro.png", "de"), "Data/Text/Intro_de.png");
    EXPECT_EQ(ResourceManager::localizePath("Data/readme", "de"), "Data/readme_de");
    // The dot is sought across the whole path, folder names included, so "v1.2/readme" becomes
    // "v1_de.2/readme".
    EXPECT_EQ(ResourceManager::localizePath("Data/v1.2/readme", "de"), "Data/v1_de.2/readme");
    disk("Data/readme_de", "localised");
    manager()->setResourceLocalizationTag("de");
    // With the tag set, a lookup of "Data/readme" is served by "Data/readme_de".
    EXPECT_EQ(contentOf("Data/readme"), "localised");
}

TEST_F(ResourceLookup, NamesCannotLeaveTheRootOrThePackage) {
    // The file sits one level above the root, so a name that did escape would return "secret"
    // instead of "-".
    const std::string outside = root.slash() + "../outside-secret.txt";
    writeFile(outside, "secret");
    disk("Data/inside.txt", "inside");
    // The refused names cover a parent step, a parent step after a folder, a bare "..", a
    // double-slash start, backslash separators and a drive letter.
    const char* refused[] = {"../outside-secret.txt", "Data/../../outside-secret.txt", "Data/..",
                             "//etc/passwd", "Data\\..\\..\\x", "C:/Windows/win.ini"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        // A fresh capture per name makes each message check apply to that name alone.
        LogCapture log;
        EXPECT_EQ(contentOf(name), "-");
        EXPECT_FALSE(manager()->resourceExists(name));
        EXPECT_NE(log.text().find("leaves the resource folder"), std::string::npos);
    }
    EXPECT_FALSE(manager()->resourceExists("../"));
    // A listing that would leave the root returns nothing at all.
    EXPECT_TRUE(manager()->listFolder("../", true, true).empty());
    // A tag that would redirect every lookup is refused; the old one stays.
    manager()->setResourceLocalizationTag("de");
    manager()->setResourceLocalizationTag("x/../../y");
    EXPECT_EQ(manager()->getResourceLocalizationTag(), "de");
    // A leading "/" is the package's spelling of a relative name, not an absolute path.
    EXPECT_EQ(contentOf("/Data/inside.txt"), "inside");
    // The file lies outside both temp folders, so it is removed by hand.
    std::filesystem::remove(outside);
}

TEST_F(ResourceLookup, PackageStreamsAndListing) {
    const std::string big(5000, 'z');
    const std::string zipPath = packageFolder.slash() + "data.zip";
    // Music/ is added after its own file and Voice/ has no folder entry, so the listing below must
    // still report each folder, and Voice/ only from its file path.
    makeZip(zipPath, {{"Data/Sounds/", "", true},
                      {"Data/Sounds/door.ogg", "stored-door", true},
                      {"Data/Sounds/Music/theme.ogg", big, false},
                      {"Data/Sounds/Music/", "", true},
                      {"Data/Sounds/Voice/a.ogg", "v", true},
                      {"Data/Sounds/click.wav", "click", false},
                      {"Data/readme.txt", "readme", true}});
    disk("Data/only-on-disk.txt", "disk");
    manager()->openDataPackage(zipPath, "");
    ASSERT_TRUE(manager()->hasDataPackage());

    DataStream* stored = manager()->openFile("Data/Sounds/door.ogg");
    ASSERT_NE(stored, nullptr);
    // Stored entries come back as PackageRawDataStream and deflated ones as PackageDataStream.
    EXPECT_NE(dynamic_cast<PackageRawDataStream*>(stored), nullptr);
    DataStream* deflated = manager()->openFile("Data/Sounds/Music/theme.ogg");
    ASSERT_NE(deflated, nullptr);
    EXPECT_NE(dynamic_cast<PackageDataStream*>(deflated), nullptr);
    EXPECT_EQ(deflated->getSize(), big.size());
    EXPECT_EQ(readAll(deflated), big);
    // After a full read the deflated stream reports position 0 and refuses a seek, even one to 0.
    EXPECT_EQ(deflated->tell(), 0u);
    EXPECT_FALSE(deflated->seek(0));

    // Two stored entries read alternately each keep their own place.
    DataStream* other = manager()->openFile("Data/readme.txt");
    char buffer[8] = {};
    EXPECT_EQ(stored->read(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "stored");
    EXPECT_EQ(other->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "rea");
    // "stored-door" is 11 bytes; 6 were read, so asking for 8 gives the remaining 5.
    EXPECT_EQ(stored->read(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "-door");
    EXPECT_EQ(stored->read(buffer, 8), 0);
    // A seek past the end is accepted, and the next read returns 0 bytes.
    EXPECT_TRUE(stored->seek(100));
    EXPECT_EQ(stored->read(buffer, 8), 0);
    for (DataStream* s : {stored, deflated, other}) s->release();

    EXPECT_EQ(contentOf("/Data//readme.txt"), "readme");
    // Entries come in the order they first appear in the archive. Deeper files collapse to their
    // folder, and Music/ shows once though two entries name it. The Sounds/ entry itself is left
    // out.
    EXPECT_EQ(manager()->listFolder("Data/Sounds", true, true),
              (std::vector<std::string>{"Data/Sounds/door.ogg", "Data/Sounds/Music/", "Data/Sounds/Voice/",
                                        "Data/Sounds/click.wav"}));
    // A doubled slash and a trailing slash are accepted, and with files off only the folders
    // remain.
    EXPECT_EQ(manager()->listFolder("Data//Sounds/", true, false),
              (std::vector<std::string>{"Data/Sounds/Music/", "Data/Sounds/Voice/"}));
    // With a package, existence is the package's alone.
    EXPECT_TRUE(manager()->resourceExists("Data/readme.txt"));
    EXPECT_FALSE(manager()->resourceExists("Data/only-on-disk.txt"));
    // Loose files still override the package when opened.
    disk("Data/readme.txt", "loose");
    EXPECT_EQ(contentOf("Data/readme.txt"), "loose");
}

TEST_F(ResourceLookup, PngFromThePackageStoredOrDeflated) {
    // 37 by 23 pixels at 4 bytes each gives 3404 bytes, and each byte depends on its position, so
    // a lost or moved byte fails the compare.
    std::vector<uint8_t> rgba(37 * 23 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 13 + i / 97);
    const std::vector<uint8_t> png = makeRgbaPng(37, 23, rgba);
    const std::string bytes(png.begin(), png.end());
    const std::string zipPath = packageFolder.slash() + "data.zip";
    makeZip(zipPath, {{"Data/stored.png", bytes, true}, {"Data/deflated.png", bytes, false}});
    manager()->openDataPackage(zipPath, "");
    ScopedRenderSystem renderSystem(true);
    for (const char* name : {"Data/stored.png", "Data/deflated.png"}) {
        SCOPED_TRACE(name);
        DataStream* stream = manager()->openFile(name);
        ASSERT_NE(stream, nullptr);
        TextureSize image, texture;
        TexturePixelFormat format = TPF_NOT_SET;
        uint32_t memory = 0;
        // The unique_ptr takes the pixel array decodePngImage returns; the stream is released
        // right after decoding.
        std::unique_ptr<uint8_t[]> pixels(decodePngImage(stream, image, texture, format, memory));
        stream->release();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(image.width, 37u);
        EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), pixels.get()));
    }
}

TEST_F(ResourceLookup, BrokenPackagesNeverCrash) {
    const std::string zipPath = packageFolder.slash() + "data.zip";
    // Not a zip at all: a warning, and the disk alone serves.
    const char notZip[] = "PK\x03\x04 this is not really a zip file";
    // sizeof minus one leaves the terminating zero out of the file.
    writeFile(zipPath, std::string(notZip, sizeof notZip - 1));
    disk("Data/a.txt", "disk");
    LogCapture log;
    manager()->openDataPackage(zipPath, "");
    EXPECT_FALSE(manager()->hasDataPackage());
    EXPECT_NE(log.text().find("Data package '" + zipPath + "' is not found or is invalid."), std::string::npos);
    EXPECT_EQ(contentOf("Data/a.txt"), "disk");

    // A deflated entry whose data is damaged: reads fail, nothing crashes.
    std::string payload;
    for (int i = 0; i < 4000; ++i) payload += static_cast<char>('a' + (i * 7919) % 26);
    makeZip(zipPath, {{"Data/x.bin", payload, false}, {"Data/y.bin", payload, true}});
    std::string bytes;
    {
        std::ifstream in(zipPath, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // x.bin comes first: its compressed data starts right after its 30-byte
    // header and 10-byte name.
    for (size_t i = 42; i < 52; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x33);
    writeFile(zipPath, bytes);
    manager()->openDataPackage(zipPath, "");
    ASSERT_TRUE(manager()->hasDataPackage());
    // openFile may already fail on the damaged entry; when it does return a stream, the check
    // below must still hold.
    if (DataStream* stream = manager()->openFile("Data/x.bin")) {
        std::string text(stream->getSize(), '\0');
        int32_t got = stream->read(&text[0], stream->getSize());
        EXPECT_TRUE(got < 0 || text != payload);
        stream->release();
    }
    // The stored entry after the damaged one still reads back in full.
    EXPECT_TRUE(contentOf("Data/y.bin") == payload);
}

// A texture still held when the tag changes keeps its plain file, also for a
// new request of its path; one asked for only now, or again once nothing held
// it, is read localised.
TEST_F(ResourceLookup, ATagChangeReachesOnlyTexturesNotHeld) {
    ScopedRenderSystem renderSystem(false);
    // The plain files are 4 pixels wide and the "_fr" files 8, so a texture's width shows which
    // file it was read from.
    auto png = [](uint32_t width) { return makeRgbaPng(width, 1, std::vector<uint8_t>(width * 4, 255)); };
    writeFile(root.slash() + "Data/a.png", png(4));
    writeFile(root.slash() + "Data/a_fr.png", png(8));
    writeFile(root.slash() + "Data/b.png", png(4));
    writeFile(root.slash() + "Data/b_fr.png", png(8));

    RefPtr<Texture> held = manager()->getTexture("Data/a.png", true);
    ASSERT_EQ(held->getOriginalWidth(), 4);
    manager()->setResourceLocalizationTag("fr");
    // The still-held texture is returned as the same object with its plain width, though the tag
    // is now "fr".
    RefPtr<Texture> again = manager()->getTexture("Data/a.png", true);
    EXPECT_EQ(again.get(), held.get());
    EXPECT_EQ(again->getOriginalWidth(), 4);
    // b.png was never held, so its first request already reads the 8-pixel "_fr" file.
    EXPECT_EQ(manager()->getTexture("Data/b.png", true)->getOriginalWidth(), 8);

    held.reset();
    again.reset();
    finishLoading();
    EXPECT_EQ(manager()->getTexture("Data/a.png", true)->getOriginalWidth(), 8);
}
