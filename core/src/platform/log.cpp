#include "platform/log.h"

#include "platform/rfc3339.h"
#include "platform/wall_clock.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace playtally {
namespace {

// The process's log, replaced only by openProcessLog.
struct ProcessLog {
    std::mutex mutex;
    std::shared_ptr<LogFile> file;
};

ProcessLog& processLog() {
    static ProcessLog log;
    return log;
}

std::shared_ptr<LogFile> currentLog() {
    ProcessLog& log = processLog();
    std::lock_guard lock(log.mutex);
    return log.file;
}

} // namespace

LogFile::LogFile(std::filesystem::path path, std::uintmax_t sizeLimit)
    : path_(std::move(path)), sizeLimit_(sizeLimit) {}

void LogFile::write(std::int64_t now, std::string_view line) {
    const std::string entry = formatRfc3339(now) + " " + std::string(line) + "\n";
    std::lock_guard lock(mutex_);
    // Error codes, not exceptions: any of these may fail, and the line is then simply lost.
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    const auto size = std::filesystem::file_size(path_, error);
    if (!error && size + entry.size() > sizeLimit_) {
        auto kept = path_;
        kept += ".1";
        std::filesystem::rename(path_, kept, error);
    }
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
}

void openProcessLog(std::optional<std::filesystem::path> path) {
    ProcessLog& log = processLog();
    std::lock_guard lock(log.mutex);
    log.file = path ? std::make_shared<LogFile>(std::move(*path)) : nullptr;
}

void logLine(std::string_view line) {
    if (const auto log = currentLog()) {
        log->write(wallClockMillis(), line);
    }
}

void reportLine(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    logLine(line);
}

} // namespace playtally
