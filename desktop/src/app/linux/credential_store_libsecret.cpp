// The Secret Service (GNOME Keyring, KWallet and friends) through libsecret: one item per
// (service, user) in the default collection, found by those two attributes.

#include "app/credential_store.h"
#include "platform/app_id.h"
#include "text/utf.h"

#include <libsecret/secret.h>
#include <string>

namespace playtally {
namespace {

const SecretSchema* credentialSchema() {
    // "<app id>.Credential"; the schema keeps only the pointer, so the text is made to last as
    // long as the schema.
    static const std::string name = std::string(kAppId) + ".Credential";
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = name.c_str();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Owns the GError a libsecret call may leave behind.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }
    std::string message() const { return error_ != nullptr ? error_->message : ""; }

private:
    GError* error_ = nullptr;
};

class SecretServiceStore final : public CredentialStore {
public:
    CredentialRead read(const CredentialName& name) override {
        ErrorSlot error;
        gchar* secret =
            secret_password_lookup_sync(credentialSchema(), nullptr, error.out(), "service",
                                        name.service.c_str(), "user", name.user.c_str(), nullptr);
        if (error.failed()) {
            return std::unexpected("the Secret Service can't be reached: " + error.message());
        }
        if (secret == nullptr) {
            return std::nullopt;
        }
        std::string text(secret);
        secret_password_free(secret); // wipes the copy libsecret made
        if (!isValidUtf8(text)) {
            return std::nullopt;
        }
        return text;
    }

    bool write(const CredentialName& name, std::string_view secret) override {
        const std::string label = name.user + "." + name.service;
        const std::string value(secret);
        ErrorSlot error;
        const gboolean stored = secret_password_store_sync(
            credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
            error.out(), "service", name.service.c_str(), "user", name.user.c_str(), nullptr);
        return stored && !error.failed();
    }

    bool remove(const CredentialName& name) override {
        ErrorSlot error;
        const gboolean removed =
            secret_password_clear_sync(credentialSchema(), nullptr, error.out(), "service",
                                       name.service.c_str(), "user", name.user.c_str(), nullptr);
        return removed && !error.failed();
    }
};

} // namespace

std::unique_ptr<CredentialStore> makeCredentialStore() {
    return std::make_unique<SecretServiceStore>();
}

} // namespace playtally
