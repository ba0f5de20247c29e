#include "certificates.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <system_error>

namespace playtally::standin {
namespace {

template <auto Free> struct Deleter {
    template <class T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<FILE, Deleter<std::fclose>>;

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;
// Well under the 398 days that some clients accept for a server certificate.
constexpr long kValidity = 365 * kDay;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Extension ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Cert newCertificate(EVP_PKEY* key, const char* commonName) {
    Cert cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool ok = number != nullptr &&
                    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr &&
                    X509_set_version(cert.get(), 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kHour) != nullptr &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidity) != nullptr &&
                    X509_set_pubkey(cert.get(), key) == 1 &&
                    X509_NAME_add_entry_by_txt(
                        X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                        reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
    BN_free(number);
    return ok ? std::move(cert) : nullptr;
}

bool writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    if (key != nullptr) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    return PEM_write_X509(file.get(), cert) == 1;
}

std::string opensslFailure(const char* what) {
    return std::string("couldn't ") + what + " (OpenSSL)";
}

} // namespace

CertificateFiles certificateFilesIn(const std::filesystem::path& folder) {
    return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

std::expected<CertificateFiles, std::string>
ensureCertificates(const std::filesystem::path& folder) {
    CertificateFiles files = certificateFilesIn(folder);
    std::error_code error;
    if (std::filesystem::exists(files.caCert, error) &&
        std::filesystem::exists(files.serverCert, error) &&
        std::filesystem::exists(files.serverKey, error)) {
        return files;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("couldn't create " + folder.string() + ": " + error.message());
    }

    Key caKey(EVP_RSA_gen(2048));
    Key serverKey(EVP_RSA_gen(2048));
    if (!caKey || !serverKey) {
        return std::unexpected(opensslFailure("make keys"));
    }

    Cert ca = newCertificate(caKey.get(), "Playtally service stand-in CA");
    if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
        !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
        return std::unexpected(opensslFailure("make the CA certificate"));
    }

    Cert server = newCertificate(serverKey.get(), "127.0.0.1");
    if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1 ||
        !addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server.get(), ca.get(), NID_key_usage,
                      "critical,digitalSignature,keyEncipherment") ||
        !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(server.get(), ca.get(), NID_subject_alt_name,
                      "DNS:127.0.0.1,IP:127.0.0.1,DNS:localhost") ||
        !addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
        return std::unexpected(opensslFailure("make the server certificate"));
    }

    if (!writePem(files.serverKey, nullptr, serverKey.get()) ||
        !writePem(files.serverCert, server.get(), nullptr) ||
        !writePem(files.caCert, ca.get(), nullptr)) {
        return std::unexpected("couldn't write the certificates to " + folder.string());
    }
    return files;
}

} // namespace playtally::standin
