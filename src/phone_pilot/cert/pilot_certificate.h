// The pilot server's self-signed certificate: kept with its key in the pilot folder and reused while it
// names the same local-network addresses and has at least 30 days left; otherwise made anew and stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json/record.h"
#include "core/result.h"

namespace phone_pilot {

inline constexpr std::string_view kCertFileName = "phone-pilot-cert.pem";
inline constexpr std::string_view kKeyFileName = "phone-pilot-key.pem";
inline constexpr std::string_view kCertMetaFileName = "phone-pilot-cert.meta.json";

// What the stored certificate was made for.
struct CertMeta {
    std::vector<std::string> ips;
    std::int64_t not_after_unix = 0;
};

constexpr auto json_record(json::For<CertMeta>) {
    return json::record<CertMeta>("CertMeta", json::field("ips", &CertMeta::ips),
                                  json::field("not_after_unix", &CertMeta::not_after_unix));
}

// PEM texts (CR LF line ends): the certificate, and the private key in PKCS#8 form.
struct PilotCertificate {
    std::string certificate_pem;
    std::string private_key_pem;
};

struct GeneratedCertificate {
    PilotCertificate pem;
    std::int64_t not_after_unix = 0;
};

// A new EC P-256 certificate, self-signed with ECDSA-SHA256: subject CN "Tarnis Phone Pilot", O "Tarnis";
// alternative names the given IP addresses in order, then "localhost" and 127.0.0.1; valid from a day
// before now to 3650 days after.
Result<GeneratedCertificate> generate_pilot_certificate(const std::vector<std::string>& ips, const core::Clock& clock);

// The stored certificate when it still fits `ips` (in any order) and has 30 days or more left; otherwise
// a new one, stored in `dir` when there is one. Unreadable metadata counts as none; metadata that reads
// but is no CertMeta fails with the reader's text.
Result<PilotCertificate> load_or_create_pilot_certificate(const std::optional<std::filesystem::path>& dir,
                                                          const std::vector<std::string>& ips,
                                                          const core::Clock& clock);

}  // namespace phone_pilot
