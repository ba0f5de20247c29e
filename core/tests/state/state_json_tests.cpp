/*
 * Tests for the JSON form of the tracker state: encode must produce exact bytes with a fixed key
 * order and minimal escaping, and decode must read them back to an equal state. Readable variants
 * check that unknown keys of any shape are skipped and that optional fields may be absent or keys
 * reordered. A long list of malformed or out-of-range documents must each fail whole, with no
 * partial state. Most variants are made by textual edits of the encoded rich state, so they stay
 * in step with the encoder's output.
 */
#include "state/state_json.h"
#include "state_samples.h"

#include <gtest/gtest.h>
#include <string>

namespace playtally {
namespace {

using test_support::richState;

// Every top-level key is written even when empty, absent instants are written as null, and the
// pause defaults to kind off.
constexpr std::string_view kDefaultDocument =
    R"({"tracker":{"open":[],"lastTick":null},"queue":[],"recent":[],"notTracked":[],)"
    R"("pause":{"kind":"off"},"known":{"version":0,"games":[],"fetchedAt":null},"binds":[]})";

// `base` with the first occurrence of `from` replaced by `to`; fails the test if absent.
std::string edited(std::string base, std::string_view from, std::string_view to) {
    // A missing fragment fails the test through the expectation but still returns the unedited
    // document, so the case runs on instead of crashing.
    const auto at = base.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from << " in the document";
    if (at != std::string::npos) {
        base.replace(at, from.size(), to);
    }
    return base;
}

TEST(StateJson, default_state_is_written_exactly) {
    EXPECT_EQ(encode(defaultState()), kDefaultDocument);
}

// Non-ASCII text is written as raw UTF-8; only quotes, backslashes and control characters are
// escaped; "/" stays raw. The largest 64-bit game id is written in full, a negative fetchedAt is
// kept, and a bind without a cover gets coverUrl null.
TEST(StateJson, every_field_is_written_in_order_with_minimal_escaping) {
    const std::string expected =
        R"({"tracker":{"open":[{"clientSessionId":"0123456789abcdef0123456789abcdef",)"
        R"("key":{"store":"steam","storeGameId":"620"},"title":"Portal 2",)"
        R"("firstSeen":1700000000000,"lastSeen":1700000090000,"started":true}],)"
        R"("lastTick":1700000090000},)"
        R"("queue":[{"clientSessionId":"fedcba9876543210fedcba9876543210",)"
        R"("key":{"store":"epic","storeGameId":"Fortnite:abc"},)"
        R"("title":"Café \"Quest\" \\ ✓","startedAt":1699990000000,"endedAt":1699990600000}],)"
        R"("recent":[{"clientSessionId":"fedcba9876543210fedcba9876543210",)"
        R"("title":"Café \"Quest\" \\ ✓","startedAt":1699990000000,"endedAt":1699990600000,)"
        R"("status":"notTracked"}],)"
        R"("notTracked":[{"key":{"store":"gog","storeGameId":"1207658924"},)"
        R"("title":"Line\nBreak\tTab"}],)"
        R"("pause":{"kind":"until","until":1700000600000},)"
        R"("known":{"version":42,"games":[{"gameId":18446744073709551615,"title":"日本",)"
        R"("exe":["game.exe","game-dx12.exe"]}],"fetchedAt":-5},)"
        R"("binds":[{"path":"C:\\Games\\Odd\\odd.exe","gameId":7,"title":"Odd","coverUrl":null},)"
        R"({"path":"D:/Spiele/Ü.exe","gameId":8,"title":"Ü",)"
        R"("coverUrl":"https://images.igdb.com/igdb/image/upload/t_cover_big/co1.jpg"}]})";
    EXPECT_EQ(encode(richState()), expected);
}

TEST(StateJson, control_characters_get_short_or_unicode_escapes_and_del_stays_raw) {
    State state;
    state.notTracked.push_back(
        NotTracked{GameKey{Store::pc, "1"}, std::string("a\x01\b\f\r\x1f\x7f/", 8) + '\0'});
    const std::string bytes = encode(state);
    // The DEL byte sits in a plain literal between two raw ones, because a raw string cannot hold
    // an escape; the three pieces join into one expected fragment.
    EXPECT_NE(bytes.find(R"("title":"a\u0001\b\f\r\u001f)"
                         "\x7f"
                         R"(/\u0000")"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(decode(bytes), state);
}

// Encoding replaces each ill-formed byte run with the three-byte replacement character, so the
// decoded text differs from the original: the lone 0xFF and the cut-off 0xC3 each become EF BF BD.
TEST(StateJson, ill_formed_utf8_is_written_as_replacement_characters_and_reads_back) {
    State state;
    state.binds.push_back(Bind{"C:\\a\xFF.exe", 1, "T\xC3", std::nullopt});
    const std::string bytes = encode(state);
    const auto read = decode(bytes);
    ASSERT_TRUE(read.has_value()) << bytes;
    EXPECT_EQ(read->binds.at(0).path, "C:\\a\xEF\xBF\xBD.exe");
    EXPECT_EQ(read->binds.at(0).title, "T\xEF\xBF\xBD");
}

class RoundTrip : public ::testing::TestWithParam<Pause> {};

// Besides an equal state, re-encoding the decoded state must give the very same bytes, so encoding
// is stable across a load and save.
TEST_P(RoundTrip, decode_of_encode_gives_the_same_state_and_the_same_bytes) {
    State state = richState();
    state.pause = GetParam();
    const std::string bytes = encode(state);
    const auto read = decode(bytes);
    ASSERT_TRUE(read.has_value()) << bytes;
    EXPECT_EQ(*read, state);
    EXPECT_EQ(encode(*read), bytes);
}

// Until{-1} checks that a negative instant survives alongside a typical one.
INSTANTIATE_TEST_SUITE_P(EachPauseKind, RoundTrip,
                         ::testing::Values(Pause{Pause::Off{}}, Pause{Pause::Until{-1}},
                                           Pause{Pause::Until{1'700'000'000'000}},
                                           Pause{Pause::Indefinite{}}));

struct ReadableCase {
    const char* name;
    std::string document;
    State expected;
};

// A default state with only the known list replaced.
State withKnown(Known known) {
    State state;
    state.known = std::move(known);
    return state;
}

std::vector<ReadableCase> readableCases() {
    const std::string rich = encode(richState());
    State bindWithoutCover = richState();
    bindWithoutCover.binds[1].coverUrl.reset();
    State trackerWithoutLastTick = richState();
    trackerWithoutLastTick.tracker.lastTick.reset();
    // An unknown key holding every kind of value, to be skipped wherever it appears.
    const std::string extra = R"("extra":{"a":[1,-2,2.5,1e300,"s",true,null,{"b":[]}],"c":{}},)";
    std::string everywhere = rich;
    // Each fragment ends at an opening brace, so the extra member becomes the first member of that
    // object and its trailing comma fits; for "key" only the open session's first key gets it.
    for (const std::string_view at :
         {R"({"tracker":{)", R"("open":[{)", R"("key":{)", R"("pause":{)", R"("known":{)",
          R"("games":[{)", R"("binds":[{)"}) {
        everywhere = edited(everywhere, at, std::string(at) + extra);
    }
    // A document missing "known" members gives the default known list, "-0" reads as version 0,
    // the largest 32-bit version fits, and pause members may come in any order.
    return {
        {"empty_object_is_the_default", "{}", defaultState()},
        {"white_space_around_the_document", " \t\r\n{}\n ", defaultState()},
        {"default_document", std::string(kDefaultDocument), defaultState()},
        {"unknown_keys_at_every_level", everywhere, richState()},
        {"unknown_key_last_in_an_object",
         edited(rich, R"("started":true)", R"("started":true,"later":[[[]]])"), richState()},
        {"bind_without_cover",
         edited(rich,
                R"(,"coverUrl":"https://images.igdb.com/igdb/image/upload/t_cover_big/co1.jpg")",
                ""),
         bindWithoutCover},
        {"tracker_without_last_tick", edited(rich, R"(,"lastTick":1700000090000)", ""),
         trackerWithoutLastTick},
        {"known_without_any_key", R"({"known":{}})", defaultState()},
        {"known_with_version_only", R"({"known":{"version":4294967295}})",
         withKnown(Known{4294967295U, {}, std::nullopt})},
        {"negative_zero_as_unsigned", R"({"known":{"version":-0}})", defaultState()},
        {"keys_in_another_order", R"({"binds":[],"pause":{"until":5,"kind":"until"}})",
         [] {
             State state;
             state.pause = Pause::Until{5};
             return state;
         }()},
        {"escaped_text",
         R"({"notTracked":[{"title":"\u00e9\ud83c\udfae\/","key":{"store":"pc","storeGameId":"1"}}]})",
         [] {
             State state;
             state.notTracked.push_back(
                 NotTracked{GameKey{Store::pc, "1"}, "\xC3\xA9\xF0\x9F\x8E\xAE/"});
             return state;
         }()},
        {"extreme_instants",
         R"({"tracker":{"open":[],"lastTick":-9223372036854775808},"known":{"fetchedAt":9223372036854775807}})",
         [] {
             State state;
             // Instants span the full signed 64-bit range at both ends.
             state.tracker.lastTick = std::numeric_limits<Instant>::min();
             state.known.fetchedAt = std::numeric_limits<Instant>::max();
             return state;
         }()},
    };
}

class ReadableDocument : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableDocument, reads_as_expected) {
    const auto read = decode(GetParam().document);
    ASSERT_TRUE(read.has_value()) << GetParam().document;
    EXPECT_EQ(*read, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadableDocument, ::testing::ValuesIn(readableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
    const char* name;
    std::string document;
};

// The object around the arrays is one level, so n arrays nest n+1 deep; kMaxJsonDepth arrays are
// thus one level over the limit.
std::string nestedUnknown(std::size_t arrays) {
    return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// Failures fall into groups: not exactly one object, duplicate keys at any level even inside
// skipped values, missing required fields, numbers that are not plain integers or fall out of
// range, wrong types, names that differ from the known spellings in any way, broken text, and
// nesting past the limit.
std::vector<UnreadableCase> unreadableCases() {
    const std::string rich = encode(richState());
    return {
        {"empty_input", ""},
        {"white_space_only", "  \n"},
        {"top_level_array", "[]"},
        {"top_level_null", "null"},
        {"top_level_string", R"("{}")"},
        {"byte_order_mark", "\xEF\xBB\xBF{}"},
        {"trailing_garbage", "{} x"},
        {"second_document", "{}{}"},
        {"trailing_comma", R"({"queue":[],})"},
        {"truncated", rich.substr(0, rich.size() - 1)},
        {"comment", "{} // note"},
        {"duplicate_state_key", R"({"queue":[],"queue":[]})"},
        {"duplicate_record_key",
         edited(rich, R"("title":"Portal 2",)", R"("title":"Portal 2","title":"x",)")},
        {"duplicate_unknown_key", R"({"x":1,"x":2})"},
        {"duplicate_key_inside_skipped_value", R"({"x":{"a":1,"a":2}})"},
        {"duplicate_pause_kind", R"({"pause":{"kind":"off","kind":"off"}})"},
        {"tracker_without_open", edited(rich, R"("open":[)", R"("other":[)")},
        {"bind_without_game_id", edited(rich, R"("gameId":7,)", "")},
        {"open_session_without_started", edited(rich, R"(,"started":true)", "")},
        {"key_without_store", edited(rich, R"("store":"steam",)", "")},
        {"recent_without_status", edited(rich, R"(,"status":"notTracked")", "")},
        {"known_game_without_exe", edited(rich, R"(,"exe":["game.exe","game-dx12.exe"])", "")},
        {"fraction_in_instant", edited(rich, "1700000000000,", "1700000000000.0,")},
        {"exponent_in_version", edited(rich, R"("version":42)", R"("version":4.2e1)")},
        {"exponent_without_fraction", edited(rich, R"("gameId":7)", R"("gameId":7e0)")},
        {"version_above_32_bits", edited(rich, R"("version":42)", R"("version":4294967296)")},
        {"negative_version", edited(rich, R"("version":42)", R"("version":-1)")},
        {"game_id_above_64_bits", edited(rich, "18446744073709551615", "18446744073709551616")},
        {"negative_game_id", edited(rich, R"("gameId":7)", R"("gameId":-7)")},
        {"instant_above_signed_64_bits", edited(rich, "1700000090000}", "9223372036854775808}")},
        {"started_as_number", edited(rich, R"("started":true)", R"("started":1)")},
        {"title_as_null", edited(rich, R"("title":"Portal 2")", R"("title":null)")},
        {"instant_as_text",
         edited(rich, R"("lastTick":1700000090000)", R"("lastTick":"1700000090000")")},
        {"open_as_object", edited(rich, R"("open":[)", R"("open":{"a":)")},
        {"queue_as_object", R"({"queue":{}})"},
        {"tracker_as_array", R"({"tracker":[]})"},
        {"tracker_as_null", R"({"tracker":null})"},
        {"pause_as_string", R"({"pause":"off"})"},
        {"exe_holding_a_number", edited(rich, R"("game.exe")", "1")},
        {"list_element_not_an_object", R"({"queue":[1]})"},
        {"unknown_store_in_open_session", edited(rich, R"("store":"steam")", R"("store":"uplay")")},
        {"unknown_store_in_queue", edited(rich, R"("store":"epic")", R"("store":"Epic")")},
        {"unknown_store_in_not_tracked", edited(rich, R"("store":"gog")", R"("store":"")")},
        {"unknown_status", edited(rich, R"("status":"notTracked")", R"("status":"lost")")},
        {"unknown_pause_kind", R"({"pause":{"kind":"sometimes"}})"},
        {"pause_without_kind", R"({"pause":{}})"},
        {"until_pause_without_until", R"({"pause":{"kind":"until"}})"},
        {"until_pause_with_null_until", R"({"pause":{"kind":"until","until":null}})"},
        {"ill_formed_utf8_in_text",
         R"({"notTracked":[{"key":{"store":"pc","storeGameId":"1"},"title":")"
         "\xC3\x28"
         R"("}]})"},
        {"lone_surrogate_escape", R"({"binds":[{"path":"\ud800","gameId":1,"title":"t"}]})"},
        {"nested_one_level_too_deep", nestedUnknown(kMaxJsonDepth)},
        {"nested_absurdly_deep", nestedUnknown(200'000)},
    };
}

class UnreadableDocument : public ::testing::TestWithParam<UnreadableCase> {};

// decode returns nothing at all for any of these, rather than a state with some fields filled.
TEST_P(UnreadableDocument, fails_as_a_whole) {
    EXPECT_FALSE(decode(GetParam().document).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDocument, ::testing::ValuesIn(unreadableCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateJson, nesting_up_to_the_limit_is_skipped_like_any_unknown_value) {
    // The state object itself is the first level.
    EXPECT_EQ(decode(nestedUnknown(kMaxJsonDepth - 1)), defaultState());
}

} // namespace
} // namespace playtally
