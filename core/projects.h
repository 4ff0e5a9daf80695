// TzeProject: one configured project, a part of the settings (core/settings.h).
// The first project is the one the web interface shows and edits.
#pragma once

#include <string>

namespace zelmora {

struct TzeProject {
  std::string Name;  // as the server knows it (Windows-1250)
  std::string Path;  // local root folder (Windows-1250)

  bool operator==(const TzeProject&) const = default;
};

}  // namespace zelmora
