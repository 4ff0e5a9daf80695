// The configuration file's bytes and the settings' text (Windows-1250): the
// one rule that says in which encoding a file is read, the bytes a save
// writes so that they read back as saved, and the values a file cannot hold.
// Pure functions; any thread.
//
// The rule: a file is read as UTF-8 when it starts with UTF-8's byte order
// mark, or when it is well-formed UTF-8, holds at least one multi-byte
// sequence and every character it holds has a Windows-1250 form. Any other
// file is read as Windows-1250. A file in UTF-16 (a byte order mark of
// UTF-16, or a zero byte anywhere) and an empty one are not read at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "xml/xml_reader.h"

namespace zelmora {

class TzeXMLNode;

// A configuration file that does not load, at a byte of the file that is
// also given as "redak L, stupac C" (Place).
class EConfigFileError : public EXMLParseError {
 public:
  EConfigFileError(const std::string& message, size_t offset, std::string place)
      : EXMLParseError(message, offset), place_(std::move(place)) {}
  const std::string& Place() const { return place_; }

 private:
  std::string place_;
};

struct TzeConfigFileText {
  std::string Text;         // Windows-1250, line ends as in the file
  bool ReadAsUtf8 = false;  // the file was UTF-8 (after a byte order mark, if any)
};

// The text of the file's bytes by the rule above. Raises EXMLParseError at
// the file's byte where it is refused: an empty file (nothing but blanks),
// a UTF-16 file, a zero byte, and in a file marked as UTF-8 a byte that is
// no UTF-8 or a character without a Windows-1250 form.
TzeConfigFileText DecodeConfigFile(std::string_view bytes);

// The bytes a save stores for `text` (Windows-1250): the text itself, or,
// when those bytes would read back as UTF-8 by the rule above (Windows-1250
// letters such as "ÄŤ" are also the UTF-8 bytes of "č"), the text in UTF-8
// behind a byte order mark, which reads back the same.
std::string EncodeConfigFile(std::string_view text);

// Raises Exception "Vrijednost '%s' sadrži znak koji nije moguće zapisati u
// konfiguracijsku datoteku" for a value (Windows-1250) that a saved file
// would not give back: a control character (a line break becomes another
// one on reading), a byte Windows-1250 leaves unassigned, or a browser's
// numeric reference ("&#269;") for a character the page's code page lacks.
void CheckConfigFileValue(std::string_view value);

// Raises EXMLParseError when the text (as parsed) stops inside a tag or
// with elements still open: a file cut short, whose parsed tree would read
// as if its missing part were empty. `file_size` is the byte reported.
void CheckConfigFileComplete(std::string_view text, size_t file_size);

// Parses the file's text (`file`, decoded from `bytes`) into `root`, an
// empty node: Windows-1250 with CR LF line ends. Raises EXMLParseError at
// the file's own byte (counted in `bytes`, the byte order mark included) for
// a text the parser refuses, a text cut short and one without any element.
void ParseConfigText(const std::string& bytes, const TzeConfigFileText& file, TzeXMLNode& root);

}  // namespace zelmora
