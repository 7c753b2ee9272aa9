// The one spelling of a floating-point number in JSON text and in reader messages: the shortest digits
// that read back to the same double, laid out as 2.5, 100.0, 0.001234, 1e-7 or 1.5e300.
#pragma once

#include <string>

namespace json {

// Finite values only give valid JSON; NaN and the infinities come out as "NaN", "inf" and "-inf".
std::string format_f64(double value);

}  // namespace json
