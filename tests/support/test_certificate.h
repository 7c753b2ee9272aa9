// One self-signed certificate and key (the pilot's own generator) for every test server over TLS: making one
// per server would only slow the tests.
#pragma once

#include "core/clock.h"
#include "core/http_server.h"
#include "phone_pilot/cert/pilot_certificate.h"

namespace test_support {

inline const phone_pilot::PilotCertificate& pilot_test_certificate() {
    static const phone_pilot::PilotCertificate cert =
        phone_pilot::generate_pilot_certificate({}, core::system_clock()).value().pem;
    return cert;
}

inline http::TlsIdentity test_tls_identity() {
    const auto& cert = pilot_test_certificate();
    return {cert.certificate_pem, cert.private_key_pem};
}

}  // namespace test_support
