/*
 * Turns a configuration file's bytes into Windows-1250 text and a parsed tree, and text back into
 * bytes for a save. DecodeConfigFile picks the encoding and records it in ReadAsUtf8;
 * ParseConfigText then gives the text CR LF line ends, parses it and checks that it is complete.
 * The flag must come from decoding the same bytes, because FileOffsetOf relies on it to turn a
 * parser's offset into a place in the file. EncodeConfigFile repeats the decoder's test for
 * unmarked files, so the two must change together.
 */
#include "core/config_file_text.h"

#include <optional>
#include <vector>

#include "core/line_ends.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace zelmora {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool HasHighByte(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) > 127) return true;
  }
  return false;
}

// The length of the UTF-8 character at `at`, or 0 when no character starts
// there.
size_t Utf8CharacterLength(std::string_view bytes, size_t at) {
  // The shortest valid prefix is one character, since a cut-off sequence is not UTF-8: C4 8D fails
  // at length 1 and gives 2.
  for (size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
    if (IsUtf8(bytes.substr(at, length))) return length;
  }
  return 0;
}

// The text of a file marked as UTF-8, refused at the first byte it cannot
// take; `offset` is where `bytes` starts in the file.
std::string MarkedUtf8Text(std::string_view bytes, size_t offset) {
  std::string text;
  // Going one character at a time gives a refusal its exact place: a bad byte right after the mark
  // and "<a>" is reported at 3 + 3 = 6.
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8CharacterLength(bytes, at);
    if (length == 0) {
      throw EXMLParseError(
          "Konfiguracijska datoteka označena je kao UTF-8, a nije ispravan UTF-8"_cp1250,
          offset + at);
    }
    std::optional<std::string> letter = Utf8ToCp1250(bytes.substr(at, length));
    if (!letter) {
      throw EXMLParseError(
          "Konfiguracijska datoteka sadrži znak koji nije moguće zapisati u kodnoj stranici "_cp1250
          "sustava",
          offset + at);
    }
    text += *letter;
    at += length;
  }
  return text;
}

bool IsUnassignedByte(unsigned char c) {
  return c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98;
}

// True when a numeric character reference ("&#269;", "&#x10D;") starts at
// `at`.
bool NumericReferenceAt(std::string_view value, size_t at) {
  if (value.substr(at, 2) != "&#") return false;
  size_t i = at + 2;
  const bool hex = i < value.size() && (value[i] == 'x' || value[i] == 'X');
  if (hex) ++i;
  const size_t digits = i;
  auto digit = [hex](char c) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  while (i < value.size() && digit(value[i])) ++i;
  return i > digits && i < value.size() && value[i] == ';';
}

// The byte of the file that stands at `at` in `text`, the file's text as
// ParseConfigFile parses. Line ends and, in a file read as UTF-8, letters
// take other bytes in the file, so the line and the letter within it are
// counted in the text and found again in the file.
size_t FileOffsetOf(const std::string& bytes, bool utf8, const std::string& text, size_t at) {
  // With the file "a\nbc" and the text "a\r\nbc", offset 4 in the text is 'c': one line break
  // before it and one letter into its line, which leads to byte 3 of the file.
  size_t line = 0, line_start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos && end < at;
       end = text.find("\r\n", end + 2)) {
    ++line;
    line_start = end + 2;
  }
  // The text has one byte per letter, so this distance in bytes is also a count of letters.
  size_t letters = at - line_start;
  size_t pos = utf8 && bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Line ends as WithCrLfLineEnds splits them: CR LF, a lone CR, a lone LF.
  for (; line > 0 && pos < bytes.size(); --line) {
    pos = bytes.find_first_of("\r\n", pos);
    if (pos == std::string::npos) return bytes.size();
    pos += bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1;
  }
  for (; letters > 0 && pos < bytes.size(); --letters) {
    ++pos;
    // Continuation bytes (10xxxxxx) belong to the letter before them: "č", C4 8D in UTF-8, counts
    // once.
    while (utf8 && pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) {
      ++pos;
    }
  }
  return pos;
}

}  // namespace

TzeConfigFileText DecodeConfigFile(std::string_view bytes) {
  // Tested before the zero byte, so that a marked UTF-16 file gets the message that names its
  // encoding.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    throw EXMLParseError(
        "Konfiguracijska datoteka zapisana je u UTF-16; čita se samo Windows-1250 ili UTF-8"_cp1250,
        0);
  }
  if (size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
    throw EXMLParseError(
        "Konfiguracijska datoteka sadrži bajt 0: nije zapisana u Windows-1250 ni u UTF-8"_cp1250,
        zero);
  }
  const bool marked = bytes.starts_with(kUtf8Mark);
  const std::string_view body = marked ? bytes.substr(kUtf8Mark.size()) : bytes;
  // Stays true for an empty body, so a file of nothing but the mark is refused too.
  bool blank = true;
  for (char c : body) blank = blank && static_cast<unsigned char>(c) <= 32;
  if (blank) throw EXMLParseError("Konfiguracijska datoteka je prazna", 0);
  if (marked) return {MarkedUtf8Text(body, kUtf8Mark.size()), true};
  // Pure ASCII needs no conversion. A character without a Windows-1250 form lets an unmarked file
  // fall through to Windows-1250, where a marked one is refused.
  if (HasHighByte(body) && IsUtf8(body)) {
    if (std::optional<std::string> text = Utf8ToCp1250(body)) return {std::move(*text), true};
  }
  return {std::string(body), false};
}

std::string EncodeConfigFile(std::string_view text) {
  // Unmarked, the bytes C4 8D would come back as the single byte E8; the mark sends the file down
  // the decoder's other branch.
  if (HasHighByte(text) && IsUtf8(text) && Utf8ToCp1250(text)) {
    return std::string(kUtf8Mark) + Cp1250ToUtf8(text);
  }
  return std::string(text);
}

void CheckConfigFileValue(std::string_view value) {
  for (size_t at = 0; at < value.size(); ++at) {
    const auto c = static_cast<unsigned char>(value[at]);
    if (c < 32 || IsUnassignedByte(c) || NumericReferenceAt(value, at)) {
      throw Exception(Format(
          "Vrijednost '%s' sadrži znak koji nije moguće zapisati u konfiguracijsku datoteku"_cp1250,
          {value}));
    }
  }
}

void CheckConfigFileComplete(std::string_view text, size_t file_size) {
  // The start tags not yet closed: "<a><b></b>" leaves "a". End tags are matched by count, not by
  // name.
  std::vector<std::string_view> open;
  for (size_t begin = text.find('<'); begin != std::string_view::npos;
       begin = text.find('<', begin + 1)) {
    const size_t end = text.find('>', begin);
    if (end == std::string_view::npos) {
      throw EXMLParseError("Konfiguracijska datoteka završava usred taga"_cp1250, file_size);
    }
    const std::string_view tag = text.substr(begin + 1, end - begin - 1);
    if (tag.empty()) continue;
    switch (TagKind(tag)) {
      case TTagKind::StartTag:
        open.push_back(tag);
        break;
      case TTagKind::EndTag:
        if (!open.empty()) open.pop_back();
        break;
      case TTagKind::EmptyElementTag:
        break;
    }
    begin = end;
  }
  if (!open.empty()) {
    throw EXMLParseError(
        Format("Konfiguracijska datoteka završava prije kraja elementa %s"_cp1250, {open.back()}),
        file_size);
  }
}

void ParseConfigText(const std::string& bytes, const TzeConfigFileText& file, TzeXMLNode& root) {
  const std::string text = WithCrLfLineEnds(file.Text);
  try {
    root.ParseXML(text);
  } catch (const EXMLParseError& error) {
    throw EXMLParseError(error.Message(),
                         FileOffsetOf(bytes, file.ReadAsUtf8, text, error.Offset()));
  }
  // Outside the try because its errors already carry a file offset, which FileOffsetOf must not
  // translate again.
  CheckConfigFileComplete(text, bytes.size());
  if (root.Name().empty()) {
    throw EXMLParseError("Konfiguracijska datoteka ne sadrži nijedan element"_cp1250, bytes.size());
  }
}

}  // namespace zelmora
