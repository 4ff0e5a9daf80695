#include "tasks/open_project_root.h"

#include "platform/cp1250.h"

namespace zelmora {

std::shared_ptr<const RootFolder> OpenProjectRoot(const std::string& root_path) {
  return std::make_shared<const RootFolder>(Cp1250ToUtf8(root_path));
}

}  // namespace zelmora
