/*
 * Formats doubles as text: number_text gives the shortest digits that read back to the same value,
 * or nan/inf words; count_text gives a rounded whole number, switching to three significant digits
 * from 1e15 up.
 */
#include <vemra/io/number_text.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vemra::io {

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

std::string count_text(double count) {
  if (!std::isfinite(count)) return "uncountably many";
  char text[32];
  // For example, 12.6 prints as 13 and 2.5e15 as 2.5e+15.
  std::snprintf(text, sizeof text, count < 1e15 ? "%.0f" : "%.3g", count);
  return text;
}

}  // namespace vemra::io
