#include "foundation/Log.h"
#include "foundation/SystemTraits.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QeltEngine {

namespace {

std::atomic<bool> g_enabled{true};

// Each thread has its own chain of open batches. Batches are a main-thread
// affair; a row of another thread goes straight to the file instead of into
// a batch it knows nothing about.
thread_local LogBatch* t_currentBatch = nullptr;

const char kFooter[] =
    "</TBODY></TABLE></FONT><FONT color=\"#999999\"></P></FONT></BODY></HTML>";

const char kRowFormat[] =
    "<TR>\n"
    "\t<TD width=\"12\" height=\"8\" valign=\"TOP\">\n"
    "\t\t<FONT color=\"#999999\" size=\"2\">%s</FONT>\n"
    "\t</TD>\n"
    "\t<TD width=\"1800\" height=\"8\">\n"
    "\t\t<FONT size=\"2\">\n"
    "\t\t\t<FONT color=\"black\" size=\"2\"><STRONG><FONT color=\"%s\">%s:</FONT></STRONG></FONT>\n"
    "\t\t\t%s\t\t</FONT>\n"
    "\t</TD>\n"
    "</TR>\n";

const std::size_t kMessageBufferSize = 16384;

// The row that stands in the file for rows repeating the ones above it.
const char kRepeatedLabel[] = "Repeated";
const char kRepeatedColour[] = "gray";

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out += with;
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

void echo(const std::string& message) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string formatMessage(const char* format, va_list args) {
    char buffer[kMessageBufferSize];
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0) return std::string();
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(buffer) - 1));
}

std::string formatRow(const std::string& time, const char* colour, const char* label,
                      const std::string& escaped) {
    const int size = std::snprintf(nullptr, 0, kRowFormat, time.c_str(), colour, label, escaped.c_str());
    if (size < 0) return std::string();
    std::string row(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&row[0], row.size(), kRowFormat, time.c_str(), colour, label, escaped.c_str());
    row.pop_back();
    return row;
}

// "The 20 rows above came again in the same order: 11940 rows more, the last
// at 12:34:56."; lastTime is a row's time stamp ("12:34:56: ").
std::string repeatedMessage(const LogRepeats::Step& step, const std::string& lastTime) {
    const std::string last = lastTime.substr(0, lastTime.find_last_not_of(": ") + 1);
    const unsigned long long folded = step.folded;
    const char* rows = folded == 1 ? "row" : "rows";
    char buffer[160];
    if (step.cycle == 1) {
        std::snprintf(buffer, sizeof(buffer), "The row above came again: %llu %s more, the last at %s.", folded,
                      rows, last.c_str());
    } else {
        std::snprintf(buffer, sizeof(buffer),
                      "The %zu rows above came again in the same order: %llu %s more, the last at %s.",
                      step.cycle, folded, rows, last.c_str());
    }
    return buffer;
}

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d: ", local.tm_hour,
                  local.tm_min, local.tm_sec);
    return buffer;
}

bool isLogFileName(const std::string& name) {
    static const std::string prefix = "log-", suffix = ".html";
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Rows written after the log is gone at process exit reach standard output
// only; they must not bring a second log into being.
void writeAfterExit(const char* format, va_list args) {
    if (g_enabled) echo(formatMessage(format, args));
}

} // namespace

Log::Log() : m_footer(kFooter) {}

Log::~Log() { writeFinished(); }

void Log::writeFinished() {
    if (!g_enabled) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // The last row of the file stands on its own, whatever came before it.
    m_repeats.forget();
    LogRecord record;
    record.timeStamp = timeStamp();
    record.colour = "black";
    record.label = "Info";
    record.message = "Log finished.";
    writeRecord(std::move(record));
}

void Log::setEnabled(bool enabled) { g_enabled = enabled; }
bool Log::isEnabled() { return g_enabled; }

#define QELT_LOG_FORWARD(colour, label, format)         \
    va_list args;                                       \
    va_start(args, format);                             \
    if (Log::isDestroyed()) writeAfterExit(format, args); \
    else getInstance()->write(colour, label, format, args); \
    va_end(args)

void Log::writeError(const char* format, ...) { QELT_LOG_FORWARD("red", "Error", format); }
void Log::writeWarning(const char* format, ...) { QELT_LOG_FORWARD("blue", "Warning", format); }
void Log::writeInfo(const char* format, ...) { QELT_LOG_FORWARD("black", "Info", format); }

void Log::writeRow(const char* label, const char* colour, const char* format, ...) {
    QELT_LOG_FORWARD(colour, label, format);
}

void Log::writeDebug(const char* category, const char* format, ...) {
    if (!g_enabled || Log::isDestroyed()) return;
    Log* log = getInstance();
    if (!log->isDebugAllowed(category ? category : "")) return;
    va_list args;
    va_start(args, format);
    log->write("green", "Debug", format, args);
    va_end(args);
}

#undef QELT_LOG_FORWARD

void Log::write(const char* colour, const char* label, const char* format, va_list args) {
    if (!g_enabled) return;
    std::lock_guard<std::mutex> guard(m_lock);
    LogRecord record;
    record.timeStamp = timeStamp();
    record.colour = colour;
    record.label = label;
    record.message = formatMessage(format, args);
    writeRecord(std::move(record));
}

// Called with the lock held.
void Log::writeRecord(LogRecord&& record) {
    if (t_currentBatch) {
        t_currentBatch->m_records.push_back(std::move(record));
        return;
    }
    FILE* file = openForAppend();
    writeRecordTo(file, record);
    if (file) closeAfterRows(file);
}

// Standard output gets every row as it is; the file folds rows that repeat
// the ones just written into the summary row (see LogRepeats).
void Log::writeRecordTo(FILE* file, const LogRecord& record) {
    echo(record.message);
    if (!file) return;
    const LogRepeats::Step step =
        m_repeats.next(LogRepeats::keyOf(record.label, record.colour, record.message), m_rowsEnd);
    std::string row;
    if (step.action == LogRepeats::Action::Append) {
        row = formatRow(record.timeStamp, record.colour, record.label, escapeMessage(record.message));
    } else {
        if (step.action == LogRepeats::Action::StartSummary) m_summaryTime = record.timeStamp;
        row = formatRow(m_summaryTime, kRepeatedColour, kRepeatedLabel,
                        escapeMessage(repeatedMessage(step, record.timeStamp)));
    }
    if (step.offset != m_rowsEnd) std::fseek(file, step.offset, SEEK_SET);
    std::fwrite(row.data(), 1, row.size(), file);
    m_rowsEnd = step.offset + static_cast<long>(row.size());
}

// Writes the footer after the last row and cuts off what lay beyond it (the
// rows a summary replaced), so the file is complete again.
void Log::closeAfterRows(FILE* file) {
    std::fwrite(m_footer.data(), 1, m_footer.size(), file);
    const long size = m_rowsEnd + static_cast<long>(m_footer.size());
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    written = ftruncate(fileno(file), size) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // A write that failed leaves the file as nobody knows: nothing noted of
    // it is trusted, the next row is only appended.
    m_leftSize = written ? size : -1;
}

FILE* Log::openForAppend() {
    if (m_filePath.empty()) return nullptr;
    FILE* file = std::fopen(m_filePath.c_str(), "r+");
    long size = -1;
    if (file && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0) {
        std::printf("LOG OPENING ERROR:  %d\n", errno);
        std::fflush(stdout);
        if (file) std::fclose(file);
        // The rows go to standard output only: the file no longer ends with
        // the rows noted.
        m_repeats.forget();
        m_leftSize = -1;
        return nullptr;
    }
    // Someone else wrote or cut the file since our last row: the offsets
    // noted no longer hold, so rows are only appended until new ones are.
    if (size != m_leftSize) m_repeats.forget();
    // A file shorter than the footer was not written by us: append rather
    // than overwrite its start.
    const long footer = static_cast<long>(m_footer.size());
    m_rowsEnd = size >= footer ? size - footer : size;
    std::fseek(file, m_rowsEnd, SEEK_SET);
    return file;
}

std::string Log::escapeMessage(const std::string& message) {
    std::string text = message;
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "<", "&lt;");
    replaceAll(text, ">", "&gt;");
    replaceAll(text, "  ", " &nbsp;");
    replaceAll(text, "\n", "<BR/>\n");
    return text;
}

bool Log::isDebugAllowed(const std::string& category) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_debugCategories.count(category) != 0;
}

void Log::allowDebug(const std::string& category, bool allow) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (allow) m_debugCategories.insert(category);
    else m_debugCategories.erase(category);
}

namespace {
void (*s_systemDescriber)(SystemTraits&) = nullptr;
} // namespace

void Log::setSystemDescriber(void (*describe)(SystemTraits&)) { s_systemDescriber = describe; }

void Log::init(const std::string& folder, const SystemTraits* traits) {
    if (!g_enabled) return;
    writeInfo("Log.init('%s')", folder.c_str());

    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        writeInfo("Creating storage folder '%s'.", folder.c_str());
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) {
            writeError("Can't create log folder '%s'.", folder.c_str());
            return;
        }
    } else {
        writeInfo("Storage folder '%s' exists.", folder.c_str());
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_folder = folder;
    }
    removeOldLogs();

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof(name), "log-%04d-%02d-%02d-%02d-%02d-%02d.html", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string path = (fs::path(folder) / name).string();
    writeInfo("Creating log file '%s'", path.c_str());

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_filePath = path;
        m_repeats.forget();
        m_leftSize = -1;
        if (FILE* file = std::fopen(path.c_str(), "w")) {
            std::fprintf(file,
                         "<HTML>\n<HEAD>\n<TITLE>Game log for %02d.%02d.%04d, %02d:%02d:%02d</title></TITLE>\n"
                         "<BODY>\n<P><FONT face=\"Arial\" color=\"#999999\">\n"
                         "<TABLE id=\"LogTable\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">\n"
                         "<TBODY>\n",
                         local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                         local.tm_sec);
            std::fwrite(m_footer.data(), 1, m_footer.size(), file);
            const long size = std::ftell(file);
            if (std::fclose(file) == 0) m_leftSize = size;
        }
    }

    SystemTraits own;
    if (!traits) {
        if (s_systemDescriber) s_systemDescriber(own);
        traits = &own;
    }
    {
        const std::string rule(118, '-');
        LogBatch batch;
        writeRow(rule.c_str(), "orange", "%s", "");
        writeRow("OS Version", "orange", "%s", traits->osVersion.c_str());
        writeRow("OS", "orange", "%s", traits->osName.c_str());
        writeRow("Computer", "orange", "%s", traits->computerName.c_str());
        writeRow("Language", "orange", "%s", traits->language.c_str());
        writeRow("Processor", "orange", "%s", traits->processor.c_str());
        writeRow("Memory", "orange", "%s", traits->memory.c_str());
        writeRow("Video", "orange", "%s", traits->videoAdapter.c_str());
        writeRow(rule.c_str(), "orange", "%s", "");
    }
    writeInfo("Version build:%s   %s", __DATE__, __TIME__);
}

void Log::removeOldLogs() {
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        folder = m_folder;
    }
    if (folder.empty()) return;
    // Only files named like our own logs are counted or deleted: the folder
    // may be a user's own (the descriptor's logFolder).
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (isLogFileName(name)) names.push_back(name);
    }
    if (names.size() < 100) return;
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size() - 99; ++i) {
        std::error_code removeError;
        fs::remove(fs::path(folder) / names[i], removeError);
    }
}

void Log::browse(const std::function<bool(const std::string&)>& open) {
    std::string target;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        target = m_filePath.empty() ? m_folder : m_filePath;
    }
    if (target.empty()) return;
    if (!open || !open(target)) writeWarning("Can't open '%s'.", target.c_str());
}

LogBatch::LogBatch() : m_previous(t_currentBatch) { t_currentBatch = this; }

LogBatch::~LogBatch() {
    t_currentBatch = m_previous;
    if (!m_taken) flush();
}

void LogBatch::flush() {
    if (m_records.empty()) return;
    if (t_currentBatch) {
        for (LogRecord& record : m_records) t_currentBatch->m_records.push_back(std::move(record));
        m_records.clear();
        return;
    }
    if (!Log::isEnabled()) return;
    Log* log = Log::isDestroyed() ? nullptr : Log::getInstance();
    if (!log) {
        for (const LogRecord& record : m_records) echo(record.message);
        m_records.clear();
        return;
    }
    // Under the log's lock: another thread's row can't be written into the
    // middle of the batch.
    std::lock_guard<std::mutex> guard(log->m_lock);
    FILE* file = log->openForAppend();
    for (const LogRecord& record : m_records) log->writeRecordTo(file, record);
    if (file) log->closeAfterRows(file);
    m_records.clear();
}

std::string LogBatch::takeText() {
    m_taken = true;
    std::string text;
    for (const LogRecord& record : m_records) {
        text += record.message;
        text += '\n';
    }
    return text;
}

} // namespace QeltEngine
