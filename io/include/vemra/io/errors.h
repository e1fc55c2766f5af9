#pragma once

#include <stdexcept>

namespace vemra::io {

// Bad input from the user (a file, an option): the message names the file, line or
// element. The tool prints it on one line and exits with status 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vemra::io
