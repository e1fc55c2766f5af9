/*
 * Formats numbers straight into the writer's buffer with std::to_chars, shortest round-trip form
 * for doubles.
 */
#include <vemra/io/text_writer.h>

#include <charconv>

#include <vemra/io/soup.h>

namespace vemra::io {

TextWriter& TextWriter::operator<<(double value) {
  // 32 bytes hold any double or uint64 in that form, so flushing first makes the conversion fit.
  if (sizeof(buffer_) - used_ < 32) flush();
  const auto result = std::to_chars(buffer_ + used_, buffer_ + sizeof(buffer_), value);
  used_ = static_cast<std::size_t>(result.ptr - buffer_);
  return *this;
}

TextWriter& TextWriter::operator<<(std::uint64_t value) {
  if (sizeof(buffer_) - used_ < 32) flush();
  const auto result = std::to_chars(buffer_ + used_, buffer_ + sizeof(buffer_), value);
  used_ = static_cast<std::size_t>(result.ptr - buffer_);
  return *this;
}

}  // namespace vemra::io
