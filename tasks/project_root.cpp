/*
 * Chains each thread's live scopes into a stack that root folder lookups consult.
 */
#include "tasks/project_root.h"

#include "platform/cp1250.h"

namespace zelmora {

namespace {
thread_local TProjectRootScope* current_scope = nullptr;
}  // namespace

TProjectRootScope::TProjectRootScope(std::string root_path, std::shared_ptr<const RootFolder> root)
    : root_path_(std::move(root_path)), root_(std::move(root)), outer_(current_scope) {
  current_scope = this;
}

// Scopes must end in reverse order on their own thread, or current_scope could dangle.
TProjectRootScope::~TProjectRootScope() { current_scope = outer_; }

std::shared_ptr<const RootFolder> ProjectRoot(const std::string& root_path) {
  // Outer scopes are not searched, and the match is exact: "/p/" misses "/p".
  if (current_scope && current_scope->root_path_ == root_path) return current_scope->root_;
  return std::make_shared<const RootFolder>(Cp1250ToUtf8(root_path));
}

}  // namespace zelmora
