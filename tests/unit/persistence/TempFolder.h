#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder per test, removed afterwards. HOME and XDG_DATA_HOME point
// into it so nothing a test does reaches the real storage folder.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qelt-persistence-XXXXXX").string();
        char* made = ::mkdtemp(&pattern[0]);
        m_path = std::string(made ? made : pattern.c_str()) + "/";
        ::setenv("HOME", m_path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_path + "share").c_str(), 1);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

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
