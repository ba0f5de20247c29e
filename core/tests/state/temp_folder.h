/*
 * Gives tests a private folder and byte-exact file helpers. TempFolder creates a uniquely named
 * folder in its constructor and deletes it recursively in its destructor, so files written with
 * writeAll and read with readAll go away with the test. utf8 and fromUtf8 move paths to and from
 * the UTF-8 std::string form.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace playtally::test_support {

inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path fromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode and stream iterators read every byte unchanged; a file that can't be opened
    // reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The clock count plus a random number keeps the folders of parallel or repeated runs
        // apart.
        path_ = std::filesystem::temp_directory_path() /
                ("playtally-state-" + std::to_string(stamp) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    // Copying is deleted so that only one destructor removes the folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload doesn't throw, so a folder still in use is left behind rather
        // than making the destructor throw.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace playtally::test_support
