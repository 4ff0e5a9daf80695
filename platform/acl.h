// POSIX access-control lists of files and folders (libacl): reading a file's
// access or default list, adding or changing a named-group entry with the
// mask recalculated, checking and writing the list back. Lists are written
// only through an open descriptor, so a change lands on the object that was
// opened and never on what a link or a renamed path leads to. Paths are UTF-8.
// Every failing call returns false with errno set by the failing step, so the
// caller can report the error number and its text. A PosixAcl object belongs
// to one thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace zelmora {

enum AclPermission : unsigned { kAclRead = 4, kAclWrite = 2, kAclExecute = 1 };

class PosixAcl {
 public:
  enum class Kind { Access, Default };

  PosixAcl() = default;
  ~PosixAcl();
  PosixAcl(PosixAcl&& other) noexcept;
  PosixAcl& operator=(PosixAcl&& other) noexcept;
  PosixAcl(const PosixAcl&) = delete;
  PosixAcl& operator=(const PosixAcl&) = delete;

  // Reads the path's list of that kind (a folder's default list may be empty).
  // Links are followed: for looking, never for a later write.
  bool Read(const std::string& path, Kind kind);
  // The same for an open descriptor (not an O_PATH one).
  bool Read(int fd, Kind kind);
  // A copy of another list.
  bool CopyFrom(const PosixAcl& other);
  // An empty list gets the owner, owning-group and other entries of `base`
  // (what a default list needs before named entries can be added).
  bool FillBaseEntries(const PosixAcl& base);
  // Sets the named group's entry to the permissions (kAcl... bits), or with
  // merge adds them to what an existing entry already grants; creates the
  // entry when there is none. Then recalculates the mask.
  bool SetGroupEntry(gid_t group, unsigned permissions, bool merge);
  // Removes the named group's entry, if any, and recalculates the mask.
  bool RemoveGroupEntry(gid_t group);
  // acl_valid.
  bool Valid() const;
  // Writes the list to the object open at `fd` (not an O_PATH descriptor).
  bool Write(int fd, Kind kind) const;

  int EntryCount() const;
  // The permissions of the named group's entry, or -1 when there is none.
  int GroupPermissions(gid_t group) const;
  // The permissions of the mask entry, or -1 when there is none.
  int MaskPermissions() const;

 private:
  void* acl_ = nullptr;  // acl_t
};

// The id of a local group by name; false (errno EINVAL) when there is none.
bool LookupGroupId(const std::string& name, gid_t& group);

}  // namespace zelmora
