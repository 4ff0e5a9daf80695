// The system's one error type: every failure is an Exception carrying one
// message text (the Croatian or platform messages the system writes to its
// event log or shows on its pages). Subclasses only add a type to catch.
// Safe to use from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zelmora {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// One value for a "%s" or "%d" placeholder of a message format.
class FormatArg {
 public:
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
  FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<int64_t>(v)) {}

  std::string ToString() const;

 private:
  std::variant<std::string, int64_t> value_;
};

// Fills the "%s" and "%d" placeholders of a message in order ("%%" is a
// percent sign). Missing values leave the placeholder empty; extra values are
// ignored. Bytes are copied unchanged, so Windows-1250 text stays as it is.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace zelmora
