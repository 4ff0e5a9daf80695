// TNTACL_Helper and TNT_FileACL: granting an account rights on a file or
// folder, in the terms of the Windows security calls the client was designed
// around, carried out on POSIX ACLs. The trustee "Authenticated Users" is the
// local group "users"; any other account names a local group of that name.
// The access mask maps onto read, write and execute; an inheriting entry is
// also written to a folder's default list, so that what is created inside
// inherits it. The object is named by an open descriptor (as the Windows
// handle-based security calls name it), never by a path, so that a link or a
// swapped path cannot turn the change onto another file. Objects belong to
// one thread; the last error number is kept per thread (LastACLError), like
// the thread's last Windows error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/acl.h"

namespace zelmora {

inline constexpr uint32_t DACL_SECURITY_INFORMATION = 4;
inline constexpr uint32_t NO_INHERITANCE = 0;
inline constexpr uint32_t OBJECT_INHERIT_ACE = 1;
inline constexpr uint32_t CONTAINER_INHERIT_ACE = 2;
inline constexpr uint32_t SUB_CONTAINERS_AND_OBJECTS_INHERIT = 3;

enum TAccessMode : uint32_t {
  NOT_USED_ACCESS = 0,
  GRANT_ACCESS = 1,
  SET_ACCESS = 2,
  DENY_ACCESS = 3,
  REVOKE_ACCESS = 4,
};

// One explicit-access record: who, what, how.
struct TExplicitAccess {
  std::string TrusteeName;  // "domain\account" (Windows-1250)
  uint32_t AccessPermissions = 0;
  TAccessMode AccessMode = NOT_USED_ACCESS;
  uint32_t Inheritance = NO_INHERITANCE;
};

// An object's discretionary lists: the access list and, for a folder, the
// default list that new entries inside it inherit.
struct TzeSecurityDescriptor {
  PosixAcl Access;
  PosixAcl Default;
  bool IsFolder = false;
};

class TNTACL_Helper {
 public:
  virtual ~TNTACL_Helper() = default;

  // The current lists of the object open at `object`.
  bool ReadSecurity(int object, uint32_t security_information, TzeSecurityDescriptor& descriptor);
  // Fills the record; always true.
  bool BuildAccessEntry(TExplicitAccess& record, const std::string& trustee_name,
                        uint32_t permissions, TAccessMode access_mode, uint32_t inheritance);
  // A new descriptor holding the old entries together with the record's.
  bool MergeAccessEntry(const TExplicitAccess& record, const TzeSecurityDescriptor& old_lists,
                        TzeSecurityDescriptor& new_lists);
  bool IsValidAcl(const TzeSecurityDescriptor& descriptor);
  bool WriteSecurity(int object, uint32_t security_information,
                     const TzeSecurityDescriptor& descriptor);
};

class TNT_FileACL : public TNTACL_Helper {
 public:
  // The object whose lists are changed: an open descriptor (not O_PATH),
  // owned by the caller.
  int ObjectHandle = -1;

  // Read, merge one entry for domain\account, check, write. True only when
  // every step succeeded; otherwise LastACLError() names the failure.
  bool SetAccess(const std::string& domain, const std::string& account, uint32_t permissions,
                 TAccessMode access_mode, uint32_t inheritance);
  bool GrantAccess(const std::string& domain, const std::string& account, uint32_t permissions,
                   uint32_t inheritance);
};

// The error number (errno) of the last failed step on this thread.
int LastACLError();

// read/write/execute bits (kAcl...) that a Windows access mask grants.
unsigned AccessMaskToPermissions(uint32_t access_mask);

}  // namespace zelmora
