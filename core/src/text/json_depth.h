#pragma once
// How deep a JSON document from outside may nest. nlohmann's parser keeps its nesting in a
// vector, but walking or writing a document recurses once per level, so a document of a few
// hundred kilobytes of brackets would exhaust the stack of whatever touches it next. Such a
// document is refused while it is read, before any of it is built.

#include <cstddef>
#include <string>
#include <string_view>

namespace playtally {

// Far deeper than anything the program reads nests (the state file five levels, a page message
// three), shallow enough that no reader or writer of a document recurses into trouble.
inline constexpr std::size_t kMaxJsonDepth = 64;

namespace json_depth {

// The nlohmann SAX interface, counting open objects and arrays only: returning false stops the
// parser at the first one past the limit. The parser names the methods.
// NOLINTBEGIN(readability-identifier-naming)
template <class Json> class DepthWatch {
public:
    explicit DepthWatch(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return true; }
    bool boolean(bool /*value*/) { return true; }
    bool number_integer(typename Json::number_integer_t /*value*/) { return true; }
    bool number_unsigned(typename Json::number_unsigned_t /*value*/) { return true; }
    bool number_float(typename Json::number_float_t /*value*/,
                      const typename Json::string_t& /*text*/) {
        return true;
    }
    bool string(typename Json::string_t& /*value*/) { return true; }
    bool binary(typename Json::binary_t& /*value*/) { return true; }
    bool key(typename Json::string_t& /*name*/) { return true; }
    bool start_object(std::size_t /*size*/) { return open(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const typename Json::exception& /*error*/) {
        return false;
    }

private:
    bool open() { return ++depth_ <= maxDepth_; }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};
// NOLINTEND(readability-identifier-naming)

} // namespace json_depth

// Json: nlohmann::json or nlohmann::ordered_json; the caller includes the one it uses. The one
// JSON value in text, or a discarded value when text is not one or nests more than maxDepth
// objects and arrays deep. A deep document costs a scan of its first maxDepth + 1 brackets.
template <class Json>
Json parseWithinDepth(std::string_view text, std::size_t maxDepth = kMaxJsonDepth) {
    json_depth::DepthWatch<Json> watch(maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &watch)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

} // namespace playtally
