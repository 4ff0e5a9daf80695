// What a configuration file may hold that a load takes quietly (an unknown
// element is ignored, a port that is no number takes the default, a project
// without a path is skipped) but that an admin never means: a misspelt
// element, a value a run cannot use, a project the run would refuse. The
// start and a reload log each such problem and go on as before; the
// daemon's --check-config fails on them. Pure apart from the project roots'
// test, which looks at the folders (core/project_root.h); any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// At most this many problems are listed; one more entry then counts the rest.
inline constexpr size_t kMaxConfigProblems = 20;

struct TzeConfigProblems {
  // The problems, each one line, and after kMaxConfigProblems of them "Još N
  // grešaka u konfiguracijskoj datoteci".
  std::vector<std::string> Listed;
  size_t Count = 0;  // the problems found, listed or not
};

// The problems of a file whose text (Windows-1250, CR LF line ends, as the
// load parses it) loads, in the order of the file, each one line naming its
// place ("redak 3, stupac 1"):
// - an element the file format does not have at its place: "Nepoznat
//   element 'serveraddress' (redak 3, stupac 1); možda 'serveradress'?",
//   the suggestion being the format's name there that it most resembles;
// - an element the load reads once given twice (the first counts);
// - a missing or empty server address;
// - a port or poll interval that is no integer by the integer text rule,
//   and a port outside the range of server ports;
// - a project without a name or a path, with a path the run refuses
//   (CheckProjectRoot: a relative path among them), and a project name given
//   before.
TzeConfigProblems ConfigContentProblems(std::string_view text);

// "redak L, stupac C": the place of byte `offset` of `text` (CR LF, LF or CR
// line ends), the column counted in letters: bytes of Windows-1250, or with
// `utf8` UTF-8 characters.
std::string TextPlace(std::string_view text, size_t offset, bool utf8 = false);

}  // namespace zelmora
