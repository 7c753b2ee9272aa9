// A hand-driven HTTP/2 client over TLS, for what well-behaved clients never send: frames are written as
// they are asked for, header blocks are encoded by nghttp2's HPACK deflater, and what the server sends back
// is read frame by frame.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unique_fd.h"

namespace test_support {

class RawHttp2 {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct Frame {
        std::uint8_t type = 0;
        std::uint8_t flags = 0;
        std::uint32_t stream = 0;
        std::string payload;
    };

    // How a connection ended, as read: whether the server said GOAWAY (and with which code) and whether
    // it closed the connection within the time given.
    struct Ending {
        bool goaway = false;
        std::uint32_t error_code = 0;
        bool closed = false;
    };

    RawHttp2() {
        context_.reset(SSL_CTX_new(TLS_client_method()));
        static const unsigned char kH2[] = {2, 'h', '2'};
        SSL_CTX_set_alpn_protos(context_.get(), kH2, sizeof kH2);
    }

    // Connects from `local_address` (a loopback address; empty: the system's choice) to 127.0.0.1:port,
    // agrees on "h2" and sends the preface with these settings. Writes and reads give up after `io_limit`.
    bool open(std::uint16_t port, std::string_view settings = {},
              std::chrono::milliseconds io_limit = std::chrono::seconds(60), const std::string& local_address = {}) {
        // A new connection, with a header compression state of its own.
        input_.clear();
        ended_ = timed_out_ = false;
        ssl_.reset();
        nghttp2_hd_deflater* deflater = nullptr;
        nghttp2_hd_deflate_new(&deflater, 4096);
        deflater_.reset(deflater);
        fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        limit_io(SO_RCVTIMEO, io_limit);
        limit_io(SO_SNDTIMEO, io_limit);
        if (!local_address.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, local_address.c_str(), &from.sin_addr);
            if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        ssl_.reset(SSL_new(context_.get()));
        SSL_set_fd(ssl_.get(), fd_.get());
        if (SSL_connect(ssl_.get()) != 1)
            return false;
        const unsigned char* protocol = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl_.get(), &protocol, &length);
        if (std::string_view(reinterpret_cast<const char*>(protocol), length) != "h2")
            return false;
        return write(NGHTTP2_CLIENT_MAGIC) && send_frame(NGHTTP2_SETTINGS, 0, 0, settings);
    }

    // From now on a read gives up after `limit` (timed_out() then tells).
    void limit_reads(std::chrono::milliseconds limit) { limit_io(SO_RCVTIMEO, limit); }

    // Reads until the server's SETTINGS and acknowledges them, so the server's limits are in force.
    bool settle() {
        while (auto frame = read_frame()) {
            if (frame->type == NGHTTP2_SETTINGS && !(frame->flags & NGHTTP2_FLAG_ACK))
                return send_frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, {});
        }
        return false;
    }

    static std::string setting(std::uint16_t id, std::uint32_t value) {
        std::string entry(6, '\0');
        entry[0] = static_cast<char>(id >> 8);
        entry[1] = static_cast<char>(id);
        for (int i = 0; i < 4; ++i)
            entry[2 + i] = static_cast<char>(value >> (24 - 8 * i));
        return entry;
    }

    std::string header_block(const Fields& fields) {
        std::vector<nghttp2_nv> list;
        for (const auto& [name, value] : fields) {
            list.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                            NGHTTP2_NV_FLAG_NONE});
        }
        std::string block(nghttp2_hd_deflate_bound(deflater_.get(), list.data(), list.size()), '\0');
        auto length = nghttp2_hd_deflate_hd(deflater_.get(), reinterpret_cast<std::uint8_t*>(block.data()),
                                            block.size(), list.data(), list.size());
        block.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
        return block;
    }

    // A request's header block in one HEADERS frame.
    bool request(std::uint32_t stream, std::string_view method, std::string_view path, bool end_stream,
                 const Fields& extra = {}) {
        Fields fields{{":method", std::string(method)},
                      {":scheme", "https"},
                      {":authority", "127.0.0.1"},
                      {":path", std::string(path)}};
        fields.insert(fields.end(), extra.begin(), extra.end());
        std::uint8_t flags = NGHTTP2_FLAG_END_HEADERS | (end_stream ? NGHTTP2_FLAG_END_STREAM : 0);
        return send_frame(NGHTTP2_HEADERS, flags, stream, header_block(fields));
    }

    bool send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
        std::string frame(9, '\0');
        frame[0] = static_cast<char>(payload.size() >> 16);
        frame[1] = static_cast<char>(payload.size() >> 8);
        frame[2] = static_cast<char>(payload.size());
        frame[3] = static_cast<char>(type);
        frame[4] = static_cast<char>(flags);
        for (int i = 0; i < 4; ++i)
            frame[5 + i] = static_cast<char>(stream >> (24 - 8 * i));
        frame += payload;
        return write(frame);
    }

    // The next frame, or nothing once the connection has ended (or the read limit passed).
    std::optional<Frame> read_frame() {
        while (true) {
            if (input_.size() >= 9) {
                std::size_t length = (static_cast<std::uint8_t>(input_[0]) << 16) |
                                     (static_cast<std::uint8_t>(input_[1]) << 8) | static_cast<std::uint8_t>(input_[2]);
                if (input_.size() >= 9 + length) {
                    Frame frame;
                    frame.type = static_cast<std::uint8_t>(input_[3]);
                    frame.flags = static_cast<std::uint8_t>(input_[4]);
                    for (int i = 5; i < 9; ++i)
                        frame.stream = (frame.stream << 8) | static_cast<std::uint8_t>(input_[i]);
                    frame.stream &= 0x7fffffff;
                    frame.payload = input_.substr(9, length);
                    input_.erase(0, 9 + length);
                    return frame;
                }
            }
            char buffer[16384];
            int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
            if (got <= 0) {
                ended_ = true;
                timed_out_ = errno == EAGAIN || errno == EWOULDBLOCK;
                return std::nullopt;
            }
            input_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Whether the last read gave up on the read limit rather than on the end of the connection.
    bool timed_out() const { return timed_out_; }

    // Reads every frame until the server closes the connection.
    Ending read_until_closed() {
        Ending ending;
        while (auto frame = read_frame()) {
            if (frame->type == NGHTTP2_GOAWAY && frame->payload.size() >= 8) {
                ending.goaway = true;
                for (int i = 4; i < 8; ++i)
                    ending.error_code = (ending.error_code << 8) | static_cast<std::uint8_t>(frame->payload[i]);
            }
        }
        ending.closed = !timed_out_;
        return ending;
    }

    // The status of the reply on `stream`, read from its HEADERS; -1 when the server resets the stream
    // instead, 0 when the connection ends first.
    int reply_status(std::uint32_t stream) {
        while (auto frame = read_frame()) {
            if (frame->type == NGHTTP2_RST_STREAM && frame->stream == stream)
                return -1;
            if (frame->type != NGHTTP2_HEADERS || frame->stream != stream)
                continue;
            nghttp2_hd_inflater* inflater = nullptr;
            nghttp2_hd_inflate_new(&inflater);
            std::unique_ptr<nghttp2_hd_inflater, decltype(&nghttp2_hd_inflate_del)> own(inflater,
                                                                                        &nghttp2_hd_inflate_del);
            auto* in = reinterpret_cast<std::uint8_t*>(frame->payload.data());
            std::size_t left = frame->payload.size();
            while (left > 0) {
                nghttp2_nv field;
                int flags = 0;
                auto used = nghttp2_hd_inflate_hd2(inflater, &field, &flags, in, left, 1);
                if (used < 0)
                    return 0;
                in += used;
                left -= static_cast<std::size_t>(used);
                if ((flags & NGHTTP2_HD_INFLATE_EMIT) &&
                    std::string_view(reinterpret_cast<char*>(field.name), field.namelen) == ":status")
                    return std::stoi(std::string(reinterpret_cast<char*>(field.value), field.valuelen));
                if (used == 0 && !(flags & NGHTTP2_HD_INFLATE_EMIT))
                    break;
            }
            return 0;
        }
        return 0;
    }

  private:
    void limit_io(int option, std::chrono::milliseconds limit) {
        timeval value{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        ::setsockopt(fd_.get(), SOL_SOCKET, option, &value, sizeof value);
    }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            int sent = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    struct DeflaterFree {
        void operator()(nghttp2_hd_deflater* deflater) const { nghttp2_hd_deflate_del(deflater); }
    };
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, &SSL_CTX_free};
    std::unique_ptr<nghttp2_hd_deflater, DeflaterFree> deflater_;
    UniqueFd fd_;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, &SSL_free};
    std::string input_;
    bool ended_ = false;
    bool timed_out_ = false;
};

}  // namespace test_support
