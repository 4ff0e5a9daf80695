/*
 * Wraps a libacl list that each object owns through one pointer. A list is loaded with Read or
 * CopyFrom, changed in memory, and reaches the file system only with Write. The editing methods
 * work on a local copy of the pointer, because libacl may move the list while adding an entry, and
 * store it back afterwards. An object with no list loaded makes the editing, checking and writing
 * methods fail with EINVAL, while the query methods answer 0 or -1.
 */
#include "platform/acl.h"

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zelmora {

namespace {

acl_t Get(void* p) { return static_cast<acl_t>(p); }

acl_type_t TypeOf(PosixAcl::Kind kind) {
  return kind == PosixAcl::Kind::Access ? ACL_TYPE_ACCESS : ACL_TYPE_DEFAULT;
}

// The entry with that tag (and, for named groups, that id), or nullptr.
acl_entry_t FindEntry(acl_t acl, acl_tag_t wanted_tag, const gid_t* group) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || tag != wanted_tag) continue;
    if (!group) return entry;
    // For a group entry libacl returns an allocated copy of the id, which has to be freed whether
    // or not it matches.
    auto* id = static_cast<gid_t*>(acl_get_qualifier(entry));
    bool same = id && *id == *group;
    if (id) acl_free(id);
    if (same) return entry;
  }
  return nullptr;
}

// Combines the bits as in a file mode, so read and execute give 4 | 1 = 5; -1 means that the
// permission set could not be reached.
int PermissionsOf(acl_entry_t entry) {
  acl_permset_t set;
  if (acl_get_permset(entry, &set) != 0) return -1;
  return (acl_get_perm(set, ACL_READ) == 1 ? static_cast<int>(kAclRead) : 0) |
         (acl_get_perm(set, ACL_WRITE) == 1 ? static_cast<int>(kAclWrite) : 0) |
         (acl_get_perm(set, ACL_EXECUTE) == 1 ? static_cast<int>(kAclExecute) : 0);
}

// libacl reads and writes only the access list through a descriptor; the
// default list is reached through the descriptor's /proc entry, which names
// the open object itself, not the path it was opened by.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool SetPermissions(acl_entry_t entry, unsigned permissions) {
  acl_permset_t set;
  // Clearing first makes this a replacement: an entry holding 7 that is set to 5 loses its write
  // bit.
  if (acl_get_permset(entry, &set) != 0 || acl_clear_perms(set) != 0) return false;
  if ((permissions & kAclRead) && acl_add_perm(set, ACL_READ) != 0) return false;
  if ((permissions & kAclWrite) && acl_add_perm(set, ACL_WRITE) != 0) return false;
  if ((permissions & kAclExecute) && acl_add_perm(set, ACL_EXECUTE) != 0) return false;
  return acl_set_permset(entry, set) == 0;
}

}  // namespace

PosixAcl::~PosixAcl() {
  if (acl_) acl_free(acl_);
}

// The source is left without a list, so only one destructor frees it.
PosixAcl::PosixAcl(PosixAcl&& other) noexcept : acl_(other.acl_) { other.acl_ = nullptr; }

PosixAcl& PosixAcl::operator=(PosixAcl&& other) noexcept {
  if (this != &other) {
    if (acl_) acl_free(acl_);
    acl_ = other.acl_;
    other.acl_ = nullptr;
  }
  return *this;
}

bool PosixAcl::Read(const std::string& path, Kind kind) {
  acl_t acl = acl_get_file(path.c_str(), TypeOf(kind));
  if (!acl) return false;
  // The old list is freed only once the new one has been read, so a failed read leaves the object
  // as it was.
  if (acl_) acl_free(acl_);
  acl_ = acl;
  return true;
}

bool PosixAcl::Read(int fd, Kind kind) {
  if (kind == Kind::Default) return Read(DescriptorPath(fd), kind);
  acl_t acl = acl_get_fd(fd);
  if (!acl) return false;
  if (acl_) acl_free(acl_);
  acl_ = acl;
  return true;
}

bool PosixAcl::CopyFrom(const PosixAcl& other) {
  if (!other.acl_) {
    errno = EINVAL;
    return false;
  }
  // Duplicating before freeing keeps the old list if the copy fails, and makes copying an object
  // onto itself harmless.
  acl_t copy = acl_dup(Get(other.acl_));
  if (!copy) return false;
  if (acl_) acl_free(acl_);
  acl_ = copy;
  return true;
}

bool PosixAcl::FillBaseEntries(const PosixAcl& base) {
  if (!acl_ || !base.acl_) {
    errno = EINVAL;
    return false;
  }
  acl_t self = Get(acl_);
  for (acl_tag_t tag : {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER}) {
    // Entries already present keep their permissions: a list that has only the owner entry gains
    // the other two, and a complete list is unchanged.
    if (FindEntry(self, tag, nullptr)) continue;
    acl_entry_t source = FindEntry(Get(base.acl_), tag, nullptr);
    if (!source) {
      errno = EINVAL;
      return false;
    }
    acl_entry_t entry;
    if (acl_create_entry(&self, &entry) != 0) return false;
    acl_ = self;  // acl_create_entry may move the list
    if (acl_copy_entry(entry, source) != 0) return false;
  }
  return true;
}

bool PosixAcl::SetGroupEntry(gid_t group, unsigned permissions, bool merge) {
  if (!acl_) {
    errno = EINVAL;
    return false;
  }
  acl_t self = Get(acl_);
  acl_entry_t entry = FindEntry(self, ACL_GROUP, &group);
  if (entry) {
    if (merge) permissions |= static_cast<unsigned>(PermissionsOf(entry));
  } else {
    if (acl_create_entry(&self, &entry) != 0) return false;
    acl_ = self;
    if (acl_set_tag_type(entry, ACL_GROUP) != 0 || acl_set_qualifier(entry, &group) != 0) {
      return false;
    }
  }
  if (!SetPermissions(entry, permissions)) return false;
  // The mask becomes the union of the owning group and all named entries: an owning group with 5
  // and a named group with 6 give 7. Without this step an older, narrower mask would go on
  // limiting the new entry.
  if (acl_calc_mask(&self) != 0) return false;
  acl_ = self;
  return true;
}

bool PosixAcl::RemoveGroupEntry(gid_t group) {
  if (!acl_) {
    errno = EINVAL;
    return false;
  }
  acl_t self = Get(acl_);
  if (acl_entry_t entry = FindEntry(self, ACL_GROUP, &group)) {
    if (acl_delete_entry(self, entry) != 0) return false;
  }
  // This runs even when the group had no entry, so the call can still change the mask.
  if (acl_calc_mask(&self) != 0) return false;
  acl_ = self;
  return true;
}

// Write does not make this check itself, so a caller that wants it must ask before writing.
bool PosixAcl::Valid() const {
  if (!acl_ || acl_valid(Get(acl_)) != 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool PosixAcl::Write(int fd, Kind kind) const {
  if (!acl_) {
    errno = EINVAL;
    return false;
  }
  if (kind == Kind::Default) {
    return acl_set_file(DescriptorPath(fd).c_str(), ACL_TYPE_DEFAULT, Get(acl_)) == 0;
  }
  return acl_set_fd(fd, Get(acl_)) == 0;
}

int PosixAcl::EntryCount() const { return acl_ ? acl_entries(Get(acl_)) : 0; }

// Reports the entry's own bits, not the effective ones: an entry of 7 under a mask of 5 still
// gives 7.
int PosixAcl::GroupPermissions(gid_t group) const {
  acl_entry_t entry = acl_ ? FindEntry(Get(acl_), ACL_GROUP, &group) : nullptr;
  return entry ? PermissionsOf(entry) : -1;
}

int PosixAcl::MaskPermissions() const {
  acl_entry_t entry = acl_ ? FindEntry(Get(acl_), ACL_MASK, nullptr) : nullptr;
  return entry ? PermissionsOf(entry) : -1;
}

bool LookupGroupId(const std::string& name, gid_t& group) {
  std::vector<char> buffer(4096);
  for (;;) {
    struct group record;
    struct group* found = nullptr;
    int rc = getgrnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found) {
      // getgrnam_r returns its error number instead of promising errno, and an unknown name is a
      // return of 0 with no record, so both cases are turned into errno here.
      errno = rc != 0 ? rc : EINVAL;
      return false;
    }
    group = found->gr_gid;
    return true;
  }
}

}  // namespace zelmora
