#include "state/state_json.h"

#include <charconv>
#include <span>

#include "text/utf.h"

namespace playtally {
namespace {

// Writes straight into one string: the document is rewritten every 30 seconds while a game
// runs, and building a JSON tree first would cost several times as much.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }

    void key(std::string_view name) {
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }

    void integer(std::int64_t value) { number(value); }
    void integer(std::uint64_t value) { number(value); }
    void integer(std::uint32_t value) { number(value); }

    void boolean(bool value) { out_.append(value ? "true" : "false"); }

    void string(std::string_view text) {
        out_.push_back('"');
        if (isAscii(text) || isValidUtf8(text)) {
            escaped(text);
        } else {
            escaped(replaceIllFormed(text));
        }
        out_.push_back('"');
    }

    void optionalInstant(const std::optional<Instant>& value) {
        if (value) {
            integer(*value);
        } else {
            raw("null");
        }
    }

    void optionalString(const std::optional<std::string>& value) {
        if (value) {
            string(*value);
        } else {
            raw("null");
        }
    }

    template <class T, class WriteOne>
    void list(std::span<const T> items, WriteOne writeOne) {
        out_.push_back('[');
        bool first = true;
        for (const T& item : items) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            writeOne(*this, item);
        }
        out_.push_back(']');
    }

private:
    template <class N>
    void number(N value) {
        char buffer[24];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
        out_.append(buffer, result.ptr);
    }

    // Nearly all text is ASCII, and this check is much cheaper than full validation.
    static bool isAscii(std::string_view text) {
        unsigned char any = 0;
        for (const char c : text) {
            any |= static_cast<unsigned char>(c);
        }
        return any < 0x80;
    }

    static std::string replaceIllFormed(std::string_view text) {
        std::string clean;
        clean.reserve(text.size() + 8);
        for (std::size_t pos = 0; pos < text.size();) {
            appendUtf8(clean, decodeUtf8At(text, pos));
        }
        return clean;
    }

    // Only '"', '\' and the control characters below U+0020 must be escaped.
    void escaped(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::size_t plainFrom = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                continue;
            }
            out_.append(text.substr(plainFrom, i - plainFrom));
            plainFrom = i + 1;
            switch (byte) {
            case '"': out_.append("\\\""); break;
            case '\\': out_.append("\\\\"); break;
            case '\b': out_.append("\\b"); break;
            case '\f': out_.append("\\f"); break;
            case '\n': out_.append("\\n"); break;
            case '\r': out_.append("\\r"); break;
            case '\t': out_.append("\\t"); break;
            default:
                out_.append("\\u00");
                out_.push_back(kHex[byte >> 4]);
                out_.push_back(kHex[byte & 0xf]);
            }
        }
        out_.append(text.substr(plainFrom));
    }

    std::string& out_;
};

void writeGameKey(Writer& w, const GameKey& key) {
    w.raw("{");
    w.key("store");
    w.string(storeName(key.store));
    w.raw(",");
    w.key("storeGameId");
    w.string(key.storeGameId);
    w.raw("}");
}

void writeOpenSession(Writer& w, const OpenSession& s) {
    w.raw("{");
    w.key("clientSessionId");
    w.string(s.clientSessionId);
    w.raw(",");
    w.key("key");
    writeGameKey(w, s.key);
    w.raw(",");
    w.key("title");
    w.string(s.title);
    w.raw(",");
    w.key("firstSeen");
    w.integer(s.firstSeen);
    w.raw(",");
    w.key("lastSeen");
    w.integer(s.lastSeen);
    w.raw(",");
    w.key("started");
    w.boolean(s.started);
    w.raw("}");
}

void writeFinishedSession(Writer& w, const FinishedSession& s) {
    w.raw("{");
    w.key("clientSessionId");
    w.string(s.clientSessionId);
    w.raw(",");
    w.key("key");
    writeGameKey(w, s.key);
    w.raw(",");
    w.key("title");
    w.string(s.title);
    w.raw(",");
    w.key("startedAt");
    w.integer(s.startedAt);
    w.raw(",");
    w.key("endedAt");
    w.integer(s.endedAt);
    w.raw("}");
}

void writeRecentSession(Writer& w, const RecentSession& s) {
    w.raw("{");
    w.key("clientSessionId");
    w.string(s.clientSessionId);
    w.raw(",");
    w.key("title");
    w.string(s.title);
    w.raw(",");
    w.key("startedAt");
    w.integer(s.startedAt);
    w.raw(",");
    w.key("endedAt");
    w.integer(s.endedAt);
    w.raw(",");
    w.key("status");
    w.string(recentStatusName(s.status));
    w.raw("}");
}

void writeNotTracked(Writer& w, const NotTracked& entry) {
    w.raw("{");
    w.key("key");
    writeGameKey(w, entry.key);
    w.raw(",");
    w.key("title");
    w.string(entry.title);
    w.raw("}");
}

void writePause(Writer& w, const Pause& pause) {
    if (const auto* until = std::get_if<Pause::Until>(&pause.value)) {
        w.raw("{\"kind\":\"until\",\"until\":");
        w.integer(until->until);
        w.raw("}");
    } else if (std::holds_alternative<Pause::Indefinite>(pause.value)) {
        w.raw("{\"kind\":\"indefinite\"}");
    } else {
        w.raw("{\"kind\":\"off\"}");
    }
}

void writeKnownGame(Writer& w, const KnownGame& game) {
    w.raw("{");
    w.key("gameId");
    w.integer(game.gameId);
    w.raw(",");
    w.key("title");
    w.string(game.title);
    w.raw(",");
    w.key("exe");
    w.list(std::span(game.exe), [](Writer& inner, const std::string& exe) { inner.string(exe); });
    w.raw("}");
}

void writeBind(Writer& w, const Bind& bind) {
    w.raw("{");
    w.key("path");
    w.string(bind.path);
    w.raw(",");
    w.key("gameId");
    w.integer(bind.gameId);
    w.raw(",");
    w.key("title");
    w.string(bind.title);
    w.raw(",");
    w.key("coverUrl");
    w.optionalString(bind.coverUrl);
    w.raw("}");
}

} // namespace

std::string encode(const State& state) {
    std::string out;
    // Roughly what a full state takes per entry, so that the string grows once or twice at most.
    out.reserve(256 + 200 * (state.tracker.open.size() + state.queue.size() + state.recent.size() +
                             state.notTracked.size() + state.binds.size()) +
                100 * state.known.games.size());
    Writer w(out);
    w.raw("{\"tracker\":{\"open\":");
    w.list(std::span(state.tracker.open), writeOpenSession);
    w.raw(",\"lastTick\":");
    w.optionalInstant(state.tracker.lastTick);
    w.raw("},\"queue\":");
    w.list(std::span(state.queue), writeFinishedSession);
    w.raw(",\"recent\":");
    w.list(std::span(state.recent), writeRecentSession);
    w.raw(",\"notTracked\":");
    w.list(std::span(state.notTracked), writeNotTracked);
    w.raw(",\"pause\":");
    writePause(w, state.pause);
    w.raw(",\"known\":{\"version\":");
    w.integer(state.known.version);
    w.raw(",\"games\":");
    w.list(std::span(state.known.games), writeKnownGame);
    w.raw(",\"fetchedAt\":");
    w.optionalInstant(state.known.fetchedAt);
    w.raw("},\"binds\":");
    w.list(std::span(state.binds), writeBind);
    w.raw("}");
    return out;
}

} // namespace playtally
