#include "system/key_values.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// A compact rendering of a document: key=text or key{...}, pairs separated by ";".
std::string render(const KvBlock& block) {
    std::string out;
    for (const KvPair& pair : block) {
        out += pair.key;
        if (const std::string* text = pair.value.text())
            out += "=" + *text;
        else
            out += "{" + render(*pair.value.block()) + "}";
        out += ";";
    }
    return out;
}

struct ParseCase {
    const char* name;
    std::string_view text;
    std::optional<std::string> expected; // nothing: the parse fails
};

class ParseKeyValues : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeyValues, reads_the_document_or_fails_whole) {
    const std::optional<KvBlock> parsed = parseKeyValues(GetParam().text);
    if (!GetParam().expected) {
        EXPECT_FALSE(parsed) << render(*parsed);
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(render(*parsed), *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseKeyValues,
    ::testing::Values(
        ParseCase{"empty_text", "", ""},
        ParseCase{"only_space_and_comment", " \r\n// nothing here\n\t", ""},
        ParseCase{"manifest_shape",
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"70\"\n\t\"name\"\t\t\"Half-Life\"\n}\n",
                  "AppState{appid=70;name=Half-Life;};"},
        ParseCase{"nested_blocks_and_repeated_keys", "\"a\"{\"b\"{\"c\" \"1\"}\"b\" \"2\"}",
                  "a{b{c=1;};b=2;};"},
        ParseCase{"comment_between_pairs", "\"a\" \"1\"\n// a comment \"x\" {\n\"b\" \"2\"",
                  "a=1;b=2;"},
        ParseCase{"comment_at_end_without_line_feed", "\"a\" \"1\" // done", "a=1;"},
        ParseCase{"escaped_quote_backslash_and_other", R"("k" "say \"hi\" C:\\x \q")",
                  "k=say \"hi\" C:\\x q;"},
        ParseCase{"escaped_n_and_t", R"("k" "a\nb\tc")", "k=a\nb\tc;"},
        ParseCase{"escaped_multibyte_character", "\"k\" \"\\\xC3\xA9\"", "k=\xC3\xA9;"},
        ParseCase{"line_feed_inside_quotes", "\"k\" \"a\nb\"", "k=a\nb;"},
        ParseCase{"empty_key_and_value", "\"\" \"\"", "=;"},
        ParseCase{"unicode_white_space_between_tokens",
                  "\"a\"\xE3\x80\x80\"1\"\xC2\x85\"b\"\xC2\xA0\"2\"", "a=1;b=2;"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Rejected, ParseKeyValues,
    ::testing::Values(ParseCase{"unterminated_string", "\"a\" \"1", std::nullopt},
                      ParseCase{"backslash_at_end", "\"a\" \"1\\", std::nullopt},
                      ParseCase{"unmatched_close", "\"a\" \"1\" }", std::nullopt},
                      ParseCase{"unclosed_block", "\"a\" { \"b\" \"1\"", std::nullopt},
                      ParseCase{"block_without_key", "{ \"a\" \"1\" }", std::nullopt},
                      ParseCase{"key_without_value", "\"a\" \"1\" \"b\"", std::nullopt},
                      ParseCase{"key_then_close", "\"a\" { \"b\" }", std::nullopt},
                      ParseCase{"bare_word_key", "a \"1\"", std::nullopt},
                      ParseCase{"bare_word_value", "\"a\" 1", std::nullopt},
                      ParseCase{"conditional_after_value", "\"a\" \"1\" [$WIN32]", std::nullopt},
                      ParseCase{"byte_order_mark", "\xEF\xBB\xBF\"a\" \"1\"", std::nullopt},
                      ParseCase{"single_slash", "\"a\" \"1\" / x", std::nullopt},
                      ParseCase{"single_slash_at_end", "\"a\" \"1\" /", std::nullopt},
                      ParseCase{"zero_width_space_is_not_space", "\"a\"\xE2\x80\x8B\"1\"",
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "\"k\"{";
    text += "\"leaf\" \"1\"";
    text.append(static_cast<std::size_t>(depth), '}');
    return text;
}

TEST(ParseKeyValues, nesting_up_to_the_limit_parses_and_deeper_fails) {
    EXPECT_TRUE(parseKeyValues(nested(kMaxKvDepth)));
    EXPECT_FALSE(parseKeyValues(nested(kMaxKvDepth + 1)));
    // Far deeper than the stack could take if the parser simply recursed.
    EXPECT_FALSE(parseKeyValues(nested(1'000'000)));
}

TEST(KvChild, matches_keys_ignoring_ascii_case_only) {
    const auto doc = parseKeyValues(
        "\"AppState\" { \"AppID\" \"1\" \"appid\" \"2\" \"\xC3\x89t\xC3\xA9\" \"3\" }");
    ASSERT_TRUE(doc);
    const KvValue* state = kvChild(*doc, "appstate");
    ASSERT_NE(state, nullptr);
    const KvValue* id = kvChild(*state, "APPID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id->text(), "1"); // the first of the repeated keys
    EXPECT_NE(kvChild(*state, "\xC3\x89t\xC3\xA9"), nullptr);
    EXPECT_EQ(kvChild(*state, "\xC3\xA9t\xC3\xA9"), nullptr); // É is not A-Z
    EXPECT_EQ(kvChild(*state, "appi"), nullptr);
    EXPECT_EQ(kvChild(*id, "x"), nullptr); // a text has no children
}

} // namespace
} // namespace playtally
