// Lets failure messages name an error kind instead of printing its bytes.
#pragma once

#include <ostream>

#include "core/http_client.h"

namespace http {

inline void PrintTo(ErrorKind kind, std::ostream* out) {
    *out << error_kind_name(kind);
}

}  // namespace http
