#pragma once
#include <functional>
#include "foundation/LogRepeats.h"
#include "foundation/Singleton.h"
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class LogBatch;
struct SystemTraits;

struct LogRecord {
    std::string timeStamp;
    const char* colour = "";
    const char* label = "";
    std::string message;
};

// The engine's one diagnostic channel: every row goes to standard output and
// is appended to an HTML file that is complete after every row. Rows that
// repeat the ones just written (one row again and again, or a short cycle of
// rows) fold in the file into one row of the log's own, "Repeated", that
// counts them and gives the time of the last: a game that keeps tripping over
// the same thing every frame does not fill the disk.
class Log : public Singleton<Log> {
public:
    static void writeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void writeWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void writeInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void writeDebug(const char* category, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static void writeRow(const char* label, const char* colour, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Logging is on unless the application descriptor turns it off.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Opens a fresh log file in folder. The header rows describe the machine:
    // the platform passes its own description; without one the log asks the
    // describer the platform installed (the log sits below the platform layer),
    // and without that the rows are empty.
    void init(const std::string& folder, const SystemTraits* traits = nullptr);
    static void setSystemDescriber(void (*describe)(SystemTraits&));
    void write(const char* colour, const char* label, const char* format, va_list args);
    bool isDebugAllowed(const std::string& category);
    void allowDebug(const std::string& category, bool allow);
    void removeOldLogs();
    // Shows the log file (or its folder before there is one) with the given
    // opener (the platform's desktop opener).
    void browse(const std::function<bool(const std::string&)>& open);

    const std::string& getFolder() const { return m_folder; }
    const std::string& getFilePath() const { return m_filePath; }
    const std::string& getFooter() const { return m_footer; }

    static void registerLua(lua_State* L);

    // The escaping applied to messages in the file.
    static std::string escapeMessage(const std::string& message);

protected:
    Log();
    ~Log() override;
    // The singleton's own set-up hook stays reachable beside init(folder).
    using Singleton<Log>::init;

private:
    friend class LogBatch;
    void writeRecord(LogRecord&& record);
    void writeRecordTo(FILE* file, const LogRecord& record);
    FILE* openForAppend();
    void closeAfterRows(FILE* file);
    void writeFinished();

    std::string m_folder;
    std::string m_filePath;
    std::string m_footer;
    std::set<std::string> m_debugCategories;
    std::mutex m_lock;
    // The rows at the end of the file, for folding repeats; where the rows
    // end in the file open for writing; the file's size as the log last left
    // it (-1: not known, so nothing noted is trusted); the time of the open
    // summary's first row.
    LogRepeats m_repeats;
    long m_rowsEnd = 0;
    long m_leftSize = -1;
    std::string m_summaryTime;
    // The open batch is per thread (see Log.cpp), so no batch pointer here.
};

// Collects the rows of a block of work and writes them with one opening of the
// file, or hands their text to the caller (takeText) instead. A batch gathers
// the rows of the thread that opened it only: rows of the loader thread never
// land in a main-thread capture.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    std::string takeText();

private:
    friend class Log;
    void flush();

    std::vector<LogRecord> m_records;
    bool m_taken = false;
    LogBatch* m_previous = nullptr;
};

} // namespace QeltEngine
