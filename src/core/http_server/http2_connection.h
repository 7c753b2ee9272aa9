// One HTTP/2 connection on the server's loop thread. nghttp2 does the framing, HPACK and flow control;
// each stream is one request, handed to the same handlers through the same Exchange as an HTTP/1.1
// request (an Http2Connection::StreamLink is its ConnectionLink).
//
// A stream reaches a handler once its request has ended or filled its window, so a client that opens
// streams and sends no body holds no handler thread, and a connection runs at most half the server's
// handler threads at a time: the rest of its streams wait their turn here. A whole reply never waits for
// the peer's window; a reply sent in pieces may run a little ahead of it. The peer's own limits (streams
// at once, header list size, request rate of resets, control frames, frames that move no request on, whatever
// stream they name) end the connection with a GOAWAY, as does a stream that waits on the peer (for request
// bytes or window) longer than the I/O timeout: DATA frames without data do not move a request on.
#pragma once

#include <nghttp2/nghttp2.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "core/http_server/exchange.h"
#include "core/http_server/http2_frame_heads.h"
#include "core/http_server/served_connection.h"
#include "core/http_server/server_state.h"
#include "core/http_server/transport.h"

namespace http::serving {

class Http2Connection final : public ServedConnection, public std::enable_shared_from_this<Http2Connection> {
  public:
    Http2Connection(Server::State& server, std::unique_ptr<Transport> transport, std::string peer);
    ~Http2Connection() override;

    // Loop thread: takes the registry's slot and the bytes read so far (the preface and what followed).
    void start(Registry::iterator registered, std::string received);
    void shut() override;
    bool handshaking() const override { return false; }
    // No stream's handler at work: every stream waits on the peer (for its request, or for window to take its
    // reply) or waits its turn behind those.
    bool idle() const override;
    Clock::time_point idle_since() const override;

  private:
    struct Stream;
    class StreamLink;
    struct Callbacks;
    struct SessionFree {
        void operator()(nghttp2_session* session) const { nghttp2_session_del(session); }
    };

    // nghttp2's callbacks, through Callbacks.
    int on_begin_frame(const nghttp2_frame_hd& hd);
    int on_begin_headers(std::int32_t id);
    int on_header(std::int32_t id, std::string_view name, std::string_view value);
    int on_frame_recv(const nghttp2_frame& frame);
    int on_data(std::int32_t id, const std::uint8_t* data, std::size_t size);
    int on_frame_sent(const nghttp2_frame& frame);
    int on_stream_close(std::int32_t id);
    ssize_t read_reply(std::int32_t id, std::uint8_t* buffer, std::size_t size, std::uint32_t* flags);

    std::shared_ptr<Stream> find(std::int32_t id) const;
    void receive(const char* data, std::size_t size);
    void keep_reading();
    void on_read(const ErrorCode& ec, std::size_t size);
    void flush();
    void on_write(const ErrorCode& ec, std::size_t size);
    void give_back(Stream& stream);
    void request_done(Stream& stream);
    void ready(const std::shared_ptr<Stream>& stream);
    void dispatch();
    void feed_body(Stream& stream);
    void deliver(Stream& stream, ReplyPart part, std::function<void(Status)> done);
    void finish_stream(Stream& stream);
    void end_stream(Stream& stream);
    void release_sends(Stream& stream, const Status& status);
    void fail(std::uint32_t error_code);
    void linger();
    void close_now();
    void tick();
    void on_loop(std::function<void()> work);
    void earn_frames(std::int64_t count);

    Server::State& server_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<nghttp2_session, SessionFree> session_;
    Registry::iterator registered_;
    bool is_registered_ = false;
    bool closed_ = false;
    bool saying_goodbye_ = false;
    bool lingering_ = false;
    std::size_t lingered_ = 0;

    std::map<std::int32_t, std::shared_ptr<Stream>> streams_;
    std::deque<std::shared_ptr<Stream>> waiting_;  // requests ready for a handler, in order
    std::size_t running_ = 0;                      // streams handed to handlers and not yet closed
    std::size_t max_running_;
    std::size_t buffered_ = 0;  // request bytes held for streams whose handlers have not asked for them
    std::size_t owed_ = 0;      // connection window held back meanwhile
    std::size_t header_block_ = 0;
    Http2FrameHeads frame_heads_;   // of what the peer sends, ahead of nghttp2
    std::int64_t frame_allowance_;  // frames that move nothing the peer may still send
    bool unpaid_data_ = false;      // the DATA frame being read has not moved a request on yet
    double control_tokens_;
    Clock::time_point control_refilled_ = Clock::now();
    Clock::time_point idle_since_ = Clock::now();

    std::array<char, 16 * 1024> scratch_{};
    bool reading_ = false;
    std::string output_;
    bool writing_ = false;
    boost::asio::steady_timer write_deadline_;
    boost::asio::steady_timer ticker_;
    boost::asio::steady_timer goodbye_deadline_;
};

}  // namespace http::serving
