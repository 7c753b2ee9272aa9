/*
 * Makes a self-signed certificate with OpenSSL and keeps it in a folder as two PEM files plus a
 * small metadata file. Loading reads the metadata first and goes on to the PEM files only when the
 * addresses match and enough validity is left; otherwise a new pair is generated and, given a
 * folder, written there. The metadata thus vouches for the pair beside it. OpenSSL objects sit in
 * unique_ptrs, and ownership is handed over explicitly where a library call takes an object.
 */
#include "phone_pilot/cert/pilot_certificate.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

#include "core/atomic_file.h"
#include "core/os_error.h"
#include "core/private_dir.h"
#include "core/random.h"
#include "core/read_file.h"

namespace phone_pilot {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Names = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;
using Name = std::unique_ptr<GENERAL_NAME, decltype(&GENERAL_NAME_free)>;

constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::int64_t kValidDays = 3650;
constexpr std::int64_t kMinRemainingSeconds = 2'592'000;  // 30 days

// Reports the oldest error in this thread's OpenSSL queue, then empties the queue so that a later
// failure can't pick up a leftover. With an empty queue the text is `what` alone.
std::string openssl_error(std::string_view what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(what);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return fmt::format("{}: {}", what, text);
}

// PEM as the generator writes it, with every line ended by CR LF.
std::string with_crlf(std::string_view pem) {
    std::string out;
    // A PEM body line holds 64 characters, so size / 64 roughly covers one added CR per line: 640
    // bytes reserve 640 + 10 + 4 = 654.
    out.reserve(pem.size() + pem.size() / 64 + 4);
    for (char c : pem) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// `write` gets a memory BIO and must return 1 on success, as the PEM_write_bio functions do.
template <class Write>
Result<std::string> pem_text(Write write, std::string_view what) {
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        return std::unexpected(openssl_error(what));
    char* data = nullptr;
    // The bytes still belong to the BIO; with_crlf copies them before it is freed on return.
    long length = BIO_get_mem_data(bio.get(), &data);
    return with_crlf(std::string_view(data, static_cast<std::size_t>(length)));
}

// Takes IPv4 or IPv6 text; anything else fails, and with it the whole certificate.
Status add_ip_name(GENERAL_NAMES* names, const std::string& ip) {
    ASN1_OCTET_STRING* octets = a2i_IPADDRESS(ip.c_str());
    if (!octets)
        return std::unexpected(fmt::format("invalid IP address {}", ip));
    Name name(GENERAL_NAME_new(), &GENERAL_NAME_free);
    if (!name) {
        // Nothing owns the octets until they are set into a name, so this path frees them by hand.
        ASN1_OCTET_STRING_free(octets);
        return std::unexpected(openssl_error("alternative name"));
    }
    // From here the name owns the octets, and a failed push frees both through `name`.
    GENERAL_NAME_set0_value(name.get(), GEN_IPADD, octets);
    if (!sk_GENERAL_NAME_push(names, name.get()))
        return std::unexpected(openssl_error("alternative name"));
    // The list owns the name now; keeping it here as well would free it twice.
    name.release();
    return {};
}

// Same handover as in add_ip_name: the text is freed by hand until the name takes it. The length
// -1 means up to the terminating zero.
Status add_dns_name(GENERAL_NAMES* names, const char* dns) {
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (!text || !ASN1_STRING_set(text, dns, -1)) {
        ASN1_IA5STRING_free(text);
        return std::unexpected(openssl_error("alternative name"));
    }
    Name name(GENERAL_NAME_new(), &GENERAL_NAME_free);
    if (!name) {
        ASN1_IA5STRING_free(text);
        return std::unexpected(openssl_error("alternative name"));
    }
    GENERAL_NAME_set0_value(name.get(), GEN_DNS, text);
    if (!sk_GENERAL_NAME_push(names, name.get()))
        return std::unexpected(openssl_error("alternative name"));
    name.release();
    return {};
}

Status set_random_serial(X509* cert) {
    auto bytes = core::random_bytes(16);
    // The first byte is the most significant: 0xF3 becomes 0x73, which keeps the serial under
    // 2^127 and its encoding within 16 bytes.
    bytes[0] &= 0x7F;  // a positive number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr),
                                                       &BN_free);
    // Writes into the serial the certificate already holds, so there is no result to free.
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)))
        return std::unexpected(openssl_error("serial number"));
    return {};
}

std::int64_t unix_seconds(const core::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now_system().time_since_epoch()).count();
}

Result<std::string> read_text(const std::filesystem::path& path) {
    return read_utf8_file(path);
}

Status write_text(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    return write_file_atomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                 mode);
}

// Whether the stored list names the same addresses, order aside and every entry counting.
bool same_addresses(std::vector<std::string> stored, std::vector<std::string> wanted) {
    // Sorts copies, so the caller's order survives for the certificate and the metadata. {a, b}
    // matches {b, a}, but {a, a} does not match {a}.
    std::sort(stored.begin(), stored.end());
    std::sort(wanted.begin(), wanted.end());
    return stored == wanted;
}

}  // namespace

Result<GeneratedCertificate> generate_pilot_certificate(const std::vector<std::string>& ips, const core::Clock& clock) {
    PKey key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key)
        return std::unexpected(openssl_error("key generation"));
    X509Ptr cert(X509_new(), &X509_free);
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1)
        return std::unexpected(openssl_error("certificate"));
    TRY(set_random_serial(cert.get()));

    // Points into the certificate, which keeps ownership; entries added through it change the
    // certificate directly.
    X509_NAME* subject = X509_get_subject_name(cert.get());
    auto add_entry = [&](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value),
                                          -1, -1, 0) == 1;
    };
    // The issuer is a copy of the subject, as self-signing needs, so it is set after both entries
    // are in.
    if (!add_entry("CN", "Tarnis Phone Pilot") || !add_entry("O", "Tarnis") ||
        X509_set_issuer_name(cert.get(), subject) != 1)
        return std::unexpected(openssl_error("subject"));

    Names names(sk_GENERAL_NAME_new_null(), &GENERAL_NAMES_free);
    if (!names)
        return std::unexpected(openssl_error("alternative names"));
    for (const auto& ip : ips)
        TRY(add_ip_name(names.get(), ip));
    TRY(add_dns_name(names.get(), "localhost"));
    TRY(add_ip_name(names.get(), "127.0.0.1"));
    // Encodes the list into the certificate and leaves `names` to be freed here. The 0 marks the
    // extension as not critical.
    if (X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return std::unexpected(openssl_error("alternative names"));

    // One reading of the clock for both ends of the validity.
    std::int64_t now = unix_seconds(clock);
    // 3650 * 86,400 = 315,360,000 seconds from now. The same number is returned for the metadata,
    // so the later reuse check agrees with the certificate.
    std::int64_t not_after = now + kValidDays * kDaySeconds;
    // Starting a day early lets a device whose clock runs up to a day behind accept the
    // certificate.
    if (!ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(now - kDaySeconds)) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(not_after)))
        return std::unexpected(openssl_error("validity"));

    // Signing comes after every field is set, because the signature covers them all. X509_sign
    // returns the signature's length, hence the test against 0 and not 1.
    if (X509_set_pubkey(cert.get(), key.get()) != 1 || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return std::unexpected(openssl_error("signing"));

    GeneratedCertificate generated;
    generated.pem.certificate_pem =
        TRY(pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }, "certificate PEM"));
    // With no cipher given the key is written unencrypted, in PKCS#8 form.
    generated.pem.private_key_pem = TRY(pem_text(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); },
        "private key PEM"));
    generated.not_after_unix = not_after;
    return generated;
}

Result<PilotCertificate> load_or_create_pilot_certificate(const std::optional<std::filesystem::path>& dir,
                                                          const std::vector<std::string>& ips,
                                                          const core::Clock& clock) {
    if (dir) {
        if (auto text = read_text(*dir / kCertMetaFileName)) {
            auto meta = TRY(json::from_text<CertMeta>(*text));
            // A certificate made for 3650 days is therefore reused for up to 3620 days, while the
            // addresses stay the same.
            if (same_addresses(meta.ips, ips) && meta.not_after_unix - unix_seconds(clock) >= kMinRemainingSeconds) {
                PilotCertificate stored;
                // Once the metadata fits, a PEM file that can't be read fails the call; no new
                // pair is made in its place.
                stored.certificate_pem = TRY(read_text(*dir / kCertFileName));
                stored.private_key_pem = TRY(read_text(*dir / kKeyFileName));
                return stored;
            }
        }
    }
    auto generated = TRY(generate_pilot_certificate(ips, clock));
    // Without a folder the pair lives only in the returned value, and the next call makes another.
    if (!dir)
        return generated.pem;

    // The metadata goes first and comes back last, so a failure on the way leaves none and the next start
    // makes a new pair instead of pairing a new certificate with an old key.
    TRY(create_private_dir(*dir));
    std::error_code ec;
    // A file that isn't there is no error for remove, so the first run in an empty folder passes.
    std::filesystem::remove(*dir / kCertMetaFileName, ec);
    if (ec)
        return std::unexpected(os_error_text(ec));
    TRY(write_text(*dir / kCertFileName, generated.pem.certificate_pem, 0644));
    TRY(write_text(*dir / kKeyFileName, generated.pem.private_key_pem, 0600));
    TRY(write_text(*dir / kCertMetaFileName, json::to_pretty(CertMeta{ips, generated.not_after_unix}), 0644));
    return generated.pem;
}

}  // namespace phone_pilot
