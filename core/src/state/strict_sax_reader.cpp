/*
 * Connects nlohmann/json's SAX parser to the reader's stack of frames. Tokens turns each parser
 * callback into a Reader call, and any false return stops the parse at once. Reader::read runs a
 * strict parse and then checks that the root object closed and no frame is left open. openObject
 * at depth zero asks openRoot to push the root frame. end lets the top frame judge its close, pops
 * it, and marks the root closed once the stack is empty.
 */
#include "state/strict_sax_reader.h"

#include <nlohmann/json.hpp>

namespace playtally::sax {
namespace {

// The nlohmann SAX interface, handing each token to the reader. The parser names the methods.
// NOLINTBEGIN(readability-identifier-naming)
class Tokens {
public:
    explicit Tokens(Reader& reader) : reader_(reader) {}

    // A default Scalar already has type null.
    bool null() { return reader_.scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar v;
        v.type = Scalar::Type::boolean;
        v.boolean = value;
        return reader_.scalar(v);
    }
    bool number_integer(std::int64_t value) {
        Scalar v;
        v.type = Scalar::Type::integer;
        v.integer = value;
        return reader_.scalar(v);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar v;
        v.type = Scalar::Type::unsignedInteger;
        v.unsignedInteger = value;
        return reader_.scalar(v);
    }
    // Only the type matters: readScalar accepts no floating value, so the number itself is
    // dropped.
    bool number_float(double /*value*/, const std::string& /*text*/) {
        Scalar v;
        v.type = Scalar::Type::floating;
        return reader_.scalar(v);
    }
    // The pointer refers to the parser's own buffer and is valid only during this call; readScalar
    // copies from it.
    bool string(std::string& value) {
        Scalar v;
        v.type = Scalar::Type::string;
        v.text = &value;
        return reader_.scalar(v);
    }
    // Binary values and parse errors return false, which ends the parse and makes read return
    // false.
    bool binary(nlohmann::json::binary_t& /*value*/) { return false; }
    bool start_object(std::size_t /*size*/) { return reader_.openObject(); }
    bool key(std::string& name) { return reader_.key(name); }
    bool end_object() { return reader_.end(); }
    bool start_array(std::size_t /*size*/) { return reader_.openArray(); }
    bool end_array() { return reader_.end(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& /*error*/) {
        return false;
    }

private:
    Reader& reader_;
};
// NOLINTEND(readability-identifier-naming)

} // namespace

// Both vectors hold one entry per allowed depth from the start; push refuses to go past that
// count.
Reader::Reader(std::size_t maxDepth, OpenRoot openRoot)
    : openRoot_(std::move(openRoot)), slots_(maxDepth), unknownKeys_(maxDepth) {}

// Frames are built in place in raw slots, so destroying the vector would not run their
// destructors; an aborted parse leaves frames open, and they are popped here.
Reader::~Reader() {
    while (depth_ > 0) {
        pop();
    }
}

bool Reader::read(std::string_view bytes) {
    Tokens tokens(*this);
    const bool ok = nlohmann::json::sax_parse(
        bytes.begin(), bytes.end(), &tokens, nlohmann::json::input_format_t::json, /*strict=*/true);
    return ok && rootClosed_ && depth_ == 0;
}

bool Reader::openObject() {
    if (depth_ == 0) {
        // Only one document: the parser itself refuses anything after it.
        return !rootClosed_ && openRoot_(*this);
    }
    return top().open(true);
}

bool Reader::end() {
    // close fails when a frame rejects its end, for example an ObjectFrame whose seen bits lack a
    // required field.
    if (depth_ == 0 || !top().close()) {
        return false;
    }
    pop();
    if (depth_ == 0) {
        rootClosed_ = true;
    }
    return true;
}

void Reader::pop() {
    // The frame lives in raw slot storage, so its destructor must be called explicitly.
    top().~Frame();
    --depth_;
}

} // namespace playtally::sax
