#pragma once
// A strict, streaming JSON reader into plain records: nlohmann/json's SAX parser does the lexing
// and reports each token; a stack of frames, one per open object or array, puts the values
// straight into the record being built. There is no intermediate JSON tree.
//
// A record type `T` declares its fields by specialising `sax::Fields<T>` with a `list` of
// `sax::field<&T::member>(name, required)`. Each object frame keeps a bit per field, which
// catches a key given twice and a required key that never came; keys it does not know are
// remembered only to catch duplicates, and their values, however nested, are skipped. The stack
// is bounded by the reader's depth, and the parser itself keeps its nesting in a vector, so no
// document can exhaust the call stack.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace playtally::sax {

// One scalar token as the parser reported it.
struct Scalar {
    enum class Type { null, boolean, integer, unsignedInteger, floating, string };
    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::string* text = nullptr;
};

inline bool readScalar(const Scalar& v, std::string& out) {
    if (v.type != Scalar::Type::string) {
        return false;
    }
    // A copy, not a move: the lexer's buffer keeps its capacity for the next string.
    out.assign(*v.text);
    return true;
}

inline bool readScalar(const Scalar& v, bool& out) {
    if (v.type != Scalar::Type::boolean) {
        return false;
    }
    out = v.boolean;
    return true;
}

// The parser reports non-negative integers as unsigned and negative ones as signed; fractions
// and exponents (and integers too large for 64 bits) come as floating and are never accepted.
inline bool readScalar(const Scalar& v, std::int64_t& out) {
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

inline bool readScalar(const Scalar& v, std::uint64_t& out) {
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

inline bool readScalar(const Scalar& v, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!readScalar(v, wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(wide);
    return true;
}

// Further value types add their own `readScalar` overload, found by argument-dependent lookup.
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

class Reader;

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

template <class T> struct FieldRule {
    std::string_view name;
    bool required;
    bool (*scalar)(T&, const Scalar&);
    bool (*open)(T&, Reader&, bool isObject);
};

template <class T> struct Fields; // specialised for each record

template <class T> inline constexpr bool isRecord = requires {
    Fields<T>::list;
};

template <class T> constexpr std::uint32_t requiredMask() {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < Fields<T>::list.size(); ++i) {
        if (Fields<T>::list[i].required) {
            mask |= 1U << i;
        }
    }
    return mask;
}

class Reader {
public:
    // Pushes the frame of the document's root object.
    using OpenRoot = std::function<bool(Reader&)>;

    Reader(std::size_t maxDepth, OpenRoot openRoot);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // True when `bytes` is one JSON object that every frame accepted. Throws only what the
    // parser or an allocation throws.
    bool read(std::string_view bytes);

    // Constructs a frame `F(reader, depth, args...)` for the value being opened; false when the
    // document would nest deeper than the reader's depth.
    template <class F, class... Args> bool push(Args&&... args) {
        static_assert(sizeof(F) <= sizeof(Slot) && alignof(F) <= alignof(Slot));
        if (depth_ == slots_.size()) {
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

    // The parser's tokens, in document order.
    bool scalar(const Scalar& value) { return depth_ > 0 && top().scalar(value); }
    bool key(std::string& name) { return depth_ > 0 && top().key(name); }
    bool openObject();
    bool openArray() { return depth_ > 0 && top().open(false); }
    bool end();

private:
    // Room for the largest frame; frames live in place so that reading allocates nothing per
    // object beyond the values themselves.
    struct alignas(std::max_align_t) Slot {
        std::byte bytes[64];
    };

    Frame& top() { return *std::launder(reinterpret_cast<Frame*>(&slots_[depth_ - 1])); }
    void pop();

    OpenRoot openRoot_;
    std::vector<Slot> slots_;
    std::vector<std::unordered_set<std::string>> unknownKeys_;
    std::size_t depth_ = 0;
    bool rootClosed_ = false;
};

// Everything under a key the reader does not know: accepted and dropped, duplicates excepted.
class SkipFrame final : public Frame {
public:
    SkipFrame(Reader& reader, std::size_t depth) : reader_(reader), depth_(depth) {}
    bool key(std::string& name) override { return reader_.noteUnknownKey(depth_, name); }
    bool scalar(const Scalar& /*value*/) override { return true; }
    bool open(bool /*isObject*/) override { return reader_.push<SkipFrame>(); }
    bool close() override { return true; }

private:
    Reader& reader_;
    std::size_t depth_;
};

template <class T> class ObjectFrame final : public Frame {
public:
    ObjectFrame(Reader& reader, std::size_t depth, T& target)
        : reader_(reader), target_(target), depth_(depth) {}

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
        return reader_.noteUnknownKey(depth_, name);
    }

    bool scalar(const Scalar& value) override {
        if (field_ < 0) {
            return true;
        }
        const auto& rule = Fields<T>::list[static_cast<std::size_t>(field_)];
        return rule.scalar != nullptr && rule.scalar(target_, value);
    }

    bool open(bool isObject) override {
        if (field_ < 0) {
            return reader_.push<SkipFrame>();
        }
        const auto& rule = Fields<T>::list[static_cast<std::size_t>(field_)];
        return rule.open != nullptr && rule.open(target_, reader_, isObject);
    }

    bool close() override {
        constexpr std::uint32_t required = requiredMask<T>();
        return (seen_ & required) == required;
    }

private:
    Reader& reader_;
    T& target_;
    std::size_t depth_;
    std::uint32_t seen_ = 0;
    int field_ = -1;
};

template <class E> class ArrayFrame final : public Frame {
public:
    ArrayFrame(Reader& reader, std::size_t /*depth*/, std::vector<E>& target)
        : reader_(reader), target_(target) {}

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
            return isObject && reader_.push<ObjectFrame<E>>(target_.emplace_back());
        } else {
            return false;
        }
    }

    bool close() override { return true; }

private:
    Reader& reader_;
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
bool containerField(typename MemberOf<decltype(Member)>::Class& record, Reader& reader,
                    bool isObject) {
    using Value = typename MemberOf<decltype(Member)>::Value;
    if constexpr (isVector<Value>) {
        return !isObject && reader.push<ArrayFrame<typename Value::value_type>>(record.*Member);
    } else {
        return isObject && reader.push<ObjectFrame<Value>>(record.*Member);
    }
}

// The field of a record read from the member `Member`: a scalar, a record or a list of either.
template <auto Member> constexpr auto field(std::string_view name, bool required) {
    using Class = typename MemberOf<decltype(Member)>::Class;
    using Value = typename MemberOf<decltype(Member)>::Value;
    if constexpr (isVector<Value> || isRecord<Value>) {
        return FieldRule<Class>{name, required, nullptr, &containerField<Member>};
    } else {
        return FieldRule<Class>{name, required, &scalarField<Member>, nullptr};
    }
}

inline constexpr bool kRequired = true;
inline constexpr bool kOptional = false;

// Reads `bytes` into `root`, a record with `Fields`, nesting at most `maxDepth` deep; false when
// the document breaks any rule (`root` is then left part read).
template <class Root> bool readRecord(std::string_view bytes, Root& root, std::size_t maxDepth) {
    Reader reader(maxDepth, [&root](Reader& self) { return self.push<ObjectFrame<Root>>(root); });
    return reader.read(bytes);
}

} // namespace playtally::sax
