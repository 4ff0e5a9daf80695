// TzeMetricsText: a page in the Prometheus text exposition format (0.0.4):
// each metric family with its HELP and TYPE lines, then its samples, label
// values escaped as the format asks ('\', '"' and line feeds). Names are the
// caller's and must follow the format's rules; texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelmora {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

class TzeMetricsText {
 public:
  using Labels = std::vector<std::pair<std::string, std::string>>;

  // Starts a family: "gauge" or "counter".
  void Family(std::string_view name, std::string_view type, std::string_view help);
  // A sample of the family last started (a counter's name ends in _total).
  void Sample(std::string_view name, const Labels& labels, std::string_view value);
  void Sample(std::string_view name, std::string_view value) { Sample(name, {}, value); }

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A label value as it stands between the quotes.
std::string EscapeLabelValue(std::string_view value);

}  // namespace zelmora
