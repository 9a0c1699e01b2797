#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct zip;

namespace QeltEngine {

class DataStream;

// Finds the files under one root folder given explicitly: the localised
// name first (name_<tag>.ext), then the plain one, on disk and then in the
// zip data package whose entries loose files override. Lists folders and
// tells whether a file exists. Names that would leave the root are refused.
// Safe to use from the loader thread: the tag and the package are locked.
class FileLookup {
public:
    FileLookup() = default;
    // Closes the package.
    ~FileLookup();

    // The root gets a final "/".
    void setRoot(const std::string& root);
    const std::string& getRoot() const { return m_root; }
    void setLocalizationTag(const std::string& tag);
    std::string getLocalizationTag() const;

    // A stream with one reference for the caller, or null.
    DataStream* openFile(const std::string& relativePath);
    // The same lookup under the given root in place of this one's.
    DataStream* openFile(const std::string& relativePath, const std::string& root);
    DataStream* lookupFile(const std::string& fullPath, const std::string& relativePath);
    DataStream* openDiskFile(const std::string& fullPath);
    DataStream* openPackageEntry(zip* archive, const std::string& relativePath);
    void openDataPackage(const std::string& path, const std::string& password);
    // Closes the package; later lookups use the disk only.
    void closeDataPackage();
    bool hasDataPackage() const { return m_dataPackage != nullptr; }
    std::vector<std::string> listFolder(const std::string& folder, bool includeFolders,
                                        bool includeFiles);
    bool resourceExists(const std::string& path);

    // Root and relative path joined.
    std::string makeKey(const std::string& path) const;
    // A root and a relative name joined with one "/".
    static std::string joinPath(const std::string& root, const std::string& name);
    static std::string localizePath(const std::string& name, const std::string& tag);
    // Names that would leave the root or the package ("..", absolute paths,
    // drive letters) are refused.
    static bool isSafeResourcePath(const std::string& path);

    std::mutex& getPackageLock() { return m_packageLock; }

private:
    FileLookup(const FileLookup&) = delete;
    FileLookup& operator=(const FileLookup&) = delete;

    struct PackageEntryInfo {
        uint32_t localHeaderOffset = 0;
    };
    void readPackageDirectory();

    std::string m_root;
    zip* m_dataPackage = nullptr;
    FILE* m_packageFile = nullptr; // our own handle for reading stored entries in place
    std::map<std::string, PackageEntryInfo> m_packageEntries;
    std::string m_localizationTag;
    mutable std::mutex m_tagLock;
    std::mutex m_packageLock;
};

} // namespace QeltEngine
