// File lookup: localisation, loose files on disk, the zip data package.
#include "files/FileLookup.h"

#include "foundation/DataStream.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "foundation/PackageDataStream.h"
#include "foundation/PackageRawDataStream.h"
#include "foundation/RegularFile.h"
#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace QeltEngine {

namespace {

// Collapses each "//" pair to one slash by appending the first and skipping the second:
// "ui//menu.lua" becomes "ui/menu.lua".
std::string replaceDoubleSlashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;
    }
    return out;
}

std::string packageEntryName(const std::string& path) { return normalizePackagePath(path); }

// Adds "/" only when the root lacks a trailing separator: ("data", "a.png") and ("data/", "a.png")
// both give "data/a.png"; an empty name returns the root.
std::string joinRootAndName(const std::string& root, const std::string& name) {
    if (name.empty()) return root;
    if (root.empty() || root.back() == '/' || root.back() == '\\') return root + name;
    return root + "/" + name;
}

// Zip headers store their numbers little-endian: the bytes 50 4B 03 04 read as 0x04034b50.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readAt(FILE* file, uint64_t offset, void* buffer, size_t count) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(buffer, 1, count, file) == count;
}

} // namespace

FileLookup::~FileLookup() { closeDataPackage(); }

// Refuses a name holding a NUL, one that is absolute after normalising, one with a drive letter,
// or one with any ".." component between "/" or "\" separators: "a/../b" fails while "a..b" and
// "..x" pass.
bool FileLookup::isSafeResourcePath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    // One leading "/" is the package's own spelling of a relative name; after
    // it the name must not be absolute.
    std::string name = packageEntryName(path);
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    if (name.size() >= 2 && name[1] == ':') return false; // drive letter
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

std::string FileLookup::makeKey(const std::string& path) const {
    return joinPath(m_root, path);
}

std::string FileLookup::joinPath(const std::string& root, const std::string& name) {
    return joinRootAndName(root, name);
}

// Any non-empty root gets a trailing "/" so later joins need none; an empty root leaves names
// relative.
void FileLookup::setRoot(const std::string& root) {
    m_root = root;
    if (!m_root.empty() && m_root.back() != '/') m_root += '/';
}

void FileLookup::setLocalizationTag(const std::string& tag) {
    // The tag is spliced into every name looked up; it must stay a plain word.
    if (tag.find_first_of("/\\:") != std::string::npos || tag.find("..") != std::string::npos ||
        tag.find('\0') != std::string::npos) {
        Log::writeError("Invalid resource localization tag '%s'.", tag.c_str());
        return;
    }
    std::lock_guard<std::mutex> guard(m_tagLock);
    m_localizationTag = tag;
}

// Returns a copy taken under the lock, so a lookup works with one whole tag even if another thread
// sets a new one meanwhile.
std::string FileLookup::getLocalizationTag() const {
    std::lock_guard<std::mutex> guard(m_tagLock);
    return m_localizationTag;
}

// Puts "_" and the tag before the last dot: ("music/theme.ogg", "de") gives "music/theme_de.ogg";
// "readme" gives "readme_de".
std::string FileLookup::localizePath(const std::string& name, const std::string& tag) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_" + tag;
    return name.substr(0, dot) + "_" + tag + name.substr(dot);
}

DataStream* FileLookup::openFile(const std::string& relativePath) {
    return openFile(relativePath, m_root);
}

// The caller's name is checked before any join; disk lookups then use the root joined with the
// normalised name, package lookups the name as given.
DataStream* FileLookup::openFile(const std::string& relativePath, const std::string& root) {
    if (!isSafeResourcePath(relativePath)) {
        Log::writeError("Resource path '%s' leaves the resource folder.", relativePath.c_str());
        return nullptr;
    }
    return lookupFile(joinPath(root, packageEntryName(relativePath)), relativePath);
}

// Tries the localised disk file, the plain disk file, the localised package entry and the plain
// package entry, in that order, returning the first that opens; loose disk files therefore win
// over the package.
DataStream* FileLookup::lookupFile(const std::string& fullPath, const std::string& relativePath) {
    const std::string tag = getLocalizationTag();
    if (!tag.empty())
        if (DataStream* stream = openDiskFile(localizePath(fullPath, tag))) return stream;
    if (DataStream* stream = openDiskFile(fullPath)) return stream;
    if (m_dataPackage) {
        // The lock is held across both entry opens, since the streams made there share the archive
        // and its file handle under the same lock.
        std::lock_guard<std::mutex> guard(m_packageLock);
        if (!tag.empty())
            if (DataStream* stream = openPackageEntry(m_dataPackage, localizePath(relativePath, tag)))
                return stream;
        if (DataStream* stream = openPackageEntry(m_dataPackage, relativePath)) return stream;
    }
    return nullptr;
}

// The stream returned carries one retained reference that the caller owns and must release, as the
// audio manager's openResource does.
DataStream* FileLookup::openDiskFile(const std::string& fullPath) {
    if (!fileExists(fullPath)) return nullptr;
    // What is there must be a regular file: a device or a FIFO at a content
    // path would never end or never answer. Streams are read piecewise, so
    // the size is bounded by the readers that read whole files.
    std::string why;
    FILE* file = openRegularFile(fullPath, UINT64_MAX, why);
    if (!file) {
        Log::writeError("File '%s' can't be opened: %s.", fullPath.c_str(), why.c_str());
        return nullptr;
    }
    FileDataStream* stream = new FileDataStream(file, fullPath);
    stream->retain();
    return stream;
}

// A stored, unencrypted entry with a known local header is read straight from the package file;
// every other entry goes through libzip. Null when no entry has the name, or after a logged error.
DataStream* FileLookup::openPackageEntry(zip* archive, const std::string& relativePath) {
    const std::string entryName = packageEntryName(relativePath);
    zip_int64_t index = zip_name_locate(archive, entryName.c_str(), 0);
    if (index < 0) return nullptr;
    zip_stat_t info;
    zip_stat_init(&info);
    int result = zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info);
    if (result != 0) {
        Log::writeError("zip_stat_index result == %d", result);
        return nullptr;
    }
    // Stream sizes and offsets are 32-bit, so entries above 4 GiB are refused here.
    if (info.size > 0xFFFFFFFFull) {
        Log::writeError("Error opening file '%s' in package: %s", relativePath.c_str(), "entry too large");
        return nullptr;
    }

    DataStream* stream = nullptr;
    const bool stored = (info.valid & ZIP_STAT_COMP_METHOD) && info.comp_method == ZIP_CM_STORE &&
                        (!(info.valid & ZIP_STAT_ENCRYPTION_METHOD) || info.encryption_method == ZIP_EM_NONE);
    // Equal sizes confirm the stored data is the entry itself; the raw path also needs the second
    // file handle, which exists only when fopen succeeded in openDataPackage.
    if (stored && m_packageFile && info.comp_size == info.size) {
        auto it = m_packageEntries.find(entryName);
        uint8_t header[30];
        if (it != m_packageEntries.end() &&
            readAt(m_packageFile, it->second.localHeaderOffset, header, sizeof header) &&
            le32(header) == 0x04034b50u) {
            // Data follows the 30-byte local header, its name (length at byte 26) and its extra
            // field (length at byte 28): a header at 1000 with a 10-byte name and 4 extra bytes
            // puts the data at 1044.
            uint64_t dataOffset = static_cast<uint64_t>(it->second.localHeaderOffset) + 30 +
                                  le16(header + 26) + le16(header + 28);
            struct stat fileInfo;
            // The data must end within the file and start below 4 GiB for the raw stream's 32-bit
            // offset.
            if (fstat(fileno(m_packageFile), &fileInfo) == 0 &&
                dataOffset + info.size <= static_cast<uint64_t>(fileInfo.st_size) && dataOffset <= 0xFFFFFFFFull)
                stream = new PackageRawDataStream(m_packageFile, static_cast<uint32_t>(info.size),
                                                  static_cast<uint32_t>(dataOffset), relativePath,
                                                  m_packageLock);
        }
    }
    if (!stream) {
        // Anything not readable in place goes through libzip, which also checks
        // the stored entry's data against its header.
        zip_file_t* entry = zip_fopen_index_encrypted(archive, static_cast<zip_uint64_t>(index), 0, nullptr);
        if (!entry) {
            Log::writeError("Error opening file '%s' in package: %s", relativePath.c_str(), zip_strerror(archive));
            return nullptr;
        }
        stream = new PackageDataStream(entry, static_cast<uint32_t>(info.size), relativePath, m_packageLock);
    }
    stream->retain();
    return stream;
}

void FileLookup::openDataPackage(const std::string& path, const std::string& password) {
    // Closing comes before taking the lock: closeDataPackage locks the same non-recursive mutex
    // and would block forever if called while it is held.
    closeDataPackage();
    std::lock_guard<std::mutex> guard(m_packageLock);
    int error = 0;
    m_dataPackage = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (m_dataPackage && !password.empty()) zip_set_default_password(m_dataPackage, password.c_str());
    if (m_dataPackage) {
        // A second handle on the same file serves the in-place reads of stored entries; without it
        // every entry goes through libzip.
        m_packageFile = fopen(path.c_str(), "rb");
        if (m_packageFile) readPackageDirectory();
        Log::writeDebug("resources", "Using data package: '%s'", path.c_str());
    } else {
        Log::writeWarning("Data package '%s' is not found or is invalid.", path.c_str());
    }
}

void FileLookup::closeDataPackage() {
    std::lock_guard<std::mutex> guard(m_packageLock);
    if (m_dataPackage) zip_discard(m_dataPackage);
    m_dataPackage = nullptr;
    if (m_packageFile) fclose(m_packageFile);
    m_packageFile = nullptr;
    m_packageEntries.clear();
}

// libzip does not tell where an entry's local header lies, so the central
// directory is read here for the stored entries that are read in place. Any
// entry whose offset is not found simply goes through libzip.
void FileLookup::readPackageDirectory() {
    m_packageEntries.clear();
    if (fseeko(m_packageFile, 0, SEEK_END) != 0) return;
    const off_t fileSize = ftello(m_packageFile);
    if (fileSize < 22) return;
    // The record's comment may be up to 65535 bytes, so the 22-byte record lies within the last 22
    // + 65535 bytes; a file under 22 bytes has none.
    const uint64_t tailSize = std::min<uint64_t>(static_cast<uint64_t>(fileSize), 22 + 65535);
    std::vector<uint8_t> tail(tailSize);
    if (!readAt(m_packageFile, static_cast<uint64_t>(fileSize) - tailSize, tail.data(), tailSize)) return;
    size_t eocd = std::string::npos;
    // Scans backward from the last place a 22-byte record fits, so the signature 0x06054b50
    // nearest the end wins.
    for (size_t i = tailSize - 22 + 1; i-- > 0;)
        if (le32(&tail[i]) == 0x06054b50u) { eocd = i; break; }
    if (eocd == std::string::npos) return;
    const uint32_t directorySize = le32(&tail[eocd + 12]);
    const uint32_t directoryOffset = le32(&tail[eocd + 16]);
    if (directoryOffset == 0xFFFFFFFFu || static_cast<uint64_t>(directoryOffset) + directorySize >
                                             static_cast<uint64_t>(fileSize))
        return; // zip64 or damaged: libzip reads every entry then
    std::vector<uint8_t> directory(directorySize);
    if (directorySize && !readAt(m_packageFile, directoryOffset, directory.data(), directorySize)) return;
    size_t pos = 0;
    // Each central entry is 46 fixed bytes, then its name, extra field and comment; the walk stops
    // at bytes lacking the signature 0x02014b50 or at a name running past the directory.
    while (pos + 46 <= directory.size() && le32(&directory[pos]) == 0x02014b50u) {
        const uint16_t nameLength = le16(&directory[pos + 28]);
        const uint16_t extraLength = le16(&directory[pos + 30]);
        const uint16_t commentLength = le16(&directory[pos + 32]);
        const uint32_t localOffset = le32(&directory[pos + 42]);
        if (pos + 46 + nameLength > directory.size()) break;
        std::string name(reinterpret_cast<const char*>(&directory[pos + 46]), nameLength);
        // An offset of 0xFFFFFFFF lives in the zip64 extra field, which is not read, so that entry
        // uses libzip; a repeated name keeps the later offset.
        if (localOffset != 0xFFFFFFFFu) m_packageEntries[name].localHeaderOffset = localOffset;
        pos += 46 + static_cast<size_t>(nameLength) + extraLength + commentLength;
    }
}

// Lists a folder's direct children: from disk under the root when no package is open, otherwise
// from the package alone, where loose disk files are not listed.
std::vector<std::string> FileLookup::listFolder(const std::string& folder, bool includeFolders,
                                                     bool includeFiles) {
    std::vector<std::string> result;
    std::string dir = replaceDoubleSlashes(folder);
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (!isSafeResourcePath(dir)) {
        Log::writeError("Resource path '%s' leaves the resource folder.", folder.c_str());
        return result;
    }

    if (!m_dataPackage) {
        result = getFolderContents(dir, m_root, includeFolders, includeFiles);
        // The file system's own order differs between machines; scripts get a
        // stable, sorted one.
        std::sort(result.begin(), result.end());
        return result;
    }

    std::lock_guard<std::mutex> guard(m_packageLock);
    std::set<std::string> seen;
    const zip_int64_t count = zip_get_num_entries(m_dataPackage, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(m_dataPackage, static_cast<zip_uint64_t>(i), 0);
        if (!entry) continue;
        const std::string name(entry);
        // Only names strictly longer than the folder prefix count, so the folder's own entry
        // "levels/" is skipped.
        if (name.size() <= dir.size() || name.compare(0, dir.size(), dir) != 0) continue;
        const size_t slash = name.find('/', dir.size());
        // With "levels/" as the folder, "levels/a.lua" is a file, while "levels/w1/map.lua" and
        // "levels/w1/" both give "levels/w1/", which the seen set lets in once; package results
        // keep archive order.
        if (slash == std::string::npos) {
            if (includeFiles) result.push_back(name);
        } else if (includeFolders) {
            const std::string sub = name.substr(dir.size(), slash - dir.size());
            if (seen.insert(sub).second) result.push_back(name.substr(0, slash + 1));
        }
    }
    return result;
}

// With a package open only the package is asked, by the exact cleaned name without normalising or
// localising; otherwise a name ending in "/" must be a directory under the root and any other a
// regular file.
bool FileLookup::resourceExists(const std::string& path) {
    const std::string clean = replaceDoubleSlashes(path);
    if (!isSafeResourcePath(clean)) return false;
    if (m_dataPackage) {
        std::lock_guard<std::mutex> guard(m_packageLock);
        return zip_name_locate(m_dataPackage, clean.c_str(), 0) >= 0;
    }
    const std::string full = joinPath(m_root, clean);
    if (!clean.empty() && clean.back() == '/') return isDirectory(full);
    return isRegularFile(full);
}

} // namespace QeltEngine
