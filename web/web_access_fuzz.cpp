// Fuzz target: the access files "webhosts" and "webusers" as the gate reads
// them on every request, and the Host header it checks against them. The
// input is a Host header value, a line break, the text of "webhosts", a zero
// byte and the text of "webusers"; both files are written beside a
// configuration file and the real gate (TzeWebAccess::Check) is asked.
//
// Checked for every input:
//  - the gate admits the Host header exactly when an independent reading of
//    the rules does: an IP literal (v6 in brackets), "localhost", the
//    machine's name or a trimmed line of "webhosts", letter case aside, with
//    an optional numeric port;
//  - with a Host it admits and "webusers" listing a user, a request without
//    credentials needs a login; with nobody listed it is admitted;
//  - "webusers" as read, written back and read again keeps its users, their
//    names and their hashes (a hash ending in CR aside: the line end takes
//    it), as the /PASSWORD switch rewrites the file.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1250.h"
#include "testsupport/temp_folder.h"
#include "web/http_types.h"
#include "web/web_access.h"
#include "web/web_users.h"

namespace {

using namespace zelmora;

constexpr std::string_view kMachineName = "fuzzhost";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Cp1250ToLower(static_cast<unsigned char>(a[i])) !=
        Cp1250ToLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Listed(std::string_view host, std::string_view hosts_file) {
  while (!hosts_file.empty()) {
    size_t end = hosts_file.find('\n');
    std::string_view line = Trimmed(hosts_file.substr(0, end));
    if (!line.empty() && SameLetters(host, line)) return true;
    if (end == std::string_view::npos) break;
    hosts_file.remove_prefix(end + 1);
  }
  return false;
}

bool HostAllowed(std::string_view value, std::string_view hosts_file) {
  value = Trimmed(value);
  unsigned char address[16];
  if (value.starts_with('[')) {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view port = value.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !Digits(port.substr(1)))) return false;
    std::string_view inside = value.substr(1, close - 1);
    return inet_pton(AF_INET6, std::string(inside.substr(0, inside.find('%'))).c_str(), address) ==
           1;
  }
  std::string_view host = value.substr(0, value.find(':'));
  if (host.size() < value.size() && !Digits(value.substr(host.size() + 1))) return false;
  if (host.empty()) return false;
  return inet_pton(AF_INET, std::string(host).c_str(), address) == 1 ||
         SameLetters(host, "localhost") || SameLetters(host, kMachineName) ||
         Listed(host, hosts_file);
}

struct Fixture {
  testing::TempFolder folder;
  TzeWebAccess access{folder.Path(), {std::string(kMachineName)}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  std::string_view host = input.substr(0, line_end);
  std::string_view files = input.substr(line_end + 1);
  size_t zero = files.find('\0');
  std::string_view hosts_file = files.substr(0, zero);
  std::string_view users_file = zero == std::string_view::npos ? "" : files.substr(zero + 1);

  // The users as read, written back and read again.
  std::vector<TzeWebUser> users = ParseWebUsers(users_file);
  std::vector<TzeWebUser> again = ParseWebUsers(FormatWebUsers(users));
  if (again.size() != users.size()) std::abort();
  for (size_t i = 0; i < users.size(); ++i) {
    if (again[i].Name != users[i].Name) std::abort();
    if (!users[i].Hash.ends_with('\r') && again[i].Hash != users[i].Hash) std::abort();
  }

  testing::WriteFileBytes(fixture.folder / kWebHostsFileName, std::string(hosts_file));
  testing::WriteFileBytes(fixture.folder / kWebUsersFileName, std::string(users_file));
  TzeHTTPRequest request;
  request.Method = "GET";
  request.PeerAddress = "127.0.0.1";
  request.Headers.emplace_back("Host", std::string(host));
  TzeWebAccess::Verdict verdict = fixture.access.Check(request);

  // A file of 64 KiB and more is refused; the input is shorter.
  if (!HostAllowed(host, hosts_file)) {
    if (verdict != TzeWebAccess::Verdict::ForeignHost) std::abort();
  } else if (users.empty()) {
    if (verdict != TzeWebAccess::Verdict::Admitted || !request.User.empty()) std::abort();
  } else if (verdict != TzeWebAccess::Verdict::LoginNeeded) {
    std::abort();
  }
  return 0;
}
