// The byte stream under one served connection: plain TCP or TLS over it, behind one interface, so the
// connection's logic is written once and Asio's TLS templates stay in one file. Every call is made on
// the server's loop thread; completions come back there.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "core/http_server.h"
#include "core/result.h"

namespace boost::asio::ssl {
class context;
}

namespace http::serving {

using ErrorCode = boost::system::error_code;
using IoDone = std::function<void(const ErrorCode&, std::size_t)>;

class Transport {
  public:
    virtual ~Transport() = default;
    // Plain TCP completes at once.
    virtual void handshake(std::function<void(const ErrorCode&)> done) = 0;
    virtual void read_some(char* data, std::size_t size, IoDone done) = 0;
    virtual void write_some(const char* data, std::size_t size, IoDone done) = 0;
    // Tells the peer we send no more (TCP's half close; TLS sends no close notice, as browsers expect none).
    virtual void shutdown_send() = 0;
    // Ends every pending operation with an error and closes the socket.
    virtual void close() = 0;
};

std::unique_ptr<Transport> plain_transport(boost::asio::ip::tcp::socket socket);
// Throws what Asio throws when the TLS state cannot be made (no memory).
std::unique_ptr<Transport> tls_transport(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);

// A TLS context serving the identity: TLS 1.2 and later, ALPN "h2" then "http/1.1".
Result<std::shared_ptr<boost::asio::ssl::context>> make_tls_context(const TlsIdentity& identity);

}  // namespace http::serving
