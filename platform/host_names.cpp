/*
 * Asks the system for the host name and the resolver for its canonical form, and returns the
 * distinct ones.
 */
#include "platform/host_names.h"

#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelmora {

std::vector<std::string> LocalHostNames() {
  std::vector<std::string> names;
  // The last byte is kept from gethostname, so even a truncated name stays zero-terminated.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return names;
  names.emplace_back(host);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  // A failed lookup still leaves the host name in the result.
  if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
    if (found && found->ai_canonname && names.front() != found->ai_canonname) {
      names.emplace_back(found->ai_canonname);
    }
    ::freeaddrinfo(found);
  }
  return names;
}

}  // namespace zelmora
