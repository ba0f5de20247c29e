// The Secret Service adapter against a real keyring daemon. with_keyring.sh starts the test in a
// private session bus with an unlocked keyring in a throw-away home, so the user's own secrets
// are never touched.

#include "credential_store_contract.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace playtally {
namespace {

std::unique_ptr<CredentialStore> makeSystemStore() {
    return makeCredentialStore();
}

INSTANTIATE_TEST_SUITE_P(SecretService, CredentialStoreContract,
                         testing::Values(StoreUnderTest{"SecretService", makeSystemStore}),
                         storeName);

// Another program (say a keyring browser) finds the item by its two attributes alone.
TEST(SecretServiceItem, is_found_by_service_and_user_attributes) {
    const CredentialName name{"Playtally Desktop Tests", "device-token@https://items.test"};
    const auto store = makeCredentialStore();
    ASSERT_TRUE(store->write(name, "dt_item"));

    SecretSchema anySchema{};
    anySchema.name = "org.freedesktop.Secret.Generic";
    anySchema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    anySchema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    anySchema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(&anySchema, nullptr, &error, "service", name.service.c_str(),
                                    "user", name.user.c_str(), nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "dt_item");
    secret_password_free(found);
    store->remove(name);
}

// Run by its own test entry with the session bus address pointing nowhere.
TEST(SecretServiceUnavailable, reads_an_error_and_refuses_writes_without_hanging) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || std::string_view(bus).find("no-such-bus") == std::string_view::npos) {
        GTEST_SKIP() << "needs a session bus address that leads nowhere";
    }
    const CredentialName name{"Playtally Desktop Tests", "device-token@https://gone.test"};
    const auto store = makeCredentialStore();
    const CredentialRead read = store->read(name);
    ASSERT_FALSE(read.has_value()) << "an unreachable store is not an empty one";
    EXPECT_NE(read.error().find("the Secret Service can't be reached: "), std::string::npos);
    EXPECT_FALSE(store->write(name, "dt_1"));
    EXPECT_FALSE(store->remove(name));
}

// Runs the program at `path`; true when it ends with 0.
bool runProgram(const char* path) {
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>(path), nullptr};
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Run by its own test entry on a bus where the Secret Service appears only once the program
// $START_KEYRING has run: the same store object must read it then, not keep the failure it met
// first.
TEST(SecretServiceLate, a_service_that_comes_up_late_is_read_once_it_is_there) {
    const char* startKeyring = std::getenv("START_KEYRING");
    if (startKeyring == nullptr) {
        GTEST_SKIP() << "needs a bus where the keyring can be started late";
    }
    const CredentialName name{"Playtally Desktop Tests", "device-token@https://late.test"};
    const auto store = makeCredentialStore();
    EXPECT_FALSE(store->read(name).has_value()) << "nothing answers before the keyring runs";

    ASSERT_TRUE(runProgram(startKeyring));
    EXPECT_EQ(store->read(name), std::nullopt) << "the keyring answers: no entry";
    ASSERT_TRUE(store->write(name, "dt_1"));
    EXPECT_EQ(store->read(name), "dt_1");
    store->remove(name);
}

} // namespace
} // namespace playtally
