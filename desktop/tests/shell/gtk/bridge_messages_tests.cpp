#include "shell/gtk/bridge_messages.h"

#include <gtest/gtest.h>
#include <string>

namespace playtally::gtk {
namespace {

TEST(DeliveryScript, passes_message_as_one_string_literal) {
    // Quotes, a script end tag and the JS line separators stay inside the literal.
    const std::string message = "{\"error\":\"</script>\\\"\xE2\x80\xA8\"}";
    const std::string script = deliveryScript(message);
    EXPECT_EQ(script, "typeof window.playtallyDeliver === \"function\" && window.playtallyDeliver("
                      "\"{\\\"error\\\":\\\"</script>\\\\\\\"\xE2\x80\xA8\\\"}\");");
}

TEST(DeliveryScript, replaces_invalid_utf8_instead_of_failing) {
    const std::string script = deliveryScript("\"\xFF\"");
    EXPECT_NE(script.find("\xEF\xBF\xBD"), std::string::npos);
}

} // namespace
} // namespace playtally::gtk
