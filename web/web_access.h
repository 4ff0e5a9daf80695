// TzeWebAccess: who may use the web administration. Every request, whatever
// its method and path, passes two checks before anything else:
//  - its Host header (each one, when there are several) names this machine:
//    an IP literal (v4, or v6 in brackets), "localhost", the machine's host
//    or fully qualified name, or a name listed one per line in the file
//    "webhosts" beside the configuration file; an optional ":port" and
//    letter case do not matter. This keeps pages of other sites out even
//    when their name is made to point at this machine (DNS rebinding). A
//    request without Host (an HTTP/1.0 tool; browsers always send one)
//    passes.
//  - when the file "webusers" (web_users.h) lists a user, HTTP Basic
//    credentials of a listed user.
// Both files are read on every request: they are a few lines, and a change
// takes effect at once without a restart. A file that is there but cannot be
// read raises Exception (the request gets 500): the pages are not opened by
// a login list that cannot be read.
//
// Check is called by the HTTP connection threads, several at once; the
// remembered logins are guarded by a lock of their own.
#pragma once

#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

struct TzeHTTPRequest;
struct TzeWebUser;

inline constexpr const char* kWebHostsFileName = "webhosts";

class TzeWebAccess {
 public:
  enum class Verdict {
    Admitted,
    ForeignHost,  // 403
    LoginNeeded,  // 401: no credentials sent
    LoginFailed,  // 401: credentials sent and refused
  };

  // `folder`: the configuration file's folder (UTF-8); `machine_names`: this
  // machine's names, looked up once by the caller.
  TzeWebAccess(std::string folder, std::vector<std::string> machine_names);

  Verdict Check(const TzeHTTPRequest& request);

 private:
  bool HostAllowed(std::string_view host_header) const;
  bool LoginValid(std::string_view authorization, const std::vector<TzeWebUser>& users);
  bool Remembered(const std::string& name, const std::string& hash, const std::string& digest);

  struct Login {
    std::string Hash;    // the hash it was checked against
    std::string Digest;  // QuickPasswordDigest of the password
  };

  const std::string folder_;
  const std::vector<std::string> machine_names_;
  // A checked password is remembered per user, so that the pictures and the
  // style sheet of a page do not each cost a full yescrypt check.
  std::mutex lock_;
  std::map<std::string, Login> logins_;  // guarded by lock_
  // Full checks at once: each takes megabytes, so they are bounded.
  std::counting_semaphore<> checks_{2};
};

// Splits a Host header value into its host (without brackets) and tells
// whether that is an IP literal; false when the value is not a host with an
// optional numeric port.
bool SplitHostHeader(std::string_view value, std::string& host, bool& ip_literal);

}  // namespace zelmora
