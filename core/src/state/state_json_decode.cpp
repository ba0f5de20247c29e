// Reading the state file is strict and all-or-nothing, and it streams: nlohmann/json's SAX parser
// does the lexing and reports each token; a stack of frames, one per open object or array, puts
// the values straight into the `State` being built. There is no intermediate JSON tree, which
// keeps a full state (a megabyte of known games) well under the start-up budget.
//
// Each object frame knows its record's fields: a bit per field catches a key given twice and a
// required key that never came; keys it does not know are remembered only to catch duplicates,
// and their values, however nested, are skipped. The stack is bounded by kMaxJsonDepth, and the
// parser itself keeps its nesting in a vector, so no document can exhaust the call stack.

#include "state/state_json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace playtally {
namespace {

// One scalar token as the parser reported it.
struct Scalar {
    enum class Type { null, boolean, integer, unsignedInteger, floating, string };
    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::string* text = nullptr;
};

bool readScalar(const Scalar& v, std::string& out) {
    if (v.type != Scalar::Type::string) {
        return false;
    }
    // A copy, not a move: the lexer's buffer keeps its capacity for the next string.
    out.assign(*v.text);
    return true;
}

bool readScalar(const Scalar& v, bool& out) {
    if (v.type != Scalar::Type::boolean) {
        return false;
    }
    out = v.boolean;
    return true;
}

// The parser reports non-negative integers as unsigned and negative ones as signed; fractions
// and exponents (and integers too large for 64 bits) come as floating and are never accepted.
bool readScalar(const Scalar& v, std::int64_t& out) {
    if (v.type == Scalar::Type::integer) {
        out = v.integer;
        return true;
    }
    if (v.type == Scalar::Type::unsignedInteger &&
        v.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(v.unsignedInteger);
        return true;
    }
    return false;
}

bool readScalar(const Scalar& v, std::uint64_t& out) {
    if (v.type == Scalar::Type::unsignedInteger) {
        out = v.unsignedInteger;
        return true;
    }
    // "-0" is the only negative-looking text with a value in range.
    if (v.type == Scalar::Type::integer && v.integer == 0) {
        out = 0;
        return true;
    }
    return false;
}

bool readScalar(const Scalar& v, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!readScalar(v, wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(wide);
    return true;
}

bool readScalar(const Scalar& v, Store& out) {
    if (v.type != Scalar::Type::string) {
        return false;
    }
    const auto store = parseStore(*v.text);
    if (!store) {
        return false;
    }
    out = *store;
    return true;
}

bool readScalar(const Scalar& v, RecentStatus& out) {
    if (v.type != Scalar::Type::string) {
        return false;
    }
    const auto status = parseRecentStatus(*v.text);
    if (!status) {
        return false;
    }
    out = *status;
    return true;
}

template <class T> bool readScalar(const Scalar& v, std::optional<T>& out) {
    if (v.type == Scalar::Type::null) {
        out.reset();
        return true;
    }
    T value{};
    if (!readScalar(v, value)) {
        return false;
    }
    out = std::move(value);
    return true;
}

class Decoder;

// The reader of one open object or array.
class Frame {
public:
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    virtual ~Frame() = default;

    // Objects only: the next value belongs to this key.
    virtual bool key(std::string& name) = 0;
    virtual bool scalar(const Scalar& value) = 0;
    // The next value is an object or an array; pushes the frame that reads it.
    virtual bool open(bool isObject) = 0;
    // The object or array ended.
    virtual bool close() = 0;
};

template <class T> struct FieldSpec {
    std::string_view name;
    bool required;
    bool (*scalar)(T&, const Scalar&);
    bool (*open)(T&, Decoder&, bool isObject);
};

template <class T> struct Fields; // specialised below for each record

template <class T> constexpr std::uint32_t requiredMask() {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < Fields<T>::list.size(); ++i) {
        if (Fields<T>::list[i].required) {
            mask |= 1U << i;
        }
    }
    return mask;
}

class Decoder {
public:
    explicit Decoder(State& root) : root_(root) { slots_.resize(kMaxJsonDepth); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        while (depth_ > 0) {
            pop();
        }
    }

    template <class F, class... Args> bool push(Args&&... args) {
        static_assert(sizeof(F) <= sizeof(Slot) && alignof(F) <= alignof(Slot));
        if (depth_ == kMaxJsonDepth) {
            return false;
        }
        unknownKeys_[depth_].clear();
        new (&slots_[depth_]) F(*this, depth_, std::forward<Args>(args)...);
        ++depth_;
        return true;
    }

    // Records a key that no field claims; false when the same object already had it.
    bool noteUnknownKey(std::size_t depth, std::string& name) {
        return unknownKeys_[depth].insert(std::move(name)).second;
    }

    // The nlohmann SAX interface.
    bool null() { return scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar v;
        v.type = Scalar::Type::boolean;
        v.boolean = value;
        return scalar(v);
    }
    bool number_integer(std::int64_t value) {
        Scalar v;
        v.type = Scalar::Type::integer;
        v.integer = value;
        return scalar(v);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar v;
        v.type = Scalar::Type::unsignedInteger;
        v.unsignedInteger = value;
        return scalar(v);
    }
    bool number_float(double /*value*/, const std::string& /*text*/) {
        Scalar v;
        v.type = Scalar::Type::floating;
        return scalar(v);
    }
    bool string(std::string& value) {
        Scalar v;
        v.type = Scalar::Type::string;
        v.text = &value;
        return scalar(v);
    }
    bool binary(nlohmann::json::binary_t& /*value*/) { return false; }
    bool start_object(std::size_t /*size*/);
    bool key(std::string& name) { return depth_ > 0 && top().key(name); }
    bool end_object() { return end(); }
    bool start_array(std::size_t /*size*/) { return depth_ > 0 && top().open(false); }
    bool end_array() { return end(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& /*error*/) {
        return false;
    }

    bool finished() const { return rootClosed_ && depth_ == 0; }

private:
    // Room for the largest frame; frames live in place so that reading allocates nothing per
    // object beyond the values themselves.
    struct alignas(std::max_align_t) Slot {
        std::byte bytes[64];
    };

    Frame& top() { return *std::launder(reinterpret_cast<Frame*>(&slots_[depth_ - 1])); }

    void pop() {
        top().~Frame();
        --depth_;
    }

    bool scalar(const Scalar& value) { return depth_ > 0 && top().scalar(value); }

    bool end() {
        if (depth_ == 0 || !top().close()) {
            return false;
        }
        pop();
        if (depth_ == 0) {
            rootClosed_ = true;
        }
        return true;
    }

    State& root_;
    std::vector<Slot> slots_;
    std::array<std::unordered_set<std::string>, kMaxJsonDepth> unknownKeys_;
    std::size_t depth_ = 0;
    bool rootClosed_ = false;
};

// Everything under a key the reader does not know: accepted and dropped, duplicates excepted.
class SkipFrame final : public Frame {
public:
    SkipFrame(Decoder& decoder, std::size_t depth) : decoder_(decoder), depth_(depth) {}
    bool key(std::string& name) override { return decoder_.noteUnknownKey(depth_, name); }
    bool scalar(const Scalar& /*value*/) override { return true; }
    bool open(bool /*isObject*/) override { return decoder_.push<SkipFrame>(); }
    bool close() override { return true; }

private:
    Decoder& decoder_;
    std::size_t depth_;
};

template <class T> class ObjectFrame final : public Frame {
public:
    ObjectFrame(Decoder& decoder, std::size_t depth, T& target)
        : decoder_(decoder), target_(target), depth_(depth) {}

    bool key(std::string& name) override {
        const auto& fields = Fields<T>::list;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != name) {
                continue;
            }
            const std::uint32_t bit = 1U << i;
            if ((seen_ & bit) != 0) {
                return false;
            }
            seen_ |= bit;
            field_ = static_cast<int>(i);
            return true;
        }
        field_ = -1;
        return decoder_.noteUnknownKey(depth_, name);
    }

    bool scalar(const Scalar& value) override {
        if (field_ < 0) {
            return true;
        }
        const auto& spec = Fields<T>::list[static_cast<std::size_t>(field_)];
        return spec.scalar != nullptr && spec.scalar(target_, value);
    }

    bool open(bool isObject) override {
        if (field_ < 0) {
            return decoder_.push<SkipFrame>();
        }
        const auto& spec = Fields<T>::list[static_cast<std::size_t>(field_)];
        return spec.open != nullptr && spec.open(target_, decoder_, isObject);
    }

    bool close() override {
        constexpr std::uint32_t required = requiredMask<T>();
        return (seen_ & required) == required;
    }

private:
    Decoder& decoder_;
    T& target_;
    std::size_t depth_;
    std::uint32_t seen_ = 0;
    int field_ = -1;
};

template <class T> inline constexpr bool isRecord = requires {
    Fields<T>::list;
};

template <class E> class ArrayFrame final : public Frame {
public:
    ArrayFrame(Decoder& decoder, std::size_t /*depth*/, std::vector<E>& target)
        : decoder_(decoder), target_(target) {}

    bool key(std::string& /*name*/) override { return false; }

    bool scalar(const Scalar& value) override {
        if constexpr (isRecord<E>) {
            return false;
        } else {
            return readScalar(value, target_.emplace_back());
        }
    }

    bool open(bool isObject) override {
        if constexpr (isRecord<E>) {
            // The element stays put until its frame closes: nothing else is appended meanwhile.
            return isObject && decoder_.push<ObjectFrame<E>>(target_.emplace_back());
        } else {
            return false;
        }
    }

    bool close() override { return true; }

private:
    Decoder& decoder_;
    std::vector<E>& target_;
};

template <class M> struct MemberOf;
template <class C, class V> struct MemberOf<V C::*> {
    using Class = C;
    using Value = V;
};

template <class T> inline constexpr bool isVector = false;
template <class E> inline constexpr bool isVector<std::vector<E>> = true;

template <auto Member>
bool scalarField(typename MemberOf<decltype(Member)>::Class& record, const Scalar& value) {
    return readScalar(value, record.*Member);
}

template <auto Member>
bool containerField(typename MemberOf<decltype(Member)>::Class& record, Decoder& decoder,
                    bool isObject) {
    using Value = typename MemberOf<decltype(Member)>::Value;
    if constexpr (isVector<Value>) {
        return !isObject && decoder.push<ArrayFrame<typename Value::value_type>>(record.*Member);
    } else {
        return isObject && decoder.push<ObjectFrame<Value>>(record.*Member);
    }
}

template <auto Member> constexpr auto field(std::string_view name, bool required) {
    using Class = typename MemberOf<decltype(Member)>::Class;
    using Value = typename MemberOf<decltype(Member)>::Value;
    if constexpr (isVector<Value> || isRecord<Value>) {
        return FieldSpec<Class>{name, required, nullptr, &containerField<Member>};
    } else {
        return FieldSpec<Class>{name, required, &scalarField<Member>, nullptr};
    }
}

constexpr bool kRequired = true;
constexpr bool kOptional = false;

template <> struct Fields<GameKey> {
    static constexpr std::array list{
        field<&GameKey::store>("store", kRequired),
        field<&GameKey::storeGameId>("storeGameId", kRequired),
    };
};

template <> struct Fields<OpenSession> {
    static constexpr std::array list{
        field<&OpenSession::clientSessionId>("clientSessionId", kRequired),
        field<&OpenSession::key>("key", kRequired),
        field<&OpenSession::title>("title", kRequired),
        field<&OpenSession::firstSeen>("firstSeen", kRequired),
        field<&OpenSession::lastSeen>("lastSeen", kRequired),
        field<&OpenSession::started>("started", kRequired),
    };
};

template <> struct Fields<FinishedSession> {
    static constexpr std::array list{
        field<&FinishedSession::clientSessionId>("clientSessionId", kRequired),
        field<&FinishedSession::key>("key", kRequired),
        field<&FinishedSession::title>("title", kRequired),
        field<&FinishedSession::startedAt>("startedAt", kRequired),
        field<&FinishedSession::endedAt>("endedAt", kRequired),
    };
};

template <> struct Fields<RecentSession> {
    static constexpr std::array list{
        field<&RecentSession::clientSessionId>("clientSessionId", kRequired),
        field<&RecentSession::title>("title", kRequired),
        field<&RecentSession::startedAt>("startedAt", kRequired),
        field<&RecentSession::endedAt>("endedAt", kRequired),
        field<&RecentSession::status>("status", kRequired),
    };
};

template <> struct Fields<NotTracked> {
    static constexpr std::array list{
        field<&NotTracked::key>("key", kRequired),
        field<&NotTracked::title>("title", kRequired),
    };
};

template <> struct Fields<KnownGame> {
    static constexpr std::array list{
        field<&KnownGame::gameId>("gameId", kRequired),
        field<&KnownGame::title>("title", kRequired),
        field<&KnownGame::exe>("exe", kRequired),
    };
};

template <> struct Fields<Known> {
    static constexpr std::array list{
        field<&Known::version>("version", kOptional),
        field<&Known::games>("games", kOptional),
        field<&Known::fetchedAt>("fetchedAt", kOptional),
    };
};

template <> struct Fields<Bind> {
    static constexpr std::array list{
        field<&Bind::path>("path", kRequired),
        field<&Bind::gameId>("gameId", kRequired),
        field<&Bind::title>("title", kRequired),
        field<&Bind::coverUrl>("coverUrl", kOptional),
    };
};

template <> struct Fields<Tracker> {
    static constexpr std::array list{
        field<&Tracker::open>("open", kRequired),
        field<&Tracker::lastTick>("lastTick", kOptional),
    };
};

// The pause is a variant, so its object is read into these fields first and turned into a
// `Pause` once the object is complete.
class PauseFrame final : public Frame {
public:
    PauseFrame(Decoder& decoder, std::size_t depth, Pause& target)
        : decoder_(decoder), target_(target), depth_(depth) {}

    bool key(std::string& name) override {
        current_ = Field::unknown;
        if (name == "kind") {
            current_ = Field::kind;
        } else if (name == "until") {
            current_ = Field::until;
        } else {
            return decoder_.noteUnknownKey(depth_, name);
        }
        const auto bit = 1U << static_cast<unsigned>(current_);
        if ((seen_ & bit) != 0) {
            return false;
        }
        seen_ |= bit;
        return true;
    }

    bool scalar(const Scalar& value) override {
        switch (current_) {
        case Field::kind:
            return readKind(value);
        case Field::until:
            return readScalar(value, until_);
        case Field::unknown:
            return true;
        }
        return false;
    }

    bool open(bool /*isObject*/) override {
        return current_ == Field::unknown && decoder_.push<SkipFrame>();
    }

    bool close() override {
        switch (kind_) {
        case Kind::off:
            target_ = Pause::Off{};
            return true;
        case Kind::indefinite:
            target_ = Pause::Indefinite{};
            return true;
        case Kind::until:
            if ((seen_ & (1U << static_cast<unsigned>(Field::until))) == 0) {
                return false;
            }
            target_ = Pause::Until{until_};
            return true;
        case Kind::missing:
            return false;
        }
        return false;
    }

private:
    enum class Field { kind, until, unknown };
    enum class Kind { missing, off, until, indefinite };

    bool readKind(const Scalar& value) {
        if (value.type != Scalar::Type::string) {
            return false;
        }
        const std::string& name = *value.text;
        if (name == "off") {
            kind_ = Kind::off;
        } else if (name == "until") {
            kind_ = Kind::until;
        } else if (name == "indefinite") {
            kind_ = Kind::indefinite;
        } else {
            return false;
        }
        return true;
    }

    Decoder& decoder_;
    Pause& target_;
    std::size_t depth_;
    Kind kind_ = Kind::missing;
    Instant until_ = 0;
    std::uint32_t seen_ = 0;
    Field current_ = Field::unknown;
};

bool pauseField(State& state, Decoder& decoder, bool isObject) {
    return isObject && decoder.push<PauseFrame>(state.pause);
}

template <> struct Fields<State> {
    static constexpr std::array list{
        field<&State::tracker>("tracker", kOptional),
        field<&State::queue>("queue", kOptional),
        field<&State::recent>("recent", kOptional),
        field<&State::notTracked>("notTracked", kOptional),
        FieldSpec<State>{"pause", kOptional, nullptr, &pauseField},
        field<&State::known>("known", kOptional),
        field<&State::binds>("binds", kOptional),
    };
};

bool Decoder::start_object(std::size_t /*size*/) {
    if (depth_ == 0) {
        // Only one document: the parser itself refuses anything after it.
        return !rootClosed_ && push<ObjectFrame<State>>(root_);
    }
    return top().open(true);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::optional<State> decode(std::string_view bytes) noexcept {
    // The parser would skip a byte-order mark; the state file never has one, so a file that
    // does was not written by us.
    if (bytes.starts_with(kByteOrderMark)) {
        return std::nullopt;
    }
    try {
        State state = defaultState();
        Decoder decoder(state);
        const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &decoder,
                                                  nlohmann::json::input_format_t::json,
                                                  /*strict=*/true);
        if (!ok || !decoder.finished()) {
            return std::nullopt;
        }
        return state;
    } catch (...) {
        // Allocation failure, or the parser's own complaints: the document is unreadable either
        // way.
        return std::nullopt;
    }
}

} // namespace playtally
