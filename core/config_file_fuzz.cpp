// Fuzz target: the configuration file as the loader reads it: the encoding
// rule (byte order marks, the UTF-8 guess, zero bytes, blanks), the line
// ends, the parse and the file byte that a refusal names.
//
// Checked for every input:
//  - only EXMLParseError is raised, at a byte within the file;
//  - a file read as Windows-1250 gives its bytes as they are; one read as
//    UTF-8 gives a text whose UTF-8 is the file after its byte order mark;
//  - what a save writes for the text reads back as the same text;
//  - a parse error names the file's byte that stands where the parser
//    stopped in the text: the file up to that byte, decoded the same way and
//    with its line ends made CR LF, is the text up to the parser's offset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config_content_check.h"
#include "core/config_file_text.h"
#include "core/line_ends.h"
#include "platform/cp1250.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace {

using namespace zelmora;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The file's first `end` bytes as the text they stand for.
std::string DecodedPrefix(std::string_view bytes, bool utf8, size_t end) {
  size_t start = utf8 && bytes.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  if (end < start) std::abort();
  std::string_view prefix = bytes.substr(start, end - start);
  std::string text(prefix);
  if (utf8) {
    auto converted = Utf8ToCp1250(prefix);
    if (!converted) std::abort();  // the byte named cuts a character
    text = *converted;
  }
  // The line ends made CR LF; a text not ending in one gets none added.
  bool ends_a_line = !text.empty() && (text.back() == '\r' || text.back() == '\n');
  std::string lines = WithCrLfLineEnds(text);
  if (!text.empty() && !ends_a_line) lines.resize(lines.size() - 2);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TzeConfigFileText file;
  try {
    file = DecodeConfigFile(bytes);
  } catch (const EXMLParseError& error) {
    if (error.Offset() > size) std::abort();
    return 0;
  }
  if (file.ReadAsUtf8) {
    std::string_view rest(bytes);
    if (rest.starts_with(kUtf8Mark)) rest.remove_prefix(kUtf8Mark.size());
    if (Cp1250ToUtf8(file.Text) != rest) std::abort();
  } else if (file.Text != bytes) {
    std::abort();
  }
  // A save of this text gives it back.
  try {
    if (DecodeConfigFile(EncodeConfigFile(file.Text)).Text != file.Text) std::abort();
  } catch (const EXMLParseError&) {
    std::abort();
  }

  const std::string text = WithCrLfLineEnds(file.Text);
  std::string parser_message;
  size_t parser_offset = std::string::npos;
  try {
    TzeXMLNode plain;
    plain.ParseXML(text);
  } catch (const EXMLParseError& error) {
    parser_message = error.Message();
    parser_offset = error.Offset();
  }
  try {
    TzeXMLNode root;
    ParseConfigText(bytes, file, root);
    if (parser_offset != std::string::npos || root.Name().empty()) std::abort();
    // What the check lists of a file that loads: a bounded list, one line each.
    const TzeConfigProblems problems = ConfigContentProblems(text);
    if (problems.Listed.size() > kMaxConfigProblems + 1) std::abort();
    for (const std::string& problem : problems.Listed) {
      if (problem.find_first_of("\r\n") != std::string::npos) std::abort();
    }
  } catch (const EXMLParseError& error) {
    if (error.Offset() > size) std::abort();
    if (parser_offset != std::string::npos) {
      if (error.Message() != parser_message || parser_offset > text.size()) std::abort();
      if (DecodedPrefix(bytes, file.ReadAsUtf8, error.Offset()) != text.substr(0, parser_offset)) {
        std::fprintf(stderr, "file byte %zu for text offset %zu (%s)\n", error.Offset(),
                     parser_offset, error.Message().c_str());
        std::abort();
      }
    }
  }
  return 0;
}
