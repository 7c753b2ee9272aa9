/*
 * Carries a connection's bytes straight over a TCP socket; a read or write may move fewer bytes
 * than asked, and its completion gets the count.
 */
#include "core/http_server/transport.h"

namespace http::serving {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

class PlainTransport final : public Transport {
  public:
    explicit PlainTransport(tcp::socket socket) : socket_(std::move(socket)) {}

    void handshake(std::function<void(const ErrorCode&)> done) override {
        // Posted rather than called here, so `done` runs from the event loop and not inside this
        // call, as after a TLS handshake.
        net::post(socket_.get_executor(), [done = std::move(done)] { done(ErrorCode()); });
    }
    void read_some(char* data, std::size_t size, IoDone done) override {
        socket_.async_read_some(net::buffer(data, size), std::move(done));
    }
    void write_some(const char* data, std::size_t size, IoDone done) override {
        socket_.async_write_some(net::buffer(data, size), std::move(done));
    }
    void shutdown_send() override {
        ErrorCode ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
    }
    void close() override {
        ErrorCode ec;
        // A shutdown that fails, say because the peer is gone, must not keep the socket from
        // closing.
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

  private:
    tcp::socket socket_;
};

}  // namespace

std::unique_ptr<Transport> plain_transport(tcp::socket socket) {
    return std::make_unique<PlainTransport>(std::move(socket));
}

}  // namespace http::serving
