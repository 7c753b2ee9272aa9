/*
 * Answers plain, unencrypted reads of media and page data, and supplies the headers that let pages
 * of other origins read replies. The media is generated in code rather than loaded from disk: each
 * file is built on its first request and then kept for the life of the process. The lookup matches
 * method and path and gives nothing when neither fits, which leaves the request to the caller. The
 * login card points back at the generated picture through the base URL passed in.
 */
#include "fakes/relay/public_routes.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "commands/image/codec/png_encode.h"

namespace fakes {

using nlohmann::json;
using test_support::Reply;

namespace {

constexpr std::uint32_t kImageSide = 512;
constexpr std::uint32_t kLine = 8;

std::string build_grid_png() {
    commands::image::Image image;
    image.width = kImageSide;
    image.height = kImageSide;
    image.layout = commands::image::PixelLayout::Rgba8;
    image.pixels.resize(std::size_t{kImageSide} * kImageSide * 4);
    const std::array<std::array<std::uint8_t, 3>, 4> colours = {
        {{200, 60, 50}, {50, 140, 200}, {60, 170, 90}, {220, 180, 40}}};
    const std::uint32_t half = kImageSide / 2;
    for (std::uint32_t y = 0; y < kImageSide; ++y) {
        for (std::uint32_t x = 0; x < kImageSide; ++x) {
            std::uint8_t* pixel = &image.pixels[(std::size_t{y} * kImageSide + x) * 4];
            // Half the line width lies on each side of the middle: 252 to 259 when half is 256.
            // The 4 is added to x and y rather than subtracted from them, as they are unsigned and
            // would wrap near 0.
            bool line =
                (x + kLine / 2 >= half && x < half + kLine / 2) || (y + kLine / 2 >= half && y < half + kLine / 2);
            // The row adds 0 or 2 and the column 0 or 1, so x = 300, y = 100 picks colours[1], the
            // top right.
            const auto& colour = colours[(y < half ? 0 : 2) + (x < half ? 0 : 1)];
            for (int c = 0; c < 3; ++c)
                pixel[c] = line ? 255 : colour[c];
            pixel[3] = 255;
        }
    }
    auto png = commands::image::encode_png(image).value();
    return std::string(png.begin(), png.end());
}

// An MP4 file's leading boxes (file type and an empty media data box): enough for a page to take it
// for a video file; no test plays it.
std::string build_video() {
    auto box = [](std::string_view type, std::string_view body) {
        // A box's size counts its own 8-byte header (size and type) and is written big-endian: the
        // 20-byte "ftyp" body below gives 28, the empty "mdat" gives 8.
        std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
        std::string out = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                           static_cast<char>(size)};
        out += type;
        out += body;
        return out;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes inside the literal; as a plain C string it would end
    // after the first "isom".
    return box("ftyp", "isom\0\0\x02\0isomiso2mp41"sv) + box("mdat", "");
}

// Half a second of a 440 Hz tone, 8 kHz mono 16-bit PCM in a WAV file: a sound a page can play.
std::string build_audio() {
    constexpr std::uint32_t kRate = 8000;
    constexpr std::uint32_t kSamples = kRate / 2;
    // WAV numbers are little-endian, so the lowest byte goes first: le(8000, 4) gives 40 1f 00 00.
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        return out;
    };
    std::string samples;
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        auto value = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / kRate));
        // Going through uint16_t keeps a negative sample's two's-complement bits: -2 becomes
        // 0xfffe, written fe ff.
        samples += le(static_cast<std::uint16_t>(value), 2);
    }
    // The RIFF size leaves out its own first 8 bytes, hence 36 bytes of remaining header plus the
    // samples. Here 4000 samples make 8000 data bytes, a RIFF size of 8036 and a file of 8044
    // bytes. The "fmt " fields are PCM, one channel, the rate, bytes per second, bytes per frame
    // and bits per sample; a change of sample format must touch them all.
    return "RIFF" + le(36 + static_cast<std::uint32_t>(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(kRate, 4) + le(kRate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
}

json brand_profile() {
    return json{{"name", "塔思"},
                {"seal_glyph", "塔"},
                {"wordmark", "塔思"},
                {"accent_color", "#D4483B"},
                {"company", "Tarnis"},
                {"website", ""},
                {"product_name", "塔思短剧工作台"},
                {"product_full_name", "塔思短剧工作台"},
                {"buy_url", ""},
                {"help_url", ""},
                {"support_url", ""}};
}

json login_cards(const std::string& base_url) {
    return json{{"cards", json::array({json{{"id", "welcome"},
                                            {"title", "欢迎使用"},
                                            {"description", "用 AI 做短剧：剧本、分镜、配音和视频在一个工作台里。"},
                                            {"image_url", base_url + kFakeImagePath},
                                            {"link_url", ""}}})}};
}

}  // namespace

// The static is initialised once even when several threads ask first, and the reference stays
// valid until the program exits.
const std::string& fake_image_png() {
    static const std::string png = build_grid_png();
    return png;
}

std::optional<Reply> public_route_reply(const test_support::RecordedRequest& request, const std::string& base_url) {
    if (request.method != "GET" && request.method != "HEAD")
        return std::nullopt;
    if (request.path == kFakeImagePath)
        return Reply::text(200, fake_image_png(), "image/png");
    if (request.path == kFakeVideoPath) {
        static const std::string video = build_video();
        return Reply::text(200, video, "video/mp4");
    }
    if (request.path == kFakeAudioPath) {
        static const std::string audio = build_audio();
        return Reply::text(200, audio, "audio/wav");
    }
    if (request.path == "/api/relay/public/brand")
        return Reply::json(200, brand_profile());
    if (request.path == "/api/relay/public/login-cards")
        return Reply::json(200, login_cards(base_url));
    return std::nullopt;
}

Reply cors_preflight_reply() {
    Reply reply = Reply::empty(204);
    reply.header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    // Browsers ask leave for an Authorization header or a JSON Content-Type, and would not send
    // the real request if either were missing here.
    reply.header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    reply.header("Access-Control-Max-Age", "600");
    allow_any_origin(reply);
    return reply;
}

void allow_any_origin(Reply& reply) {
    // A reply that already names an origin keeps it, and a second call adds nothing; browsers
    // refuse a reply that carries this header twice.
    if (!reply.headers.get("Access-Control-Allow-Origin"))
        reply.header("Access-Control-Allow-Origin", "*");
}

}  // namespace fakes
