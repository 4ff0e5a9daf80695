/*
 * Reads the password database through the reentrant calls, growing the buffer whenever a record
 * does not fit. Listing home folders walks a position shared by the process and so holds a lock;
 * looking up one uid does not.
 */
#include "platform/accounts.h"

#include <pwd.h>

#include <cerrno>

#include "platform/mutex.h"

namespace zelmora {

std::vector<std::string> AccountHomeFolders() {
  // setpwent/getpwent_r/endpwent share one position in the process.
  static Mutex lock;
  MutexLock guard(lock);
  std::vector<std::string> homes;
  std::vector<char> buffer(16384);
  ::setpwent();
  for (;;) {
    struct passwd record;
    struct passwd* found = nullptr;
    int rc = ::getpwent_r(&record, buffer.data(), buffer.size(), &found);
    // Doubles from 16384 up to 1048576 bytes; a record too large even for that ends the list with
    // the folders found so far.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found) break;
    if (found->pw_dir && found->pw_dir[0] != '\0') homes.emplace_back(found->pw_dir);
  }
  ::endpwent();
  return homes;
}

std::string AccountName(uint32_t uid) {
  std::vector<char> buffer(16384);
  for (;;) {
    struct passwd record;
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An absent account gives rc 0 with a null `found`; that, an error and an empty name all yield
    // the number.
    if (rc != 0 || !found || !found->pw_name || found->pw_name[0] == '\0') {
      return std::to_string(uid);
    }
    return found->pw_name;
  }
}

}  // namespace zelmora
