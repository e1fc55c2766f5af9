/*
 * Reads text tokens strictly. Each number must fill its whole token in the form std::from_chars
 * takes, so "12abc" or "+5" fails with a message naming the place and the token. split_words
 * returns views into the line, valid only while the line's storage lives.
 */
#include "text_parsing.h"

#include <algorithm>

#include <charconv>
#include <cmath>

#include <vemra/io/errors.h>
#include <vemra/io/soup.h>

namespace vemra::io {
namespace {

template <typename T>
bool read_whole(std::string_view token, T& value) {
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars stops at the first character it cannot use, so requiring ptr at the end refuses any
  // trailing text; a value too large sets ec to result_out_of_range.
  return result.ec == std::errc{} && result.ptr == token.data() + token.size();
}

}  // namespace

void fail(const std::string& where, const std::string& message) {
  throw InputError{where + ": " + message};
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  const auto space = [&line](std::size_t at) { return is_space(line[at]); };
  while (i < line.size()) {
    while (i < line.size() && space(i)) ++i;
    const std::size_t start = i;
    while (i < line.size() && !space(i)) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

double parse_double(std::string_view token, const std::string& where) {
  double value = 0;
  // from_chars accepts "inf" and "nan", so finiteness is checked separately.
  if (!read_whole(token, value))
    fail(where, "'" + std::string{token} + "' is not a number");
  if (!std::isfinite(value)) {
    fail(where, "coordinate '" + std::string{token} + "' is not finite");
  }
  return value;
}

long long parse_integer(std::string_view token, const std::string& where) {
  long long value = 0;
  if (!read_whole(token, value))
    fail(where, "'" + std::string{token} + "' is not an integer");
  return value;
}

std::uint64_t parse_unsigned(std::string_view token, const std::string& where) {
  std::uint64_t value = 0;
  if (!read_whole(token, value)) {
    // A token of digits alone that still fails must be too large, e.g. 18446744073709551616; "-1"
    // or "1.5" gets the other message.
    const bool digits =
        !token.empty() && std::all_of(token.begin(), token.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    fail(where, "'" + std::string{token} +
                    (digits ? "' is out of range (at most 18446744073709551615)"
                            : "' is not a whole number"));
  }
  return value;
}

}  // namespace vemra::io
