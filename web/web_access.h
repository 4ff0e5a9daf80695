// TzeWebAccess: who may use the web administration. Every request, whatever
// its method and path, passes these checks before anything else:
//  - the access files "webusers" (web_users.h) and "webhosts" beside the
//    configuration file are in a state only the program's user can have
//    made (web/access_file.h); otherwise the pages are locked, and the
//    report hears once per file and state which file and why.
//  - its Host header (each one, when there are several) names this machine:
//    an IP literal (v4, or v6 in brackets), "localhost", the machine's host
//    or fully qualified name, or a name listed one per line in "webhosts";
//    an optional ":port" and letter case do not matter. This keeps pages of
//    other sites out even when their name is made to point at this machine
//    (DNS rebinding). A request without Host (an HTTP/1.0 tool; browsers
//    always send one) passes.
//  - when "webusers" lists a user, HTTP Basic credentials of a listed user.
//    A refused login goes to the report at most once a minute per peer
//    (login_failure_tally.h; a local peer is its user, peer_address.h). At
//    most two full password checks run at once in the whole program; a
//    request waits for its turn until its deadline, and is then answered
//    503 unchecked.
// Both files are read on every request: they are a few lines, and a change
// takes effect at once without a restart.
//
// Check is called by the HTTP connection threads, several at once; the
// remembered logins and the files' last states are guarded by a lock of
// their own. The report is called on those threads, without that lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "web/login_failure_tally.h"

namespace zelmora {

struct TzeHTTPRequest;
struct TzeWebUser;
struct TzeAccessFile;

inline constexpr const char* kWebHostsFileName = "webhosts";

class TzeWebAccess {
 public:
  enum class Verdict {
    Admitted,     // request.User names the user when a login was needed
    Locked,       // 503: an access file is not to be trusted
    ForeignHost,  // 403
    LoginNeeded,  // 401: no credentials sent
    LoginFailed,  // 401: credentials sent and refused
    Busy,         // 503: no password check could be made before the deadline
  };
  // Receives an event log entry (Windows-1250).
  using Report = std::function<void(const std::string&)>;

  // `folder`: the access files' folder (UTF-8; the configuration's); `machine_names`: this
  // machine's names, looked up once by the caller.
  TzeWebAccess(std::string folder, std::vector<std::string> machine_names, Report report = nullptr);

  // Sets request.User to the logged-in user's name on admission with a
  // login, and leaves it empty when nobody is listed.
  Verdict Check(TzeHTTPRequest& request) EXCLUDES(lock_);
  // Logins refused since the start (every one, also those the report does
  // not hear of singly).
  uint64_t FailedLogins() const { return failed_logins_.load(std::memory_order_relaxed); }

 private:
  bool HostAllowed(std::string_view host_header, const std::string& listed) const;
  // False when the file is refused; the entry for a state not reported yet
  // is added to `entries`. `last_problem` is one of the members lock_ guards.
  bool Trusted(const TzeAccessFile& file, std::string& last_problem,
               std::vector<std::string>& entries) REQUIRES(lock_);
  void ReportFailedLogin(const TzeHTTPRequest& request);
  enum class Login { Valid, Refused, Unchecked };
  // Valid for a listed user's right password; Unchecked when no check could
  // be made before the request's deadline. `user_name` receives the name
  // sent.
  Login LoginValid(std::string_view authorization, const std::vector<TzeWebUser>& users,
                   const TzeHTTPRequest& request, std::string& user_name) EXCLUDES(lock_);
  // True when the password was checked against this very hash before; a
  // login checked against another hash (the password since changed) is
  // forgotten.
  bool Remembered(const std::string& name, const std::string& hash, const std::string& digest)
      EXCLUDES(lock_);

  struct CheckedLogin {
    std::string Hash;    // the hash it was checked against
    std::string Digest;  // QuickPasswordDigest of the password
  };

  const std::string folder_;
  const std::vector<std::string> machine_names_;
  const Report report_;
  TzeLoginFailureTally failures_;
  std::atomic<uint64_t> failed_logins_{0};
  // A checked password is remembered per user, so that the pictures and the
  // style sheet of a page do not each cost a full yescrypt check.
  Mutex lock_;
  std::map<std::string, CheckedLogin> logins_ GUARDED_BY(lock_);
  // The refusal last reported for each file; empty while it is trusted.
  std::string users_problem_ GUARDED_BY(lock_);
  std::string hosts_problem_ GUARDED_BY(lock_);
};

// Splits a Host header value into its host (without brackets) and tells
// whether that is an IP literal; false when the value is not a host with an
// optional numeric port.
bool SplitHostHeader(std::string_view value, std::string& host, bool& ip_literal);

}  // namespace zelmora
