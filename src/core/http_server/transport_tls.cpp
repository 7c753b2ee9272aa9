/*
 * Builds the server's TLS context from a PEM certificate chain and key, and runs a connection's
 * bytes through a TLS stream made from it. The handshake has to complete before the first read or
 * write; during it OpenSSL calls back to choose the application protocol. Half close and close go
 * to the TCP socket beneath, past the TLS layer. Checking an identity builds the same context and
 * discards it.
 */
#include <openssl/ssl.h>

#include <fmt/format.h>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "core/http_server/transport.h"

namespace http::serving {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

// Offers HTTP/2 first and HTTP/1.1 second by ALPN; a client that offers neither gets no protocol named
// and speaks HTTP/1.1.
int select_protocol(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                    unsigned int offered_length, void*) {
    // ALPN's wire form: one length byte before each name, 2 for h2 and 8 for http/1.1. Static,
    // because `out` may point into it after the return.
    static const unsigned char kProtocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    // Our list goes first, so our order decides: an offer of http/1.1 then h2 still yields h2.
    // Without a match OpenSSL may leave a fallback in `selected`, so `out` is set only on success.
    if (SSL_select_next_proto(&selected, out_length, kProtocols, sizeof kProtocols, offered, offered_length) ==
        OPENSSL_NPN_NEGOTIATED) {
        *out = selected;
        return SSL_TLSEXT_ERR_OK;
    }
    // Lets the handshake go on without ALPN instead of ending it with an alert.
    return SSL_TLSEXT_ERR_NOACK;
}

class TlsTransport final : public Transport {
  public:
    TlsTransport(tcp::socket socket, ssl::context& context) : stream_(std::move(socket), context) {}

    void handshake(std::function<void(const ErrorCode&)> done) override {
        stream_.async_handshake(ssl::stream_base::server, std::move(done));
    }
    void read_some(char* data, std::size_t size, IoDone done) override {
        stream_.async_read_some(net::buffer(data, size), std::move(done));
    }
    void write_some(const char* data, std::size_t size, IoDone done) override {
        stream_.async_write_some(net::buffer(data, size), std::move(done));
    }
    void shutdown_send() override {
        ErrorCode ec;
        stream_.next_layer().shutdown(tcp::socket::shutdown_send, ec);
    }
    void close() override {
        ErrorCode ec;
        stream_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
        stream_.next_layer().close(ec);
    }

  private:
    ssl::stream<tcp::socket> stream_;
};

}  // namespace

std::unique_ptr<Transport> tls_transport(tcp::socket socket, ssl::context& context) {
    return std::make_unique<TlsTransport>(std::move(socket), context);
}

Result<std::shared_ptr<ssl::context>> make_tls_context(const TlsIdentity& identity) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    ErrorCode ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         ec);
    // Each step runs only if the one before succeeded, so `ec` keeps the first error.
    if (!ec)
        context->use_certificate_chain(net::buffer(identity.certificate_pem), ec);
    if (!ec)
        context->use_private_key(net::buffer(identity.private_key_pem), ssl::context::pem, ec);
    if (ec)
        return std::unexpected(fmt::format("TLS identity: {}", ec.message()));
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        return std::unexpected(std::string("TLS identity: the private key does not match the certificate"));
    SSL_CTX_set_alpn_select_cb(context->native_handle(), &select_protocol, nullptr);
    return context;
}

}  // namespace http::serving

namespace http {

Status check_tls_identity(const TlsIdentity& identity) {
    TRY(serving::make_tls_context(identity));
    return {};
}

}  // namespace http
