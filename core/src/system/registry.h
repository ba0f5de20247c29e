#pragma once
// The Windows registry as the tracker uses it: open a key, read values as text or bytes, list
// subkeys and values, set a string value, delete a value. The Win32 adapter (win32/) converts
// between UTF-16 and UTF-8 and owns every HKEY; tests use the in-memory FakeRegistry. There is no
// Linux adapter: the readers that need the registry are Windows-only.
//
// Everything that interprets value data (which types count as text, how REG_MULTI_SZ reads) is
// decided here, above the seam, so that the fake and the real registry give the same answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

enum class RegistryRoot { currentUser, localMachine };

// What a key is opened for; the adapter asks Windows for just that access.
enum class RegistryAccess { read, setValue };

// Value types by their Win32 numbers, so that the adapter passes them through unchanged.
namespace registry_type {
inline constexpr std::uint32_t string = 1;       // REG_SZ
inline constexpr std::uint32_t expandString = 2; // REG_EXPAND_SZ
inline constexpr std::uint32_t binary = 3;       // REG_BINARY
inline constexpr std::uint32_t dword = 4;        // REG_DWORD
inline constexpr std::uint32_t multiString = 7;  // REG_MULTI_SZ
} // namespace registry_type

struct RegistryValue {
    std::uint32_t type = registry_type::binary;
    std::vector<std::uint8_t> data;
};

struct NamedRegistryValue {
    std::string name;
    RegistryValue value;
};

// What one index of an enumeration of a key's subkeys or values gave.
enum class EnumerationStep { found, noMoreItems, failed };

// Steps through an enumeration by index from 0 until `step` reports no more items. A key deleted
// while it is enumerated fails at every index and never reports the end, so a long enough run of
// failures in a row ends the walk too.
void enumerateByIndex(const std::function<EnumerationStep(std::uint32_t index)>& step);

// One step of a subkey enumeration by index.
struct SubkeyEntry {
    using Status = EnumerationStep;
    Status status = Status::failed;
    std::string name; // set when found
};

// The longest subkey name the enumeration accepts, in UTF-16 units; a longer one fails that
// index (real keys are far shorter; the bound keeps the buffer fixed).
inline constexpr std::size_t kMaxSubkeyNameUnits = 2048;

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    virtual ~RegistryKey() = default;

    // The named value with its type and raw bytes; nothing when missing or unreadable.
    virtual std::optional<RegistryValue> readValue(std::string_view name) = 0;

    // Subkey `index` of this key. `failed` covers names that are too long or not valid UTF-16.
    virtual SubkeyEntry subkeyAt(std::uint32_t index) = 0;

    // Every value of the key in the registry's order; values that cannot be read are left out.
    virtual std::vector<NamedRegistryValue> values() = 0;

    virtual std::unique_ptr<RegistryKey> openSubkey(std::string_view name,
                                                    RegistryAccess access) = 0;

    // Sets a REG_SZ value (stored with its terminating NUL). False when Windows refuses.
    virtual bool setString(std::string_view name, std::string_view text) = 0;

    // False when the value could not be deleted, including when it does not exist.
    virtual bool deleteValue(std::string_view name) = 0;
};

class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    virtual ~Registry() = default;

    // Opens an existing key; `path` uses "\" between components. Nothing when it is missing or
    // access is refused.
    virtual std::unique_ptr<RegistryKey> open(RegistryRoot root, std::string_view path,
                                              RegistryAccess access) = 0;

    // Opens the key with full access, creating it (and its parents) when missing.
    virtual std::unique_ptr<RegistryKey> createOrOpen(RegistryRoot root, std::string_view path) = 0;
};

// The text of a value of a string type: REG_SZ, REG_EXPAND_SZ (variables left unexpanded) or
// REG_MULTI_SZ (each NUL separator turned into a line feed). Trailing NULs are dropped and the
// UTF-16 is decoded with U+FFFD for unpaired surrogates; a stray odd last byte is ignored.
// Nothing for any other type.
std::optional<std::string> registryValueText(const RegistryValue& value);

// REG_SZ data for `text`: UTF-16 little-endian with the terminating NUL.
std::vector<std::uint8_t> registryStringData(std::string_view text);

// The named value of `key` read as text (see registryValueText).
std::optional<std::string> readRegistryText(RegistryKey& key, std::string_view name);

// The named value's raw bytes, whatever its type.
std::optional<std::vector<std::uint8_t>> readRegistryBytes(RegistryKey& key, std::string_view name);

// This machine's registry. Windows build only.
std::unique_ptr<Registry> makeSystemRegistry();

} // namespace playtally
