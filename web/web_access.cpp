/*
 * Decides whether a request to the web administration is admitted. Check reads the users and hosts
 * files anew each time, stops when either is refused, compares the Host header with the accepted
 * names and then, if users are listed, verifies the login. LoginValid looks first among the logins
 * already checked and only then waits for a slot to do the costly hash check. lock_ guards those
 * logins and the last reported file problems; hash checks and calls to report_ run without it.
 */
#include "web/web_access.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <optional>
#include <semaphore>

#include "platform/accounts.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "platform/password_hash.h"
#include "platform/trim_blanks.h"
#include "web/access_file.h"
#include "web/http_types.h"
#include "web/page_text.h"
#include "web/peer_address.h"
#include "web/web_users.h"

namespace zelmora {

namespace {

// A valid yescrypt hash of no one's password: an unknown user costs the same
// check as a known one, so the answer's time does not tell which names exist.
constexpr const char* kNobodysHash =
    "$y$j9T$a7mYAfbR/mfXeehckGH8i0$9uObYKIX.MevgHK1uGdzUfWLXpz8YBTHA7IRjuhAVO3";

// Empty text is refused too, so a host followed by a bare colon has no valid port.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Collects 6 bits per character and writes a byte once 8 are there: "YTpi" gives "a:b". Missing
// padding is accepted, leftover bits are dropped, and a character outside the alphabet, blanks
// included, fails the whole text.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // nothing may follow the padding
    // Never cleared: bits already written shift off the top of the unsigned value, and the mask
    // below picks the byte due. At most 12 bits are waiting.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

// Full password checks at once in the whole program: each takes a core and
// megabytes for tens of milliseconds, so that a storm of logins, from
// however many clients, cannot take the machine.
constexpr std::ptrdiff_t kPasswordChecksAtOnce = 2;
std::counting_semaphore<kPasswordChecksAtOnce>& PasswordCheckSlots() {
  static std::counting_semaphore<kPasswordChecksAtOnce> slots(kPasswordChecksAtOnce);
  return slots;
}

// One of the full-check slots for a scope, waited for until the deadline
// (without one, for as long as it takes).
class CheckSlot {
 public:
  // acquire() returns nothing, so the comma expression supplies the true. With a deadline the wait
  // can end without a slot; the caller must ask Held() before starting a check.
  explicit CheckSlot(const std::optional<std::chrono::steady_clock::time_point>& deadline)
      : held_(deadline ? PasswordCheckSlots().try_acquire_until(*deadline)
                       : (PasswordCheckSlots().acquire(), true)) {}
  ~CheckSlot() {
    // Releasing a slot that was not obtained would let more than kPasswordChecksAtOnce checks run.
    if (held_) PasswordCheckSlots().release();
  }
  // A copy would release the same slot twice.
  CheckSlot(const CheckSlot&) = delete;
  CheckSlot& operator=(const CheckSlot&) = delete;
  bool Held() const { return held_; }

 private:
  const bool held_;
};

}  // namespace

// Splits off the port and brackets: "[::1]:80" gives "::1" with ip_literal true, "example:8080"
// gives "example" with false. On a false return host may already be overwritten, so the outputs
// count only after true.
bool SplitHostHeader(std::string_view value, std::string& host, bool& ip_literal) {
  boost::system::error_code ec;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    host.assign(value.substr(1, close - 1));
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !AllDigits(rest.substr(1)))) return false;
    boost::asio::ip::make_address_v6(host, ec);
    ip_literal = !ec;
    return ip_literal;  // only an IPv6 address stands in brackets
  }
  // An IPv6 address without brackets fails here: "::1" is cut at its first colon and ":1" is no
  // port.
  size_t colon = value.find(':');
  host.assign(value.substr(0, colon));
  if (colon != std::string_view::npos && !AllDigits(value.substr(colon + 1))) return false;
  if (host.empty()) return false;
  boost::asio::ip::make_address_v4(host, ec);
  ip_literal = !ec;
  return true;
}

TzeWebAccess::TzeWebAccess(std::string folder, std::vector<std::string> machine_names,
                           Report report)
    : folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
      machine_names_(std::move(machine_names)),
      report_(std::move(report)) {}

// A browser led here through a foreign name sends that name in Host and is turned away. A literal
// address needs no listing, since no name was resolved to reach it.
bool TzeWebAccess::HostAllowed(std::string_view host_header, const std::string& listed) const {
  std::string host;
  bool ip_literal = false;
  if (!SplitHostHeader(std::string(TrimBlanks(host_header)), host, ip_literal)) return false;
  if (ip_literal || SameText(host, "localhost")) return true;
  for (const std::string& name : machine_names_) {
    if (SameText(host, name)) return true;
  }
  std::string_view lines = listed;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string name = std::string(TrimBlanks(lines.substr(0, end)));
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    if (!name.empty() && SameText(host, name)) return true;
  }
  return false;
}

// True only if this password was fully checked before against the very hash now in the users file.
// A wrong password leaves the entry in place, so the right one still matches quickly afterwards.
bool TzeWebAccess::Remembered(const std::string& name, const std::string& hash,
                              const std::string& digest) {
  MutexLock guard(lock_);
  auto found = logins_.find(name);
  if (found == logins_.end()) return false;
  if (found->second.Hash != hash) {
    // The password was changed (or set again): what was checked against the
    // old hash counts for nothing from now on.
    logins_.erase(found);
    return false;
  }
  return !digest.empty() && ConstantTimeEqual(found->second.Digest, digest);
}

// user_name is set as soon as the credentials are decoded, even if the login is then refused; it
// proves nothing without Login::Valid.
TzeWebAccess::Login TzeWebAccess::LoginValid(std::string_view authorization,
                                             const std::vector<TzeWebUser>& users,
                                             const TzeHTTPRequest& request,
                                             std::string& user_name) {
  std::string value = std::string(TrimBlanks(authorization));
  size_t blank = value.find(' ');
  if (blank == std::string::npos || !SameText(value.substr(0, blank), "Basic")) {
    return Login::Refused;
  }
  std::optional<std::string> credentials =
      DecodeBase64(std::string(TrimBlanks(value.substr(blank + 1))));
  if (!credentials) return Login::Refused;
  // The first colon divides, so a password may hold colons: "ana:x:y" is user "ana" with password
  // "x:y".
  size_t colon = credentials->find(':');
  if (colon == std::string::npos) return Login::Refused;
  const std::string name = credentials->substr(0, colon);
  const std::string password = credentials->substr(colon + 1);

  auto user =
      std::find_if(users.begin(), users.end(), [&](const TzeWebUser& u) { return u.Name == name; });
  // An empty hash stands for an unknown user in all the steps below.
  const std::string hash = user == users.end() ? std::string() : user->Hash;

  const std::string digest = QuickPasswordDigest(password);
  user_name = name;
  if (!hash.empty() && Remembered(name, hash, digest)) return Login::Valid;

  bool matches;
  {
    // The slot is given back at the end of this block, before lock_ is taken.
    CheckSlot slot(request.Deadline);
    // The password was not judged, so this must not count as a failed login.
    if (!slot.Held()) return Login::Unchecked;
    matches = PasswordMatchesHash(password, hash.empty() ? kNobodysHash : hash);
  }
  // The check against kNobodysHash only spends time; whatever it answers, an unknown user is
  // refused.
  if (!matches || hash.empty()) return Login::Refused;
  MutexLock guard(lock_);
  // Keeps the hash the password was checked against, so that a later change in the file shows up
  // in Remembered.
  logins_[name] = CheckedLogin{hash, digest};
  return Login::Valid;
}

// Called with lock_ held. A problem is added to entries when it first appears or its text changes,
// not on every request; once the file is accepted again the memory is cleared, so the same problem
// returning is reported anew.
bool TzeWebAccess::Trusted(const TzeAccessFile& file, std::string& last_problem,
                           std::vector<std::string>& entries) {
  if (!file.Refused) {
    last_problem.clear();
    return true;
  }
  if (file.Problem != last_problem) {
    last_problem = file.Problem;
    entries.push_back(file.Problem +
                      "; web administracija je zaključana dok se to ne ispravi"_cp1250);
  }
  return false;
}

void TzeWebAccess::ReportFailedLogin(const TzeHTTPRequest& request) {
  const std::string key =
      request.PeerKey.empty() ? PeerKey(request.PeerAddress, request.PeerUid) : request.PeerKey;
  std::string counted_as;
  int failures = failures_.Record(key, TzeLoginFailureTally::Clock::now(), counted_as);
  // Zero means the tally has counted this failure for a later entry.
  if (failures == 0 || !report_) return;
  // A local user is named with the address it used last.
  std::string address = request.PeerAddress;
  if (request.PeerUid && IsLoopbackPeer(address)) {
    address += " (korisnik " + Utf8ToCp1250Lossy(AccountName(*request.PeerUid)) + ")";
  }
  // The shared row mixes several addresses, so the one at hand is not named.
  if (counted_as == TzeLoginFailureTally::kOtherAddresses) {
    report_(Format("Neuspjele prijave u web administraciju s drugih adresa: %d", {failures}));
  } else if (failures == 1) {
    report_(Format("Neuspjela prijava u web administraciju s adrese %s", {address}));
  } else {
    report_(Format("Neuspjele prijave u web administraciju s adrese %s: %d od prethodnog zapisa",
                   {address, failures}));
  }
}

TzeWebAccess::Verdict TzeWebAccess::Check(TzeHTTPRequest& request) {
  // Cleared first, so that every early return leaves the request without a user.
  request.User.clear();
  const TzeAccessFile users_file = ReadAccessFile(folder_ + kWebUsersFileName);
  const TzeAccessFile hosts_file = ReadAccessFile(folder_ + kWebHostsFileName);
  std::vector<std::string> entries;
  bool users_trusted = false;
  bool hosts_trusted = false;
  {
    // Entries are only gathered under the lock and reported after it, so a slow report_ does not
    // hold up other requests.
    MutexLock guard(lock_);
    users_trusted = Trusted(users_file, users_problem_, entries);
    hosts_trusted = Trusted(hosts_file, hosts_problem_, entries);
  }
  if (report_) {
    for (const std::string& entry : entries) report_(entry);
  }
  if (!users_trusted || !hosts_trusted) return Verdict::Locked;

  for (const auto& [name, value] : request.Headers) {
    // Each Host header is tested; one foreign name among several is enough to refuse.
    if (SameText(name, "Host") && !HostAllowed(value, hosts_file.Text)) {
      return Verdict::ForeignHost;
    }
  }
  std::vector<TzeWebUser> users = ParseWebUsers(users_file.Text);
  // With no users listed no login is asked for, and request.User stays empty.
  if (users.empty()) return Verdict::Admitted;
  std::string authorization = request.Header("Authorization");
  if (authorization.empty()) return Verdict::LoginNeeded;
  std::string name;
  switch (LoginValid(authorization, users, request, name)) {
    case Login::Valid:
      break;
    case Login::Unchecked:
      return Verdict::Busy;
    case Login::Refused:
      // Relaxed order is enough for a plain count that no other data depends on.
      failed_logins_.fetch_add(1, std::memory_order_relaxed);
      ReportFailedLogin(request);
      return Verdict::LoginFailed;
  }
  request.User = name;
  return Verdict::Admitted;
}

}  // namespace zelmora
