#pragma once
// Valve's text KeyValues format as Steam writes libraryfolders.vdf and appmanifest_*.acf: quoted
// keys, quoted values or braced blocks, "//" comments. Anything else fails the whole document.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace playtally {

struct KvPair;

// Pairs in file order; keys may repeat.
using KvBlock = std::vector<KvPair>;

struct KvValue {
    std::variant<std::string, KvBlock> content;

    const std::string* text() const { return std::get_if<std::string>(&content); }
    const KvBlock* block() const { return std::get_if<KvBlock>(&content); }
};

struct KvPair {
    std::string key;
    KvValue value;
};

// Blocks nested deeper than this fail to parse. Steam's files use three or four levels; the
// limit keeps a hostile file from exhausting the stack.
inline constexpr int kMaxKvDepth = 256;

// The top-level block of `text`, or nothing when the text is not a well-formed document.
std::optional<KvBlock> parseKeyValues(std::string_view text);

// The value of the first pair of `value` (a block) whose key equals `name` ignoring ASCII case;
// null when `value` is a text or no key matches.
const KvValue* kvChild(const KvValue& value, std::string_view name);
const KvValue* kvChild(const KvBlock& block, std::string_view name);

} // namespace playtally
