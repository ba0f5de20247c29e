// The registry seam over the Reg* API. Names and text cross here between UTF-8 and UTF-16; every
// HKEY lives in a UniqueKey and is closed when the key object goes away.

#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "system/registry.h"
#include "text/utf.h"

#include <windows.h>

namespace playtally {
namespace {

using win32::narrow;
using win32::UniqueKey;
using win32::wide;

// Value names may be up to 16383 UTF-16 units long.
constexpr DWORD kValueNameUnits = 16384;
// A value whose size keeps changing while it is read is given up after this many tries.
constexpr int kReadAttempts = 4;

std::u16string units(const wchar_t* text, std::size_t length) {
    return std::u16string(text, text + length);
}

REGSAM samFor(RegistryAccess access) {
    return access == RegistryAccess::read ? KEY_READ : KEY_SET_VALUE;
}

HKEY rootKey(RegistryRoot root) {
    return root == RegistryRoot::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::optional<RegistryValue> queryValue(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        RegistryValue value;
        value.data.resize(size);
        DWORD got = size;
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, value.data.data(), &got);
        if (status == ERROR_MORE_DATA) {
            size = got;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        value.type = type;
        value.data.resize(got);
        return value;
    }
    return std::nullopt;
}

class Win32RegistryKey final : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}

    std::optional<RegistryValue> readValue(std::string_view name) override {
        return queryValue(key_.get(), wide(name).c_str());
    }

    SubkeyEntry subkeyAt(std::uint32_t index) override {
        wchar_t name[kMaxSubkeyNameUnits + 1];
        DWORD length = kMaxSubkeyNameUnits + 1;
        const LSTATUS status =
            RegEnumKeyExW(key_.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return {SubkeyEntry::Status::noMoreItems, {}};
        // A name that is not valid UTF-16 could not be opened again from its UTF-8 form.
        if (status != ERROR_SUCCESS || !isValidUtf16(units(name, length)))
            return {SubkeyEntry::Status::failed, {}};
        return {SubkeyEntry::Status::found, narrow({name, length})};
    }

    std::vector<NamedRegistryValue> values() override {
        std::vector<NamedRegistryValue> result;
        std::wstring name(kValueNameUnits, L'\0');
        enumerateByIndex([&](std::uint32_t index) {
            DWORD length = kValueNameUnits;
            const LSTATUS status = RegEnumValueW(key_.get(), index, name.data(), &length, nullptr,
                                                 nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                return EnumerationStep::noMoreItems;
            if (status != ERROR_SUCCESS || !isValidUtf16(units(name.c_str(), length)))
                return EnumerationStep::failed;
            // Read by name rather than in the same call: the data size is unknown until asked.
            // A value deleted in between is simply left out.
            const std::wstring exact(name.c_str(), length);
            if (std::optional<RegistryValue> value = queryValue(key_.get(), exact.c_str()))
                result.push_back({narrow(exact), std::move(*value)});
            return EnumerationStep::found;
        });
        return result;
    }

    std::unique_ptr<RegistryKey> openSubkey(std::string_view name, RegistryAccess access) override {
        HKEY child = nullptr;
        if (RegOpenKeyExW(key_.get(), wide(name).c_str(), 0, samFor(access), &child) !=
            ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32RegistryKey>(child);
    }

    bool setString(std::string_view name, std::string_view text) override {
        const std::vector<std::uint8_t> data = registryStringData(text);
        return RegSetValueExW(key_.get(), wide(name).c_str(), 0, REG_SZ, data.data(),
                              static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }

    bool deleteValue(std::string_view name) override {
        return RegDeleteValueW(key_.get(), wide(name).c_str()) == ERROR_SUCCESS;
    }

private:
    UniqueKey key_;
};

class Win32Registry final : public Registry {
public:
    std::unique_ptr<RegistryKey> open(RegistryRoot root, std::string_view path,
                                      RegistryAccess access) override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(rootKey(root), wide(path).c_str(), 0, samFor(access), &key) !=
            ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32RegistryKey>(key);
    }

    std::unique_ptr<RegistryKey> createOrOpen(RegistryRoot root, std::string_view path) override {
        HKEY key = nullptr;
        if (RegCreateKeyExW(rootKey(root), wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32RegistryKey>(key);
    }
};

} // namespace

std::unique_ptr<Registry> makeSystemRegistry() {
    return std::make_unique<Win32Registry>();
}

} // namespace playtally
