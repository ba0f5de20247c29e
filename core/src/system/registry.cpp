/*
 * Shared helpers that sit above the registry seam: a bounded index walk for enumerations, and
 * conversion between value bytes (UTF-16 little-endian) and UTF-8 text, so every adapter reads and
 * writes strings the same way.
 */
#include "system/registry.h"

#include "text/utf.h"

namespace playtally {
namespace {

// Real keys never hold this many unreadable names in a row.
constexpr int kMaxFailuresInARow = 64;

} // namespace

void enumerateByIndex(const std::function<EnumerationStep(std::uint32_t index)>& step) {
    int failuresInARow = 0;
    // Only consecutive failures count; a found item resets the run, so scattered unreadable
    // entries never stop the walk.
    for (std::uint32_t index = 0; failuresInARow < kMaxFailuresInARow; ++index) {
        switch (step(index)) {
        case EnumerationStep::noMoreItems:
            return;
        case EnumerationStep::failed:
            ++failuresInARow;
            break;
        case EnumerationStep::found:
            failuresInARow = 0;
            break;
        }
    }
}

std::optional<std::string> registryValueText(const RegistryValue& value) {
    if (value.type != registry_type::string && value.type != registry_type::expandString &&
        value.type != registry_type::multiString)
        return std::nullopt;

    std::u16string units;
    units.reserve(value.data.size() / 2);
    // Two bytes make each unit, low byte first; the i + 1 < size test stops before an odd last
    // byte, so 5 bytes give 2 units.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2)
        units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    // Trailing NULs go first, so the multi-string "a\0b\0\0" becomes "a\nb", with no line feeds at
    // the end.
    while (!units.empty() && units.back() == u'\0')
        units.pop_back();
    if (value.type == registry_type::multiString) {
        for (char16_t& unit : units)
            if (unit == u'\0')
                unit = u'\n';
    }
    return fromUtf16(units);
}

std::vector<std::uint8_t> registryStringData(std::string_view text) {
    std::u16string units = toUtf16(text);
    units.push_back(u'\0');
    std::vector<std::uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Low byte first, the order registryValueText reads back; the text "A" gives 4 bytes: unit
        // A, then the NUL unit.
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

std::optional<std::string> readRegistryText(RegistryKey& key, std::string_view name) {
    const std::optional<RegistryValue> value = key.readValue(name);
    if (!value)
        return std::nullopt;
    return registryValueText(*value);
}

std::optional<std::vector<std::uint8_t>> readRegistryBytes(RegistryKey& key,
                                                           std::string_view name) {
    std::optional<RegistryValue> value = key.readValue(name);
    if (!value)
        return std::nullopt;
    return std::move(value->data);
}

} // namespace playtally
