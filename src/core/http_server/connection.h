// One served connection on the server's loop thread: its handshake, then HTTP/1.1: the reading of each
// request, the hand-over to a handler thread, the writing of what the handler sends, and its time limits.
// A connection that opens with HTTP/2's preface (a client that agreed on "h2" by ALPN, or one that knows)
// is handed to an Http2Connection, which takes its place in the registry.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "core/http_server/exchange.h"
#include "core/http_server/request_parser.h"
#include "core/http_server/served_connection.h"
#include "core/http_server/server_state.h"
#include "core/http_server/transport.h"

namespace http::serving {

class Connection final : public ServedConnection,
                         public ConnectionLink,
                         public std::enable_shared_from_this<Connection> {
  public:
    Connection(Server::State& server, std::unique_ptr<Transport> transport, std::string peer);
    ~Connection() override;

    // Loop thread.
    void start(Registry::iterator registered);
    void shut() override;
    bool handshaking() const override { return phase_ == Phase::Handshake; }
    // Waiting for the next request, for the body its handler asked for, or for the peer to take a reply
    // (its handler's, once the handler has returned, or the server's own refusal); or lingering at its end.
    bool idle() const override;
    Clock::time_point idle_since() const override { return idle_since_; }

    // ConnectionLink: from a handler thread.
    void read_body(std::uint64_t limit, std::function<void(BodyOutcome)> done) override;
    void send(ReplyPart part, std::function<void(Status)> done) override;
    void close() override;
    void finish_request(bool reusable) override;
    std::unique_ptr<HangupWatch> watch_hangup(std::function<void()> on_gone) override;
    void trust() override;

  private:
    // Handshake, then per request: WaitingHead, InFlight (a handler has it); Refusing writes the server's
    // own last reply, Lingering reads what the peer still sends after our last reply, so it reads the reply,
    // not a reset.
    enum class Phase { Handshake, WaitingHead, InFlight, Refusing, Lingering, Closed };
    class Watch;
    struct PendingWrite {
        std::string bytes;
        std::function<void(Status)> done;
    };

    void on_handshake(const ErrorCode& ec);
    void next_request();
    void process_input();
    bool opens_http2();
    void switch_to_http2();
    void head_complete();
    void feed_body();
    void refuse(const RequestFault& fault);
    void keep_reading();
    void on_read(const ErrorCode& ec, std::size_t size);
    void write_more();
    void on_write(const ErrorCode& ec, std::size_t size);
    void end_request();
    void linger();
    void arm_input(std::chrono::milliseconds limit);
    void arm_output();
    static void disarm(boost::asio::steady_timer& timer, std::uint64_t& generation);
    void peer_gone();
    void fire_hangups();
    void on_loop(std::function<void()> work);

    Server::State& server_;
    std::unique_ptr<Transport> transport_;
    // The limit on waiting for input (handshake, head, body, idle) and the one on a write that does not move.
    boost::asio::steady_timer input_deadline_;
    std::uint64_t input_generation_ = 0;
    boost::asio::steady_timer output_deadline_;
    std::uint64_t output_generation_ = 0;
    Registry::iterator registered_;
    bool is_registered_ = false;

    Phase phase_ = Phase::Handshake;
    Clock::time_point idle_since_ = Clock::now();
    std::string input_;  // received and not yet taken by the parser
    std::unique_ptr<RequestParser> parser_;
    std::array<char, 16 * 1024> scratch_{};
    bool reading_ = false;
    bool eof_ = false;
    bool head_started_ = false;
    bool replied_ = false;  // some of the current request's reply has gone out
    bool chunked_reply_ = false;
    bool may_be_http2_ = true;  // nothing has come yet that HTTP/2's preface does not begin with
    std::size_t lingered_ = 0;

    std::function<void(BodyOutcome)> body_waiter_;
    // The handler has returned; the request ends once its reply is out (may the connection carry another?).
    bool handler_done_ = false;
    bool reusable_ = false;
    std::deque<PendingWrite> writes_;
    std::size_t front_sent_ = 0;
    bool writing_ = false;

    std::mutex hangup_mutex_;
    std::map<std::uint64_t, std::function<void()>> hangups_;
    std::uint64_t next_watch_ = 0;
    bool hung_up_ = false;
};

}  // namespace http::serving
