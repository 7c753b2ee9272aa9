// The opening bytes of audio and video containers: what a stored or saved media file must start with to
// be taken for one. Enough for the signature check, not for a player.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

using namespace std::string_literals;

// An EBML header naming the "webm" document type.
inline const std::string kWebmHead =
    "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08\x42\x82\x84webm"
    "\x42\x87\x81\x02\x42\x85\x81\x02"s;
// An ISO media file type box of brand "isom".
inline const std::string kMp4Head =
    "\0\0\0\x18"
    "ftypisom\0\0\x02\0isomiso2"s;
inline const std::string kWavHead = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0"s;

}  // namespace test_support
