#include "system/file_text.h"

#include "text/utf.h"

#include <fstream>
#include <system_error>

namespace playtally {
namespace {

// Windows paths are UTF-16 (wchar_t); elsewhere they are bytes that are taken as UTF-8. The
// templates let each build compile only its own branch.
template <typename NativeString> NativeString nativeFromText(std::string_view text) {
    if constexpr (sizeof(typename NativeString::value_type) == sizeof(char16_t)) {
        const std::u16string units = toUtf16(text);
        return NativeString(units.begin(), units.end());
    } else {
        return NativeString(text);
    }
}

template <typename NativeString> std::string textFromNative(const NativeString& native) {
    if constexpr (sizeof(typename NativeString::value_type) == sizeof(char16_t)) {
        return fromUtf16(std::u16string(native.begin(), native.end()));
    } else {
        return toValidUtf8(native);
    }
}

} // namespace

std::string joinPath(std::string_view left, std::string_view right) {
    constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string joined(left);
    if (!joined.empty() && joined.back() != separator && joined.back() != '/')
        joined.push_back(separator);
    joined.append(right);
    return joined;
}

std::filesystem::path pathFromText(std::string_view text) {
    return std::filesystem::path(nativeFromText<std::filesystem::path::string_type>(text));
}

std::string fileNameText(const std::filesystem::path& path) {
    return pathText(path.filename());
}

std::string pathText(const std::filesystem::path& path) {
    return textFromNative(path.native());
}

std::string resolvedPath(std::string_view path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(pathFromText(path), error);
    return error ? std::string(path) : pathText(resolved);
}

std::optional<std::string> readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in blocks up to the limit rather than trusting a size taken beforehand: the file may
    // change meanwhile, and one system call fewer per file counts when there are a thousand.
    std::string text;
    char block[16 * 1024];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxDataFileBytes)
            return std::nullopt;
    }
    if (in.bad() || !isValidUtf8(text))
        return std::nullopt;
    return text;
}

bool forEachFile(std::string_view folder,
                 const std::function<void(const std::filesystem::path&)>& visit) {
    std::error_code error;
    std::filesystem::directory_iterator it(pathFromText(folder), error);
    if (error)
        return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError)
            continue;
        visit(it->path());
    }
    return true;
}

} // namespace playtally
