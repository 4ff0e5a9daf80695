// Password hashes of the web administration's users, made and checked by
// libcrypt: yescrypt for what is stored, and a quick keyed digest for
// remembering a password that was already checked. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// A new yescrypt hash ("$y$...") of the password with a fresh random salt.
// Raises Exception when libcrypt cannot make one.
std::string HashPassword(std::string_view password);

// True when the password hashes to `hash` (any method libcrypt knows). An
// empty or unusable hash, and a password holding a zero byte, never match.
// Slow on purpose (tens of milliseconds and megabytes for yescrypt).
bool PasswordMatchesHash(std::string_view password, const std::string& hash);

// A digest of the password keyed by a secret made once per process: equal
// passwords give equal digests within one run, and the digest reveals
// nothing useful outside it. About a millisecond.
std::string QuickPasswordDigest(std::string_view password);

// Compares two texts in a time that depends on their lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace zelmora
