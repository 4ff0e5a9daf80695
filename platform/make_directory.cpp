#include "platform/make_directory.h"

#include <sys/stat.h>

namespace zelmora {

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

}  // namespace zelmora
