/*
 * Builds the page by appending to one string, so the output order is the call order: Family writes
 * the header lines and the Sample calls for that family must follow it. Names, types and sample
 * values go in unescaped.
 */
#include "web/metrics_text.h"

namespace zelmora {

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Byte by byte is enough for UTF-8, whose multibyte characters contain no byte below 0x80.
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void TzeMetricsText::Family(std::string_view name, std::string_view type, std::string_view help) {
  // HELP text escapes '\' and line feeds.
  std::string escaped;
  for (const char c : help) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  text_.append("# HELP ").append(name).append(" ").append(escaped).append("\n");
  text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void TzeMetricsText::Sample(std::string_view name, const Labels& labels, std::string_view value) {
  text_.append(name);
  // Without labels the braces are left out too.
  if (!labels.empty()) {
    text_ += '{';
    for (size_t at = 0; at < labels.size(); ++at) {
      if (at > 0) text_ += ',';
      text_.append(labels[at].first).append("=\"").append(EscapeLabelValue(labels[at].second));
      text_ += '"';
    }
    text_ += '}';
  }
  text_.append(" ").append(value).append("\n");
}

}  // namespace zelmora
