// The libcurl transport checks certificates: the stand-in's own CA must be named to be trusted,
// and nothing else makes its certificate acceptable.

#include "api/service_client.h"
#include "service_under_test.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

TEST(CurlTransport, refuses_a_server_whose_certificate_it_does_not_trust) {
    const std::string missingCa = "/nonexistent/playtally-ca.pem";
    for (const std::string& extraCa : {std::string(), missingCa}) {
        SCOPED_TRACE(extraCa);
        const auto result = makeHttpTransport(extraCa)->send(
            HttpRequest{
                "GET", test_support::serviceUnderTest().baseUrl + "/games/search?q=halo", {}, {}},
            std::chrono::seconds(10));
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().message.empty());
    }
    EXPECT_TRUE(test_support::newTrustingTransport()->send(
        HttpRequest{
            "GET", test_support::serviceUnderTest().baseUrl + "/games/search?q=halo", {}, {}},
        std::chrono::seconds(10)));
}

} // namespace
} // namespace playtally
