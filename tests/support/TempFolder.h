#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed at the end.
// With kPointHomeHere, HOME and XDG_DATA_HOME point into it (and stay so), so
// nothing a test does reaches the real storage folder.
class TempFolder {
public:
    enum Home { kHomeUnchanged, kPointHomeHere };

    explicit TempFolder(Home home = kHomeUnchanged) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qelt-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
        if (home == kPointHomeHere) {
            ::setenv("HOME", slash().c_str(), 1);
            ::setenv("XDG_DATA_HOME", (slash() + "share").c_str(), 1);
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // The folder with a final "/", as the engine writes folder paths.
    std::string slash() const { return m_path + "/"; }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string& file, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    // Names of the entries directly in a folder, sorted.
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_path;
};

// Points HOME and the XDG data folders into a temporary folder for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};
