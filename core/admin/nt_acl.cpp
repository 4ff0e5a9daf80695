/*
 * Changes one group's entry in the POSIX ACLs of an open file or folder from a Windows-style
 * request. SetAccess drives the steps in order: read the current lists, build a record, merge it
 * into a second descriptor, check that one, write it back. The merge turns the trustee into a
 * local group and the Windows mask into read, write and execute bits. Nothing reaches the object
 * before the write, so a failure up to then leaves it as it was. A failing step stores its errno
 * per thread for LastACLError, which success does not clear.
 */
#include "core/admin/nt_acl.h"

#include <cerrno>

#include "platform/cp1250.h"
#include "platform/paths.h"

namespace zelmora {

namespace {

thread_local int last_acl_error = 0;

// Reads errno, so it must run right after the call that failed, before anything else can overwrite
// it. An errno of 0 becomes EINVAL, so a failure never reports error 0.
bool Fail() {
  last_acl_error = errno != 0 ? errno : EINVAL;
  return false;
}

bool FailWith(int error) {
  errno = error;
  return Fail();
}

// "domain\account" -> the local group standing in for the account.
std::string GroupOfTrustee(const std::string& trustee_name) {
  // Cuts after the last backslash: an empty domain gives "\Authenticated Users", which becomes
  // "Authenticated Users" and then "users". A name without a backslash is taken whole.
  size_t slash = trustee_name.rfind('\\');
  std::string account = slash == std::string::npos ? trustee_name : trustee_name.substr(slash + 1);
  if (SameText(account, "Authenticated Users")) return "users";
  return Cp1250ToUtf8(account);
}

// One flag is enough, because a POSIX default list cannot apply to new files and new folders
// separately.
bool Inherits(uint32_t inheritance) {
  return (inheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
}

}  // namespace

int LastACLError() { return last_acl_error; }

// One matching bit is enough for each permission, and unlisted bits are ignored. For example,
// 0x301BF contains 0x1, 0x2 and 0x20 and so yields all three, while 0x100000 alone yields 0.
unsigned AccessMaskToPermissions(uint32_t mask) {
  constexpr uint32_t kGenericAll = 0x10000000, kGenericExecute = 0x20000000,
                     kGenericWrite = 0x40000000, kGenericRead = 0x80000000;
  unsigned permissions = 0;
  // read data, read extended attributes, read attributes, read permissions
  if (mask & (0x1 | 0x8 | 0x80 | 0x20000 | kGenericRead | kGenericAll)) permissions |= kAclRead;
  // write/append data, write extended attributes and attributes, delete
  if (mask & (0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | kGenericWrite | kGenericAll)) {
    permissions |= kAclWrite;
  }
  // traverse folder / execute file
  if (mask & (0x20 | kGenericExecute | kGenericAll)) permissions |= kAclExecute;
  return permissions;
}

bool TNTACL_Helper::ReadSecurity(int object, uint32_t security_information,
                                 TzeSecurityDescriptor& descriptor) {
  if (security_information != DACL_SECURITY_INFORMATION) return FailWith(EINVAL);
  if (object < 0) return FailWith(EBADF);
  if (!descriptor.Access.Read(object, PosixAcl::Kind::Access)) return Fail();
  descriptor.IsFolder = DescriptorIsFolder(object);
  // Only folders can have a default list, so for a file Default is left unread.
  if (descriptor.IsFolder && !descriptor.Default.Read(object, PosixAcl::Kind::Default)) {
    return Fail();
  }
  return true;
}

bool TNTACL_Helper::BuildAccessEntry(TExplicitAccess& record, const std::string& trustee_name,
                                     uint32_t permissions, TAccessMode access_mode,
                                     uint32_t inheritance) {
  record.TrusteeName = trustee_name;
  record.AccessPermissions = permissions;
  record.AccessMode = access_mode;
  record.Inheritance = inheritance;
  return true;
}

bool TNTACL_Helper::MergeAccessEntry(const TExplicitAccess& record,
                                     const TzeSecurityDescriptor& old_lists,
                                     TzeSecurityDescriptor& new_lists) {
  gid_t group;
  // The lookup comes before new_lists is touched, so an unknown group leaves it unchanged.
  if (!LookupGroupId(GroupOfTrustee(record.TrusteeName), group)) return Fail();
  unsigned permissions = AccessMaskToPermissions(record.AccessPermissions);

  new_lists.IsFolder = old_lists.IsFolder;
  if (!new_lists.Access.CopyFrom(old_lists.Access)) return Fail();
  bool with_default = old_lists.IsFolder && Inherits(record.Inheritance);
  if (old_lists.IsFolder && !new_lists.Default.CopyFrom(old_lists.Default)) return Fail();
  // A non-empty default list must have owner, group and other entries to be valid, so a folder
  // without one gets them from its access list before the group's entry is added.
  if (with_default && new_lists.Default.EntryCount() == 0 &&
      !new_lists.Default.FillBaseEntries(old_lists.Access)) {
    return Fail();
  }

  auto apply = [&](PosixAcl& list) {
    switch (record.AccessMode) {
      case GRANT_ACCESS:
        return list.SetGroupEntry(group, permissions, true);
      case SET_ACCESS:
        return list.SetGroupEntry(group, permissions, false);
      case REVOKE_ACCESS:
        return list.RemoveGroupEntry(group);
      // DENY_ACCESS and NOT_USED_ACCESS end here; errno is set because Fail reads it afterwards.
      default:
        errno = EINVAL;
        return false;  // POSIX lists have no deny entries
    }
  };
  if (!apply(new_lists.Access)) return Fail();
  if (with_default && !apply(new_lists.Default)) return Fail();
  return true;
}

bool TNTACL_Helper::IsValidAcl(const TzeSecurityDescriptor& descriptor) {
  if (!descriptor.Access.Valid()) return Fail();
  // An empty default list just means the folder has none, so it is not checked.
  if (descriptor.IsFolder && descriptor.Default.EntryCount() > 0 && !descriptor.Default.Valid()) {
    return Fail();
  }
  return true;
}

bool TNTACL_Helper::WriteSecurity(int object, uint32_t security_information,
                                  const TzeSecurityDescriptor& descriptor) {
  if (security_information != DACL_SECURITY_INFORMATION) return FailWith(EINVAL);
  if (object < 0) return FailWith(EBADF);
  if (!descriptor.Access.Write(object, PosixAcl::Kind::Access)) return Fail();
  if (descriptor.IsFolder && descriptor.Default.EntryCount() > 0 &&
      !descriptor.Default.Write(object, PosixAcl::Kind::Default)) {
    return Fail();
  }
  return true;
}

bool TNT_FileACL::SetAccess(const std::string& domain, const std::string& account,
                            uint32_t permissions, TAccessMode access_mode, uint32_t inheritance) {
  TzeSecurityDescriptor old_lists;
  if (!ReadSecurity(ObjectHandle, DACL_SECURITY_INFORMATION, old_lists)) return false;
  TExplicitAccess record;
  // The result can be ignored, as building the record always succeeds.
  BuildAccessEntry(record, domain + "\\" + account, permissions, access_mode, inheritance);
  TzeSecurityDescriptor new_lists;
  // Returns without calling Fail, since the failing step has already recorded its error.
  if (!MergeAccessEntry(record, old_lists, new_lists)) return false;
  if (!IsValidAcl(new_lists)) return false;
  return WriteSecurity(ObjectHandle, DACL_SECURITY_INFORMATION, new_lists);
}

bool TNT_FileACL::GrantAccess(const std::string& domain, const std::string& account,
                              uint32_t permissions, uint32_t inheritance) {
  return SetAccess(domain, account, permissions, GRANT_ACCESS, inheritance);
}

}  // namespace zelmora
