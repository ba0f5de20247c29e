#include "platform/log.h"

#include "platform/rfc3339.h"
#include "platform/wall_clock.h"

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace playtally {
namespace {

// The process's log, replaced only by openProcessLog.
using ProcessLog = Guarded<std::shared_ptr<LogFile>, TakenLast>;

ProcessLog& processLog() {
    static ProcessLog log;
    return log;
}

std::shared_ptr<LogFile> currentLog() {
    return *processLog().lock();
}

} // namespace

LogFile::LogFile(std::filesystem::path path, std::uintmax_t sizeLimit)
    : path_(std::move(path)), sizeLimit_(sizeLimit) {}

void LogFile::write(std::int64_t now, std::string_view line) {
    const std::string entry = formatRfc3339(now) + " " + std::string(line) + "\n";
    const auto path = path_.lock();
    // Error codes, not exceptions: any of these may fail, and the line is then simply lost.
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);
    if (!error && size + entry.size() > sizeLimit_) {
        auto kept = *path;
        kept += ".1";
        std::filesystem::rename(*path, kept, error);
    }
    detail::appendToLogFile(*path, entry);
}

void openProcessLog(std::optional<std::filesystem::path> path) {
    auto replacement = path ? std::make_shared<LogFile>(std::move(*path)) : nullptr;
    *processLog().lock() = std::move(replacement);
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
