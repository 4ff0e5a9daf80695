// TzeProject and TzeProjectList: the configured projects, in file order. The
// first project is the one the web interface shows and edits. The list is
// read by the loop thread while the settings action may replace the first
// project's path, so every access goes through the list's lock and items are
// handed out as copies.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zelmora {

struct TzeProject {
  std::string Name;  // as the server knows it (Windows-1250)
  std::string Path;  // local root folder (Windows-1250)
};

class TzeProjectList {
 public:
  void Clear();
  void Add(TzeProject project);
  int Count() const;
  // A copy of the project at index (0 = first); raises Exception outside the
  // range.
  TzeProject Items(int index) const;
  void SetPath(int index, std::string path);
  // Puts `items` in place of the whole list at once.
  void Replace(std::vector<TzeProject> items);
  std::vector<TzeProject> All() const;

 private:
  mutable std::mutex lock_;
  std::vector<TzeProject> items_;  // guarded by lock_
};

}  // namespace zelmora
