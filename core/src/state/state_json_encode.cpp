/*
 * Turns a State into the compact JSON text of the state file by appending straight to one string.
 * Writer holds a reference to that string and appends keys, numbers, booleans, escaped strings and
 * arrays. The overloaded writeValue functions map each model type onto those calls, and
 * writeObject joins a record's Field pairs into one object in the order given. encode reserves an
 * estimated size, then writes the seven top-level keys. Optional values become null, so no key is
 * ever left out, and the pause variant is written by hand.
 */
#include "state/state_json.h"
#include "text/utf.h"

#include <charconv>
#include <span>

namespace playtally {
namespace {

// Writes straight into one string: the document is rewritten every 30 seconds while a game
// runs, and building a JSON tree first would cost several times as much.
class Writer {
public:
    // Holds only a reference to the caller's string, so that string must outlive the Writer.
    explicit Writer(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }

    // The name is written without escaping; every caller passes a fixed literal key.
    void key(std::string_view name) {
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }

    void integer(std::int64_t value) { number(value); }
    void integer(std::uint64_t value) { number(value); }
    void integer(std::uint32_t value) { number(value); }

    void boolean(bool value) { out_.append(value ? "true" : "false"); }

    // ASCII text is always valid UTF-8, so the cheap check spares full validation for most text.
    // Otherwise, ill-formed text is first rebuilt by replaceIllFormed and then escaped.
    void string(std::string_view text) {
        out_.push_back('"');
        if (isAscii(text) || isValidUtf8(text)) {
            escaped(text);
        } else {
            escaped(replaceIllFormed(text));
        }
        out_.push_back('"');
    }

    // Commas go between items, never before the first: three items give [a,b,c], and an empty span
    // gives [].
    template <class T, class WriteOne> void list(std::span<const T> items, WriteOne writeOne) {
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
    template <class N> void number(N value) {
        // The longest value of the three integer types takes 20 characters, INT64_MIN with its
        // sign or UINT64_MAX. So to_chars always fits here and result.ptr marks the end of the
        // digits.
        char buffer[24];
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
        out_.append(buffer, result.ptr);
    }

    // Nearly all text is ASCII, and this check is much cheaper than full validation.
    static bool isAscii(std::string_view text) {
        // ORs every byte together; any byte of 0x80 or above leaves its high bit set. A UTF-8 lead
        // byte such as 0xC3 therefore makes the result at least 0xC3, and the text counts as not
        // ASCII.
        unsigned char any = 0;
        for (const char c : text) {
            any |= static_cast<unsigned char>(c);
        }
        return any < 0x80;
    }

    static std::string replaceIllFormed(std::string_view text) {
        std::string clean;
        // A little extra room, since replacing bad bytes can make the text longer than the input.
        clean.reserve(text.size() + 8);
        // The loop header never moves pos; each decodeUtf8At call must advance it, or the loop
        // would not end.
        for (std::size_t pos = 0; pos < text.size();) {
            appendUtf8(clean, decodeUtf8At(text, pos));
        }
        return clean;
    }

    // Only '"', '\' and the control characters below U+0020 must be escaped.
    void escaped(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Each run of bytes that needs no escape is copied with one append, from plainFrom up to
        // the byte that needs one. Bytes at or above 0x80, the parts of UTF-8 sequences, pass
        // through unchanged.
        std::size_t plainFrom = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                continue;
            }
            out_.append(text.substr(plainFrom, i - plainFrom));
            plainFrom = i + 1;
            switch (byte) {
            case '"':
                out_.append("\\\"");
                break;
            case '\\':
                out_.append("\\\\");
                break;
            case '\b':
                out_.append("\\b");
                break;
            case '\f':
                out_.append("\\f");
                break;
            case '\n':
                out_.append("\\n");
                break;
            case '\r':
                out_.append("\\r");
                break;
            case '\t':
                out_.append("\\t");
                break;
            default:
                out_.append("\\u00");
                out_.push_back(kHex[byte >> 4]);
                out_.push_back(kHex[byte & 0xf]);
            }
        }
        // Copies the tail after the last escaped byte, or the whole text when nothing needed
        // escaping.
        out_.append(text.substr(plainFrom));
    }

    std::string& out_;
};

// Keeps a reference to the value, not a copy. A Field must therefore be used within the full
// expression that builds it, as every writeObject call here does.
template <class T> struct Field {
    // A constructor rather than an aggregate: clang 14 deduces T only from constructors.
    Field(std::string_view fieldName, const T& fieldValue) : name(fieldName), value(fieldValue) {}
    std::string_view name;
    const T& value;
};

void writeValue(Writer& w, const std::string& text) {
    w.string(text);
}
void writeValue(Writer& w, bool value) {
    w.boolean(value);
}
void writeValue(Writer& w, std::int64_t value) {
    w.integer(value);
}
void writeValue(Writer& w, std::uint64_t value) {
    w.integer(value);
}
void writeValue(Writer& w, std::uint32_t value) {
    w.integer(value);
}
void writeValue(Writer& w, Store store) {
    w.string(storeName(store));
}
void writeValue(Writer& w, RecentStatus status) {
    w.string(recentStatusName(status));
}

// An empty optional writes null, so its key still appears and the record keeps all its keys.
template <class T> void writeValue(Writer& w, const std::optional<T>& value) {
    if (value) {
        writeValue(w, *value);
    } else {
        w.raw("null");
    }
}

// A vector becomes a JSON array, each element written by the writeValue overload for its type.
template <class T> void writeValue(Writer& w, const std::vector<T>& items) {
    w.list(std::span(items), [](Writer& inner, const T& item) { writeValue(inner, item); });
}

// Every record is an object with all its keys, in the order given.
template <class... T> void writeObject(Writer& w, const Field<T>&... fields) {
    // The separator starts as '{' and turns into ',' after the first field, so two fields give
    // {"a":1,"b":2}. The comma fold runs left to right, which keeps the fields in the order given.
    char separator = '{';
    ((w.raw(std::string_view(&separator, 1)), w.key(fields.name), writeValue(w, fields.value),
      separator = ','),
     ...);
    w.raw("}");
}

void writeValue(Writer& w, const GameKey& key) {
    writeObject(w, Field{"store", key.store}, Field{"storeGameId", key.storeGameId});
}

void writeValue(Writer& w, const OpenSession& s) {
    writeObject(w, Field{"clientSessionId", s.clientSessionId}, Field{"key", s.key},
                Field{"title", s.title}, Field{"firstSeen", s.firstSeen},
                Field{"lastSeen", s.lastSeen}, Field{"started", s.started});
}

void writeValue(Writer& w, const FinishedSession& s) {
    writeObject(w, Field{"clientSessionId", s.clientSessionId}, Field{"key", s.key},
                Field{"title", s.title}, Field{"startedAt", s.startedAt},
                Field{"endedAt", s.endedAt});
}

void writeValue(Writer& w, const RecentSession& s) {
    writeObject(w, Field{"clientSessionId", s.clientSessionId}, Field{"title", s.title},
                Field{"startedAt", s.startedAt}, Field{"endedAt", s.endedAt},
                Field{"status", s.status});
}

void writeValue(Writer& w, const NotTracked& entry) {
    writeObject(w, Field{"key", entry.key}, Field{"title", entry.title});
}

// Written by hand because the pause is a variant: Until gives {"kind":"until","until":<ms>}, and
// the other kinds give only their kind. These are the keys and kind names that PauseFrame reads
// back.
void writeValue(Writer& w, const Pause& pause) {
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

void writeValue(Writer& w, const KnownGame& game) {
    writeObject(w, Field{"gameId", game.gameId}, Field{"title", game.title},
                Field{"exe", game.exe});
}

void writeValue(Writer& w, const Known& known) {
    writeObject(w, Field{"version", known.version}, Field{"games", known.games},
                Field{"fetchedAt", known.fetchedAt});
}

void writeValue(Writer& w, const Bind& bind) {
    writeObject(w, Field{"path", bind.path}, Field{"gameId", bind.gameId},
                Field{"title", bind.title}, Field{"coverUrl", bind.coverUrl});
}

void writeValue(Writer& w, const Tracker& tracker) {
    writeObject(w, Field{"open", tracker.open}, Field{"lastTick", tracker.lastTick});
}

} // namespace

std::string encode(const State& state) {
    // For example, 10 open sessions and 500 known games reserve 256 + 200*10 + 100*500 = 52256
    // bytes.
    std::string out;
    // Roughly what a full state takes per entry, so that the string grows once or twice at most.
    out.reserve(256 +
                200 * (state.tracker.open.size() + state.queue.size() + state.recent.size() +
                       state.notTracked.size() + state.binds.size()) +
                100 * state.known.games.size());
    Writer w(out);
    // The seven top-level keys always come in this order, so the same state always encodes to the
    // same bytes.
    writeObject(w, Field{"tracker", state.tracker}, Field{"queue", state.queue},
                Field{"recent", state.recent}, Field{"notTracked", state.notTracked},
                Field{"pause", state.pause}, Field{"known", state.known},
                Field{"binds", state.binds});
    return out;
}

} // namespace playtally
