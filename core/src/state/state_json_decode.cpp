// Reading the state file is strict and all-or-nothing, and it streams: the strict SAX reader puts
// the values straight into the `State` being built, without an intermediate JSON tree, which
// keeps a full state (a megabyte of known games) well under the start-up budget. This file holds
// the state's schema: its records' fields, its enumerations and the pause.

#include "state/state_json.h"
#include "state/strict_sax_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace playtally {
namespace sax {

// The state's enumerations, found by the reader's field templates through their argument types.
static bool readScalar(const Scalar& v, Store& out) {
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

static bool readScalar(const Scalar& v, RecentStatus& out) {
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

} // namespace sax

namespace {

using sax::Reader;
using sax::Scalar;

// The pause is a variant, so its object is read into these fields first and turned into a
// `Pause` once the object is complete.
class PauseFrame final : public sax::Frame {
public:
    PauseFrame(Reader& reader, std::size_t depth, Pause& target)
        : reader_(reader), target_(target), depth_(depth) {}

    bool key(std::string& name) override {
        current_ = Field::unknown;
        if (name == "kind") {
            current_ = Field::kind;
        } else if (name == "until") {
            current_ = Field::until;
        } else {
            return reader_.noteUnknownKey(depth_, name);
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
        return current_ == Field::unknown && reader_.push<sax::SkipFrame>();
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

    Reader& reader_;
    Pause& target_;
    std::size_t depth_;
    Kind kind_ = Kind::missing;
    Instant until_ = 0;
    std::uint32_t seen_ = 0;
    Field current_ = Field::unknown;
};

bool pauseField(State& state, Reader& reader, bool isObject) {
    return isObject && reader.push<PauseFrame>(state.pause);
}

} // namespace

namespace sax {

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

template <> struct Fields<State> {
    static constexpr std::array list{
        field<&State::tracker>("tracker", kOptional),
        field<&State::queue>("queue", kOptional),
        field<&State::recent>("recent", kOptional),
        field<&State::notTracked>("notTracked", kOptional),
        FieldRule<State>{"pause", kOptional, nullptr, &pauseField},
        field<&State::known>("known", kOptional),
        field<&State::binds>("binds", kOptional),
    };
};

} // namespace sax

namespace {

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
        if (!sax::readRecord(bytes, state, kMaxJsonDepth)) {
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
