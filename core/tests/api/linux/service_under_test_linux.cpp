#include "service_under_test.h"
#include "stand_in_fixture.h"

namespace playtally::test_support {

const ServiceUnderTest& serviceUnderTest() {
    // Lives until the test process ends, so every test talks to the same stand-in.
    static standin::StandInFixture stand;
    static const ServiceUnderTest service{stand.baseUrl(), stand.caFile()};
    return service;
}

std::shared_ptr<HttpTransport> newTrustingTransport() {
    return makeHttpTransport(serviceUnderTest().caFile);
}

} // namespace playtally::test_support
