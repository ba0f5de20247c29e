// The Windows Credential Manager: one generic credential per (service, user), named
// user + "." + service, its secret the UTF-16LE text without a terminator, persisted with the
// user's roaming profile.

#include "app/credential_store.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"
#include "text/utf.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

namespace playtally {
namespace {

using win32::UniqueCredential;
using win32::wide;

std::wstring targetName(const CredentialName& name) {
    return wide(name.user + "." + name.service);
}

class CredentialManagerStore final : public CredentialStore {
public:
    CredentialRead read(const CredentialName& name) override {
        const std::wstring target = targetName(name);
        UniqueCredential credential;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.put())) {
            // Any other answer (a logon session without a credential set, most often) says
            // nothing about whether the entry exists.
            const DWORD error = GetLastError();
            if (error == ERROR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::unexpected("the Credential Manager can't be read: error " +
                                   std::to_string(error));
        }
        const DWORD size = credential.get()->CredentialBlobSize;
        if (size % 2 != 0) {
            return std::nullopt;
        }
        std::u16string secret(size / 2, u'\0');
        if (size > 0) {
            std::memcpy(secret.data(), credential.get()->CredentialBlob, size);
        }
        // Unpaired surrogates don't survive the round trip: such a secret is not a token.
        std::string text = fromUtf16(secret);
        if (toUtf16(text) != secret) {
            return std::nullopt;
        }
        return text;
    }

    bool write(const CredentialName& name, std::string_view secret) override {
        std::wstring target = targetName(name);
        std::wstring user = wide(name.user);
        std::u16string blob = toUtf16(secret);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(char16_t));
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        return CredWriteW(&credential, 0) != FALSE;
    }

    bool remove(const CredentialName& name) override {
        return CredDeleteW(targetName(name).c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
    }
};

} // namespace

std::unique_ptr<CredentialStore> makeCredentialStore() {
    return std::make_unique<CredentialManagerStore>();
}

} // namespace playtally
