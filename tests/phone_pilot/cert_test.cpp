#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "phone_pilot/cert/pilot_certificate.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

using namespace phone_pilot;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Folder {
    test_support::TempDir temp;
    fs::path dir = temp / "phone-pilot";
    test_support::ManualClock clock;

    Result<PilotCertificate> load(const std::vector<std::string>& ips) {
        return load_or_create_pilot_certificate(dir, ips, clock);
    }
    std::string stored_cert() const { return test_support::read_file(dir / std::string(kCertFileName)); }
    std::string meta() const { return test_support::read_file(dir / std::string(kCertMetaFileName)); }
};

std::int64_t now_unix(const core::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now_system().time_since_epoch()).count();
}

}  // namespace

TEST(PilotCertificate, ReuseOrRegenerate) {
    struct Case {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::chrono::seconds later;
        bool reused;
    };
    constexpr std::chrono::seconds kNotAfter = 3650 * 24h;
    const Case cases[] = {
        {"same addresses in another order", {"10.0.0.5", "192.168.1.20"}, {"192.168.1.20", "10.0.0.5"}, 0s, true},
        {"one address more", {"10.0.0.5"}, {"10.0.0.5", "192.168.1.20"}, 0s, false},
        {"a duplicate on one side", {"10.0.0.5", "10.0.0.5"}, {"10.0.0.5", "10.0.0.6"}, 0s, false},
        {"empty lists", {}, {}, 0s, true},
        {"exactly 30 days left", {}, {}, kNotAfter - 2'592'000s, true},
        {"one second less", {}, {}, kNotAfter - 2'592'000s + 1s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        auto first = folder.load(c.first);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(folder.stored_cert(), first->certificate_pem);
        folder.clock.set_system(folder.clock.now_system() + c.later);
        auto second = folder.load(c.second);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->certificate_pem == first->certificate_pem, c.reused);
        EXPECT_EQ(folder.stored_cert(), second->certificate_pem);
    }
}

TEST(PilotCertificate, MetadataFile) {
    Folder folder;
    ASSERT_TRUE(folder.load({"10.0.0.5", "192.168.1.20"}));
    auto not_after = now_unix(folder.clock) + 3650 * 86'400;
    EXPECT_EQ(folder.meta(), fmt::format("{{\n  \"ips\": [\n    \"10.0.0.5\",\n    \"192.168.1.20\"\n  ],\n"
                                         "  \"not_after_unix\": {}\n}}",
                                         not_after));
    struct stat key_stat {};
    ASSERT_EQ(::stat((folder.dir / std::string(kKeyFileName)).c_str(), &key_stat), 0);
    EXPECT_EQ(key_stat.st_mode & 0777, 0600);

    struct Case {
        const char* name;
        std::string meta;
        std::string error;  // empty: accepted and reused
    };
    const Case cases[] = {
        {"extra key", fmt::format(R"({{"ips":[],"not_after_unix":{},"x":1}})", not_after), ""},
        {"fraction", R"({"ips":[],"not_after_unix":1.5})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 30"},
        {"missing key", R"({"ips":[]})", "missing field `not_after_unix` at line 1 column 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cert_before = folder.stored_cert();
        test_support::write_file(folder.dir / std::string(kCertMetaFileName), c.meta);
        auto got = folder.load({});
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->certificate_pem, cert_before);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
            EXPECT_EQ(folder.stored_cert(), cert_before);
        }
    }
}

TEST(PilotCertificate, MissingFiles) {
    Folder folder;
    auto first = folder.load({});
    ASSERT_TRUE(first);
    fs::remove(folder.dir / std::string(kCertMetaFileName));
    auto regenerated = folder.load({});
    ASSERT_TRUE(regenerated);
    EXPECT_NE(regenerated->certificate_pem, first->certificate_pem);
    EXPECT_TRUE(fs::exists(folder.dir / std::string(kCertMetaFileName)));

    fs::remove(folder.dir / std::string(kCertFileName));
    auto missing = folder.load({});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(PilotCertificate, FailedKeyWriteLeavesNoMetadata) {
    Folder folder;
    ASSERT_TRUE(folder.load({}));
    fs::path key = folder.dir / std::string(kKeyFileName);
    fs::remove(key);
    fs::create_directories(key / "blocker");
    auto got = folder.load({"10.0.0.9"});
    ASSERT_FALSE(got);
    EXPECT_FALSE(fs::exists(folder.dir / std::string(kCertMetaFileName)));
    // The next start, once the obstacle is gone, makes a matching pair again.
    fs::remove_all(key);
    ASSERT_TRUE(folder.load({"10.0.0.9"}));
    EXPECT_TRUE(fs::exists(folder.dir / std::string(kCertMetaFileName)));
}

TEST(PilotCertificate, NoFolderStoresNothing) {
    test_support::ManualClock clock;
    auto a = load_or_create_pilot_certificate(std::nullopt, {}, clock);
    auto b = load_or_create_pilot_certificate(std::nullopt, {}, clock);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->certificate_pem, b->certificate_pem);
}

TEST(PilotCertificate, WhatOpenSslReadsBack) {
    test_support::ManualClock clock;
    auto generated = generate_pilot_certificate({"10.0.0.5", "192.168.1.20"}, clock);
    ASSERT_TRUE(generated) << generated.error();
    const auto& pem = generated->pem;
    EXPECT_TRUE(pem.certificate_pem.starts_with("-----BEGIN CERTIFICATE-----\r\n"));
    EXPECT_TRUE(pem.certificate_pem.ends_with("-----END CERTIFICATE-----\r\n"));
    EXPECT_TRUE(pem.private_key_pem.starts_with("-----BEGIN PRIVATE KEY-----\r\n"));
    for (const auto* text : {&pem.certificate_pem, &pem.private_key_pem}) {
        for (size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1))
            ASSERT_EQ((*text)[at - 1], '\r');
    }

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.certificate_pem.data(), static_cast<int>(pem.certificate_pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    ASSERT_TRUE(cert);
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(cert.get()), subject, sizeof subject);
    EXPECT_STREQ(subject, "/CN=Tarnis Phone Pilot/O=Tarnis");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);

    int days = 0, seconds = 0;
    ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())));
    EXPECT_EQ(days, 3651);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(generated->not_after_unix, now_unix(clock) + 3650 * 86'400);

    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_TRUE(names);
    std::vector<std::string> listed;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            listed.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                                  ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
            listed.push_back(fmt::format("IP:{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]));
        }
    }
    GENERAL_NAMES_free(names);
    EXPECT_EQ(listed, (std::vector<std::string>{"IP:10.0.0.5", "IP:192.168.1.20", "DNS:localhost", "IP:127.0.0.1"}));
}
