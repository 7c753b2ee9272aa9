#include "core/http_status.h"

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

namespace http {

std::string status_text(int code) {
    namespace beast_http = boost::beast::http;
    auto status = beast_http::int_to_status(static_cast<unsigned>(code));
    // Beast also names a few codes of single servers (444, 499, 599); they have no standard phrase.
    if (code == 444 || code == 499 || code == 599)
        status = beast_http::status::unknown;
    auto phrase = status == beast_http::status::unknown ? std::string_view("<unknown status code>")
                                                        : std::string_view(beast_http::obsolete_reason(status));
    return fmt::format("{} {}", code, phrase);
}

}  // namespace http
