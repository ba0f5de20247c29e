#pragma once
// The stand-in's TLS identity: a CA of its own and a server certificate it signed for
// 127.0.0.1. Clients trust the stand-in by trusting ca.pem (libcurl through an extra CA file,
// WinHTTP through the Wine prefix's root store).

#include <expected>
#include <filesystem>
#include <string>

namespace playtally::standin {

struct CertificateFiles {
    std::filesystem::path caCert;     // ca.pem: what clients trust
    std::filesystem::path serverCert; // server.pem
    std::filesystem::path serverKey;  // server.key
};

CertificateFiles certificateFilesIn(const std::filesystem::path& folder);

// Uses the three files when the folder already holds them (a certificate given, or made by an
// earlier run), otherwise makes a new CA and server certificate and writes them there. The
// server certificate names 127.0.0.1 both as an IP address and as a DNS name, because WinHTTP
// under Wine checks the host only against DNS names.
std::expected<CertificateFiles, std::string>
ensureCertificates(const std::filesystem::path& folder);

} // namespace playtally::standin
