// Under Wine the stand-in runs on the build machine, started by CTest around this test. WinHTTP
// trusts only the system's root store, so its CA goes there first: in the Wine prefix of the
// build folder, never on a real PC.

#include "service_under_test.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <wincrypt.h>

namespace playtally::test_support {
namespace {

std::string requiredEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(
            std::string(name) +
            " is not set: run this test under playtally-service-stand-in -- ...");
    }
    return value;
}

// The stand-in hands over a path of the build machine; Wine shows its root as drive Z:.
std::string windowsPath(std::string path) {
    if (path.starts_with("/")) {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

void trustInRootStore(const std::string& pemFile) {
    std::ifstream file(pemFile, std::ios::binary);
    std::stringstream pem;
    pem << file.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        throw std::runtime_error("couldn't read the stand-in's CA from " + pemFile);
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), size)) {
        throw std::runtime_error("couldn't add the stand-in's CA to the root store");
    }
}

} // namespace

const ServiceUnderTest& serviceUnderTest() {
    static const ServiceUnderTest service = [] {
        ServiceUnderTest found{requiredEnvironment("PLAYTALLY_TEST_SERVICE_URL"),
                               windowsPath(requiredEnvironment("PLAYTALLY_TEST_CA_FILE"))};
        trustInRootStore(found.caFile);
        return found;
    }();
    return service;
}

std::shared_ptr<HttpTransport> newTrustingTransport() {
    serviceUnderTest();
    return makeHttpTransport();
}

} // namespace playtally::test_support
