// What travels over the bridge between the page and every shell.

#include "shell/page_messages.h"
#include "text/json_depth.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace playtally {
namespace {

struct CallCase {
    const char* name;
    const char* text;
    std::optional<PageCall> expected;
};

class ParsePageCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(ParsePageCall, reads_only_well_formed_calls) {
    const auto& c = GetParam();
    const std::optional<PageCall> call = parsePageCall(c.text);
    ASSERT_EQ(call.has_value(), c.expected.has_value());
    if (call) {
        EXPECT_EQ(call->id, c.expected->id);
        EXPECT_EQ(call->command, c.expected->command);
        EXPECT_EQ(call->argsJson, c.expected->argsJson);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ParsePageCall,
    ::testing::Values(
        CallCase{"call_with_args",
                 R"({"id":3,"command":"bind_program","args":{"path":"/g/a","igdbId":7}})",
                 PageCall{3, "bind_program", R"({"path":"/g/a","igdbId":7})"}},
        CallCase{"windows_path_in_args",
                 R"({"id":4,"command":"bind_program","args":{"path":"C:\\g.exe","gameId":7}})",
                 PageCall{4, "bind_program", R"({"path":"C:\\g.exe","gameId":7})"}},
        CallCase{"args_keep_their_order", R"({"id":1,"command":"x","args":{"b":1,"a":2}})",
                 PageCall{1, "x", R"({"b":1,"a":2})"}},
        CallCase{"missing_args_are_empty_object", R"({"id":1,"command":"get_status"})",
                 PageCall{1, "get_status", "{}"}},
        CallCase{"non_object_args_pass_through", R"({"id":2,"command":"x","args":[1,"ü"]})",
                 PageCall{2, "x", R"([1,"ü"])"}},
        CallCase{"largest_id", R"({"id":9223372036854775807,"command":"x"})",
                 PageCall{9223372036854775807, "x", "{}"}},
        CallCase{"id_past_signed_range", R"({"id":9223372036854775808,"command":"x"})",
                 std::nullopt},
        CallCase{"fractional_id", R"({"id":1.5,"command":"x"})", std::nullopt},
        CallCase{"string_id", R"({"id":"1","command":"x"})", std::nullopt},
        CallCase{"missing_id", R"({"command":"x"})", std::nullopt},
        CallCase{"command_not_text", R"({"id":1,"command":5})", std::nullopt},
        CallCase{"not_an_object", R"([1,"x"])", std::nullopt},
        CallCase{"not_json", R"({"id":1,"command":"x")", std::nullopt},
        CallCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A call whose "args" hold `levels` arrays, one inside the other, so that the whole message
// nests levels + 1 deep.
std::string callNested(std::size_t levels) {
    return R"({"id":1,"command":"get_status","args":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
}

struct DepthCase {
    const char* name;
    std::size_t argsLevels;
    bool read;
};

class PageCallDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PageCallDepth, calls_nested_past_the_limit_are_refused_unread) {
    const std::optional<PageCall> call = parsePageCall(callNested(GetParam().argsLevels));
    ASSERT_EQ(call.has_value(), GetParam().read);
    if (call) {
        EXPECT_EQ(call->argsJson, std::string(GetParam().argsLevels, '[') +
                                      std::string(GetParam().argsLevels, ']'));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PageCallDepth,
    ::testing::Values(
        DepthCase{"at_the_limit", kMaxJsonDepth - 1, true},
        DepthCase{"one_level_past_the_limit", kMaxJsonDepth, false},
        // 2 MB of brackets, half the frame cap: written out again, they would take the stack.
        DepthCase{"a_million_levels", 1'000'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageCallDepth, objects_count_as_levels_too) {
    std::string nested = "1";
    for (std::size_t level = 0; level < kMaxJsonDepth; ++level) {
        nested = R"({"a":)" + nested + "}";
    }
    EXPECT_EQ(parsePageCall(R"({"id":1,"command":"x","args":)" + nested + "}"), std::nullopt);
}

struct ReplyCase {
    const char* name;
    CommandReply reply;
    const char* expected;
};

class ReplyMessage : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyMessage, carries_result_or_error) {
    EXPECT_EQ(replyMessage(12, GetParam().reply), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReplyMessage,
    ::testing::Values(ReplyCase{"object_result",
                                {true, R"({"paired":true,"now":5})"},
                                R"({"id":12,"result":{"paired":true,"now":5}})"},
                      ReplyCase{"null_result", {true, "null"}, R"({"id":12,"result":null})"},
                      ReplyCase{"error_text",
                                {false, "Pick a program and a game."},
                                R"({"id":12,"error":"Pick a program and a game."})"},
                      ReplyCase{"error_text_is_escaped",
                                {false, "a \"b\"\n"},
                                R"({"id":12,"error":"a \"b\"\n"})"},
                      ReplyCase{"bad_bytes_in_error_text_are_replaced",
                                {false, "bad \xff byte"},
                                "{\"id\":12,\"error\":\"bad \xEF\xBF\xBD byte\"}"},
                      ReplyCase{"broken_result_becomes_error",
                                {true, "{\"a\":"},
                                R"({"id":12,"error":"Something went wrong. Please try again."})"},
                      ReplyCase{"empty_result_becomes_error",
                                {true, ""},
                                R"({"id":12,"error":"Something went wrong. Please try again."})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventMessage, wraps_payload_and_drops_what_is_not_json) {
    EXPECT_EQ(eventMessage("status", R"({"paired":false})"),
              R"({"event":"status","payload":{"paired":false}})");
    EXPECT_EQ(eventMessage("status", "{"), std::nullopt);
}

// A handler's ways of answering, and the one answer the caller must get from each.
struct HandlerCase {
    const char* name;
    CommandHandler handler;
    CommandReply expected;
};

const CommandReply kBroken{false, std::string(kBrokenReplyText)};

class RunCommand : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(RunCommand, answers_exactly_once) {
    std::vector<CommandReply> replies;
    runCommand(GetParam().handler, "get_status", "{}",
               [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].ok, GetParam().expected.ok);
    EXPECT_EQ(replies[0].body, GetParam().expected.body);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, RunCommand,
    ::testing::Values(
        HandlerCase{"replies",
                    [](auto, auto, const ReplyFn& reply) {
                        reply({true, "{}"});
                    },
                    {true, "{}"}},
        HandlerCase{"missing", nullptr, kBroken},
        HandlerCase{"throws_before_replying",
                    [](auto, auto, const ReplyFn&) { throw std::runtime_error("no"); }, kBroken},
        HandlerCase{"throws_a_non_exception", [](auto, auto, const ReplyFn&) { throw 7; }, kBroken},
        HandlerCase{"replies_then_throws",
                    [](auto, auto, const ReplyFn& reply) {
                        reply({true, "1"});
                        throw std::runtime_error("after");
                    },
                    {true, "1"}},
        HandlerCase{"replies_twice",
                    [](auto, auto, const ReplyFn& reply) {
                        reply({false, "first"});
                        reply({true, "2"});
                    },
                    {false, "first"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunCommand, a_reply_kept_past_a_throw_is_dropped_after_the_error) {
    std::vector<CommandReply> replies;
    ReplyFn kept;
    runCommand(
        [&](auto, auto, ReplyFn reply) {
            kept = std::move(reply);
            throw std::runtime_error("no");
        },
        "new_code", "{}", [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    std::thread([&] { kept({true, "late"}); }).join();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, kBrokenReplyText);
}

} // namespace
} // namespace playtally
