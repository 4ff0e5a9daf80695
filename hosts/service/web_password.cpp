/*
 * Sets or removes one web user's entry in the users file from the command line and returns an exit
 * status: 0 when done, 2 for an invalid name, 1 when the change is refused or throws.
 */
#include "hosts/service/web_password.h"

#include <exception>

#include "platform/console.h"
#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/password_hash.h"
#include "platform/secret_input.h"
#include "web/web_users.h"

namespace zelmora {

int RunWebPasswordSwitch(const ServiceSwitches& switches, const std::string& users_file,
                         bool make_folder) {
  // The name comes from the terminal as UTF-8 and is kept so in the file.
  const std::string& name = switches.UserName;
  // For messages only: the conversion may lose characters, so lookups and storage use `name`.
  const std::string shown = Utf8ToCp1250Lossy(name);
  if (!IsValidWebUserName(name)) {
    WriteStandardError(switches.Password ? "Upotreba: ZelmoraC /PASSWORD IME"
                                         : "Upotreba: ZelmoraC /NOPASSWORD IME");
    return 2;
  }
  try {
    // Tested first, so removal wins if both switches are set, and it asks for no password.
    if (switches.NoPassword) {
      if (!RemoveWebUser(users_file, name)) {
        WriteStandardError(Format("Korisnik %s nije na popisu", {shown}));
        return 1;
      }
      WriteStandardOutput(Format("Korisnik %s je uklonjen", {shown}));
      return 0;
    }
    std::string password = ReadSecretLine(Format("Lozinka za %s: ", {shown}));
    std::string again = ReadSecretLine("Ponovite lozinku: ");
    if (password != again) {
      WriteStandardError("Lozinke se ne podudaraju");
      return 1;
    }
    // Two empty entries match and get this far; an empty one against "abc" already ended as a
    // mismatch.
    if (password.empty()) {
      WriteStandardError("Lozinka ne smije biti prazna");
      return 1;
    }
    SetWebUser(users_file, name, HashPassword(password), make_folder);
    WriteStandardOutput(Format("Lozinka korisnika %s je postavljena", {shown}));
    return 0;
  } catch (const std::exception& e) {
    WriteStandardError(e.what());
    return 1;
  }
}

}  // namespace zelmora
