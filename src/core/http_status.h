// How a status code reads in error texts: the number, a blank and its standard reason phrase.
#pragma once

#include <string>

namespace http {

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(int code);

}  // namespace http
