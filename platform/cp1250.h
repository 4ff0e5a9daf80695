// Windows-1250, the system's 8-bit code page. Text inside the system is held
// in this code page; conversion to and from UTF-8 happens only where the
// system meets Linux (file names on disk, paths from the configuration, text
// written to a terminal or the system log). Also the case rules used for every
// name comparison of the system. All functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// Upper- and lower-case partners by the Windows-1250 case table (letters such
// as Š/š 0x8A/0x9A, Č/č 0xC8/0xE8, Đ/đ 0xD0/0xF0, Ž/ž 0x8E/0x9E, and ASCII).
unsigned char Cp1250ToUpper(unsigned char c);
unsigned char Cp1250ToLower(unsigned char c);
bool Cp1250IsAlpha(unsigned char c);
// True for a byte that stands for a control character: below 32, DEL, and
// the five bytes the code page leaves unassigned (0x81, 0x83, 0x88, 0x90,
// 0x98), which map to C1 controls. Such a byte on disk is a control
// character in the name, however it looks in a page or a log.
bool Cp1250IsControl(unsigned char c);

// Equality ignoring letter case by the table above (the system's "name
// comparison").
bool SameText(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, ignoring letter case.
bool StartsWithText(std::string_view text, std::string_view prefix);
std::string Cp1250UpperCase(std::string_view text);

// Windows-1250 to UTF-8; every byte has a UTF-8 form (the five unassigned
// bytes map to their C1 control points), so this always succeeds.
std::string Cp1250ToUtf8(std::string_view text);
// UTF-8 to Windows-1250; nullopt when a character has no Windows-1250 form or
// the text is not valid UTF-8.
std::optional<std::string> Utf8ToCp1250(std::string_view text);
// As above, but each character without a Windows-1250 form (or each invalid
// byte) becomes '?'. For messages that name such a text.
std::string Utf8ToCp1250Lossy(std::string_view text);
// True when the text is well-formed UTF-8 (whatever its characters).
bool IsUtf8(std::string_view text);

}  // namespace zelmora
