// A crowd of LAN or local clients without the server's credential (the pilot's pairing token, the browser
// bridge's key), each on a loopback address of its own choosing, driven by one thread: each holds one
// connection to the server on 127.0.0.1 and opens a new one as soon as the server closes it, as fast as the
// machine lets it. Four kinds: silent TCP connections, TLS handshakes whose ClientHello
// comes a byte a second, TLS connections that finish their handshake and then say nothing, and TLS
// connections that ask GET /api/health without the token every 100 ms whether answered or not, which keeps
// them busy or freshly moved (these write through OpenSSL: the test ignores SIGPIPE).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"

namespace test_support {

// The addresses of `clients` clients spread over `addresses` loopback addresses in turn: 127.0.0.2 onwards
// (127.0.1.0 after 127.0.0.255).
inline std::vector<std::string> loopback_addresses(int addresses, int clients) {
    std::vector<std::string> out;
    for (int i = 0; i < clients; ++i) {
        const int n = 2 + i % addresses;
        out.push_back("127.0." + std::to_string(n / 256) + "." + std::to_string(n % 256));
    }
    return out;
}

class LanCrowd {
  public:
    enum class Kind { SilentTcp, SlowHandshake, IdleAfterTls, Asking };

    LanCrowd(Kind kind, std::vector<std::string> addresses, std::uint16_t port)
        : kind_(kind), port_(port), context_(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free) {
        clients_.resize(addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i)
            clients_[i].address = std::move(addresses[i]);
        client_hello_ = first_client_hello();
        thread_ = std::thread([this] { run(); });
    }
    ~LanCrowd() {
        stop_ = true;
        thread_.join();
    }
    LanCrowd(const LanCrowd&) = delete;
    LanCrowd& operator=(const LanCrowd&) = delete;

    // Connections the crowd has opened so far.
    int opened() const { return opened_; }
    // Clients that hold a connection in the state their kind means to (the TLS-idle ones past their
    // handshake).
    int holding() const { return holding_; }
    std::size_t size() const { return clients_.size(); }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Stage { Closed, Connecting, Handshaking, Holding };

    struct Client {
        std::string address;
        UniqueFd fd;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, &SSL_free};
        Stage stage = Stage::Closed;
        std::size_t hello_sent = 0;
        Clock::time_point next_byte;  // of the ClientHello, or the next request
        Clock::time_point retry_at;
    };

    // What a TLS client sends first, taken from a handshake begun into memory.
    std::string first_client_hello() {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), &SSL_free);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl.get(), in, out);
        SSL_connect(ssl.get());
        char* data = nullptr;
        long length = BIO_get_mem_data(out, &data);
        return std::string(data, static_cast<std::size_t>(length));
    }

    void open(Client& client) {
        client.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, client.address.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!client.fd || ::bind(client.fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(client.fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS))
            return drop(client, std::chrono::milliseconds(10));
        client.stage = Stage::Connecting;
    }

    void drop(Client& client, std::chrono::milliseconds pause = {}) {
        if (client.stage == Stage::Holding)
            --holding_;
        client.ssl.reset();
        client.fd.reset();
        client.stage = Stage::Closed;
        client.retry_at = Clock::now() + pause;
    }

    void hold(Client& client) {
        client.stage = Stage::Holding;
        ++holding_;
    }

    void connected(Client& client) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(client.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return drop(client, std::chrono::milliseconds(10));
        ++opened_;
        client.hello_sent = 0;
        client.next_byte = Clock::now();
        if (kind_ == Kind::IdleAfterTls || kind_ == Kind::Asking) {
            client.ssl.reset(SSL_new(context_.get()));
            SSL_set_fd(client.ssl.get(), client.fd.get());
            client.stage = Stage::Handshaking;
            return handshake(client);
        }
        hold(client);
    }

    void handshake(Client& client) {
        int done = SSL_connect(client.ssl.get());
        if (done == 1)
            return hold(client);
        int why = SSL_get_error(client.ssl.get(), done);
        if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)
            drop(client);
    }

    // Reads what the server sends (a refusal, session tickets, answers) and drops it; the end of the
    // connection closes the client.
    void drain(Client& client) {
        char buffer[4096];
        if (kind_ == Kind::Asking) {
            int got = SSL_read(client.ssl.get(), buffer, sizeof buffer);
            int why = got > 0 ? SSL_ERROR_NONE : SSL_get_error(client.ssl.get(), got);
            if (why != SSL_ERROR_NONE && why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)
                drop(client);
            return;
        }
        ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            drop(client);
    }

    // The next byte of a slow ClientHello, or the next request of an asking client, when it is due.
    void trickle(Client& client, Clock::time_point now) {
        if (client.stage != Stage::Holding || now < client.next_byte)
            return;
        if (kind_ == Kind::Asking) {
            static constexpr std::string_view kAsk = "GET /api/health HTTP/1.1\r\nHost: pilot\r\n\r\n";
            if (SSL_write(client.ssl.get(), kAsk.data(), static_cast<int>(kAsk.size())) <= 0)
                return drop(client);
            client.next_byte = now + std::chrono::milliseconds(100);
            return;
        }
        if (kind_ != Kind::SlowHandshake || client.hello_sent + 1 >= client_hello_.size())
            return;
        if (::send(client.fd.get(), client_hello_.data() + client.hello_sent, 1, MSG_NOSIGNAL) != 1)
            return drop(client);
        ++client.hello_sent;
        client.next_byte = now + std::chrono::seconds(1);
    }

    void run() {
        std::vector<pollfd> watched;
        while (!stop_) {
            auto now = Clock::now();
            watched.clear();
            for (auto& client : clients_) {
                if (client.stage == Stage::Closed && now >= client.retry_at)
                    open(client);
                trickle(client, now);
                short events = 0;
                if (client.stage == Stage::Connecting)
                    events = POLLOUT;
                else if (client.stage == Stage::Handshaking)
                    events = SSL_want_write(client.ssl.get()) ? POLLOUT : POLLIN;
                else if (client.stage == Stage::Holding)
                    events = POLLIN;
                watched.push_back({client.stage == Stage::Closed ? -1 : client.fd.get(), events, 0});
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                auto& client = clients_[i];
                if (watched[i].fd < 0 || watched[i].revents == 0)
                    continue;
                if (client.stage == Stage::Connecting)
                    connected(client);
                else if (client.stage == Stage::Handshaking)
                    handshake(client);
                else if (client.stage == Stage::Holding)
                    drain(client);
            }
        }
    }

    Kind kind_;
    std::uint16_t port_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::string client_hello_;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> holding_{0};
    std::thread thread_;
};

}  // namespace test_support
