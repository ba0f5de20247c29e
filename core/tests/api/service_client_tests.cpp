#include "api/service_client.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {
TEST(FormatInstant, epoch) { EXPECT_EQ(formatInstant(0), "1970-01-01T00:00:00.000Z"); }
} // namespace
} // namespace playtally
