/*
 * Checks that parseStrictJson rejects input a lenient JSON reader would accept, and that
 * RecordReader accessors mark a record as failed on any absent, null or mistyped member they
 * require. Each table case runs in its own SCOPED_TRACE, so a failure names its input. The reads
 * helper wraps one value as member "n" and reports ok() after a single accessor call.
 */
#include "api/strict_json.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// Duplicate keys count only within one object, and nesting may go 64 deep but not 65. An
// unbalanced run of 200000 brackets must be refused, not just accepted or crashed on.
TEST(StrictJson, refuses_what_a_lenient_reader_would_let_through) {
    const struct {
        std::string text;
        bool readable;
    } cases[] = {
        {R"({"a":[{"b":1},{"b":2}],"c":{"b":3}})", true}, // equal keys in different objects
        {R"({"a":1,"a":1})", false},
        {R"({"outer":{"x":1,"y":{"x":2},"x":3}})", false}, // duplicate after a nested object
        {R"([{"k":1,"k":2}])", false},
        {R"({"a":1} {"b":2})", false},
        {"{\"a\":\"\xff\"}", false}, // not UTF-8
        {"  {\"a\":1}\n", true},
        {"", false},
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
        {std::string(200000, '['), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(parseStrictJson(c.text).has_value(), c.readable);
    }
}

// Reads {"n": <value>} with one accessor, reporting whether the record decoded.
template <class Read> bool reads(const std::string& value, Read read) {
    // Wraps the raw value text as the only member of an object, so "-1" becomes {"n":-1}.
    const auto document = parseStrictJson(R"({"n":)" + value + "}");
    if (!document) {
        return false;
    }
    RecordReader reader(*document);
    read(reader);
    // ok() is false if the accessor just called found the member missing, null where not allowed,
    // or out of range.
    return reader.ok();
}

// Columns: unsignedInt with no bound takes 0 to 18446744073709551615; with UINT32_MAX it stops at
// 4294967295, so 4294967296 fails; optionalSignedInt takes the signed 64-bit range and null.
// Fractions, exponents, quoted digits and booleans fail every accessor, even when their value is
// whole.
TEST(RecordReader, numbers_must_be_integers_in_range) {
    const struct {
        const char* value;
        bool asUnsigned;
        bool asUnsigned32;
        bool asOptionalSigned;
    } cases[] = {
        {"0", true, true, true},
        {"4294967295", true, true, true},
        {"4294967296", true, false, true},
        {"18446744073709551615", true, false, false},
        {"18446744073709551616", false, false, false},
        {"9223372036854775807", true, false, true},
        {"-1", false, false, true},
        {"-9223372036854775808", false, false, true},
        {"1.0", false, false, false},
        {"1e3", false, false, false},
        {"\"7\"", false, false, false},
        {"null", false, false, true},
        {"true", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reads(c.value, [](RecordReader& r) { r.unsignedInt("n"); }), c.asUnsigned);
        EXPECT_EQ(reads(c.value, [](RecordReader& r) { r.unsignedInt("n", UINT32_MAX); }),
                  c.asUnsigned32);
        EXPECT_EQ(reads(c.value, [](RecordReader& r) { r.optionalSignedInt("n"); }),
                  c.asOptionalSigned);
    }
}

TEST(RecordReader, optional_members_may_be_absent_or_null_required_ones_not) {
    const auto document = parseStrictJson(R"({"s":"x","nul":null,"b":false,"list":["a"]})");
    ASSERT_TRUE(document);
    {
        RecordReader r(*document);
        EXPECT_EQ(r.string("s"), "x");
        EXPECT_EQ(r.optionalString("nul"), std::nullopt);
        EXPECT_EQ(r.optionalString("missing"), std::nullopt);
        EXPECT_EQ(r.optionalSignedInt("missing"), std::nullopt);
        // The second argument of boolean is the value used when the member is absent.
        EXPECT_TRUE(r.boolean("missing", true));
        // A present false overrides the default of true.
        EXPECT_FALSE(r.boolean("b", true));
        EXPECT_EQ(r.stringList("list"), std::vector<std::string>{"a"});
        // Absent optional members and null optional members leave the reader ok.
        EXPECT_TRUE(r.ok());
    }
    const struct {
        const char* name;
        void (*read)(RecordReader&);
    } failures[] = {
        {"required string missing", [](RecordReader& r) { r.string("missing"); }},
        {"required string null", [](RecordReader& r) { r.string("nul"); }},
        {"boolean null", [](RecordReader& r) { r.boolean("nul", false); }},
        {"string where a list belongs", [](RecordReader& r) { r.stringList("s"); }},
        {"list element not a string", [](RecordReader& r) { r.optionalString("list"); }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        RecordReader r(*document);
        f.read(r);
        EXPECT_FALSE(r.ok());
    }
    // A reader built over a non-object starts out failed, before any accessor is called.
    RecordReader notAnObject(nlohmann::json::array());
    EXPECT_FALSE(notAnObject.ok());
}

} // namespace
} // namespace playtally
