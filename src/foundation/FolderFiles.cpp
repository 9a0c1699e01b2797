/*
 * Holds script-given names to one folder. checkFolderFileName applies the text rules first.
 * resolveFolderFile then canonicalises the folder and, for reading, the whole joined path, or
 * otherwise the name's parent, and refuses any result that isInside does not place under the
 * canonical folder. For a read of a file that does not exist yet, links at the name are followed
 * one by one. printableName escapes names for log rows, and replaceFileThroughTemporary writes a
 * sibling temporary file and renames it over the target.
 */
#include "foundation/FolderFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace QeltEngine {

namespace fs = std::filesystem;

namespace {

// Both paths canonical: whether `inner` is `outer` or lies below it.
bool isInside(const fs::path& inner, const fs::path& outer) {
    // Walks both element lists in step, comparing whole elements rather than text prefixes, so an
    // outer /a/b contains /a/b/c but not /a/bc.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
        ++i;
    }
    return true;
}

} // namespace

bool checkFolderFileName(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "the name is empty";
        return false;
    }
    for (unsigned char c : name) {
        // NUL would cut the name short; the others would forge log rows.
        if (c < 0x20 || c == 0x7f) {
            why = "the name holds a control character";
            return false;
        }
    }
    if (name[0] == '/') {
        why = "the name is absolute";
        return false;
    }
    // Splits on "/" one element at a time: "a//b" yields an empty middle element and passes, while
    // an empty or "." last element, as in "a/" or "a/.", is refused as a folder's name.
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = name.find('/', start);
        const bool last = end == std::string::npos;
        if (last) end = name.size();
        const std::string element = name.substr(start, end - start);
        if (element == "..") {
            why = "the name leads out of the folder";
            return false;
        }
        if (last && (element.empty() || element == ".")) {
            why = "the name is a folder's";
            return false;
        }
        if (last) break;
        start = end + 1;
    }
    return true;
}

bool resolveFolderFile(const std::string& folder, const std::string& name, FolderFileUse use,
                       std::string& path, std::string& why) {
    if (!checkFolderFileName(name, why)) return false;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        why = "the folder does not exist";
        return false;
    }
    const fs::path joined = root / fs::path(name);
    if (use == FolderFileUse::Read) {
        // An existing target is resolved through every link at once, and that canonical path is
        // what the caller gets.
        const fs::path real = fs::canonical(joined, ec);
        if (!ec) {
            if (!isInside(real, root)) {
                why = "a link leads out of the folder";
                return false;
            }
            path = real.string();
            return true;
        }
        // Missing: the name as it would be written, so that its reader
        // reports the missing file (a link on the way is checked below).
    }
    // Only the parent is canonicalised here, so a link at the name itself stays unresolved and is
    // what gets replaced or removed.
    const fs::path parent = fs::canonical(joined.parent_path(), ec);
    if (ec) {
        why = "its folder does not exist";
        return false;
    }
    if (!isInside(parent, root)) {
        why = "a link leads out of the folder";
        return false;
    }
    const fs::path target = parent / joined.filename();
    if (use == FolderFileUse::Read && fs::symlink_status(target, ec).type() == fs::file_type::symlink) {
        // A link to nothing yet: what it would read is where it points
        // (weakly_canonical stops at a dangling link, so each link is read
        // here, as the system would follow a chain of them).
        std::error_code linkError;
        fs::path real = target;
        // At most 40 hops; a chain that still ends in a link after them, or any read error, is
        // refused by the test below.
        for (int hops = 0; hops < 40 && !linkError && fs::is_symlink(fs::symlink_status(real, linkError)); ++hops) {
            const fs::path next = fs::read_symlink(real, linkError);
            real = next.is_absolute() ? next : real.parent_path() / next;
            // Resolves links in the folders leading to each hop's result before the next hop is
            // tested.
            real = fs::weakly_canonical(real, linkError);
        }
        if (linkError || fs::is_symlink(fs::symlink_status(real, linkError)) || !isInside(real, root)) {
            why = "a link leads out of the folder";
            return false;
        }
    }
    path = target.string();
    return true;
}

std::string printableName(const std::string& name) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

bool replaceFileThroughTemporary(const std::string& path, const std::function<bool(const std::string&)>& write,
                                 std::string& why) {
    // For "saves/a.txt" the temporary is "saves/.saving-XXXXXX", whose six X characters mkostemp
    // replaces in place; a path without a slash puts it in the current folder.
    const std::string::size_type slash = path.find_last_of('/');
    std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                            ".saving-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::string("no file can be made in its folder (") + std::strerror(errno) + ")";
        return false;
    }
    // mkstemp's 0600 would keep a picture from the player's other programs.
    const bool made = fchmod(fd, 0644) == 0;
    close(fd);
    // The writer runs only once the mode is set, and the first failure decides the reason given.
    bool ok = made && write(temporary);
    if (!made) why = "the new file's mode cannot be set";
    else if (!ok) why = "writing the file failed";
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::string("the file cannot be replaced (") + std::strerror(errno) + ")";
        ok = false;
    }
    // Any failure after the temporary was made removes it, so no temporary is left behind.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

} // namespace QeltEngine
