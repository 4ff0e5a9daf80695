/*
 * Converts the users file between text and a list of name and hash pairs, and edits one user in
 * it. Each edit reads the whole file, changes the list in memory and writes the whole list back,
 * so a refused file raises before anything is written. The order of users is kept, but a rewrite
 * drops blank lines and ends each line with a plain LF.
 */
#include "web/web_users.h"

#include <algorithm>

#include "platform/exception.h"
#include "web/access_file.h"

namespace zelmora {

namespace {

// The switches keep the other users of the file, so they take it only as the
// pages would: a file in a state that locks the pages is left for the admin
// to look at.
std::vector<TzeWebUser> ReadUsers(const std::string& path) {
  TzeAccessFile file = ReadAccessFile(path);
  if (file.Refused) throw Exception(file.Problem);
  return ParseWebUsers(file.Text);
}

}  // namespace

std::vector<TzeWebUser> ParseWebUsers(std::string_view text) {
  std::vector<TzeWebUser> users;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Takes off one CR, so that CR LF line ends do not put it into the hash.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; })) {
      continue;
    }
    // Only the first colon splits: "ana:x:y" gives the name "ana" and the hash "x:y".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      users.push_back({std::string(line), std::string()});
    } else {
      users.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
  }
  return users;
}

std::string FormatWebUsers(const std::vector<TzeWebUser>& users) {
  std::string text;
  for (const TzeWebUser& user : users) text += user.Name + ":" + user.Hash + "\n";
  return text;
}

bool IsValidWebUserName(std::string_view name) {
  // Without the cast, letters above 127 would be negative where char is signed and count as
  // control characters.
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

void SetWebUser(const std::string& path, const std::string& name, const std::string& hash,
                bool make_folder) {
  std::vector<TzeWebUser> users = ReadUsers(path);
  auto found = std::find_if(users.begin(), users.end(),
                            [&](const TzeWebUser& user) { return user.Name == name; });
  if (found == users.end()) {
    users.push_back({name, hash});
  } else {
    found->Hash = hash;
  }
  WriteAccessFile(path, FormatWebUsers(users), 0600, make_folder);
}

bool RemoveWebUser(const std::string& path, const std::string& name) {
  std::vector<TzeWebUser> users = ReadUsers(path);
  // Drops every entry of this name, duplicates too; with no match nothing is written.
  auto kept = std::remove_if(users.begin(), users.end(),
                             [&](const TzeWebUser& user) { return user.Name == name; });
  if (kept == users.end()) return false;
  users.erase(kept, users.end());
  WriteAccessFile(path, FormatWebUsers(users), 0600);
  return true;
}

}  // namespace zelmora
