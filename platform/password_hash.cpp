#include "platform/password_hash.h"

#include <crypt.h>
#include <string.h>

#include <cstdlib>
#include <memory>

#include "platform/cp1250_literal.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

// crypt_ra's working memory, wiped and freed when the result is taken.
class CryptScratch {
 public:
  ~CryptScratch() {
    if (data_) {
      ::explicit_bzero(data_, static_cast<size_t>(size_));
      std::free(data_);
    }
  }
  // The hash of `phrase` with `setting`, or empty text when libcrypt fails.
  std::string Crypt(const std::string& phrase, const char* setting) {
    const char* out = ::crypt_ra(phrase.c_str(), setting, &data_, &size_);
    // A failure gives NULL or a text starting with '*', never a valid hash.
    if (out == nullptr || *out == '*') return std::string();
    return out;
  }

 private:
  void* data_ = nullptr;
  int size_ = 0;
};

// A setting whose salt gives the process its secret key.
const std::string& DigestSetting() {
  static const std::string setting = [] {
    std::unique_ptr<char, decltype(&std::free)> made(::crypt_gensalt_ra("$5$", 1000, nullptr, 0),
                                                     &std::free);
    if (!made) throw Exception("Nije moguće stvoriti sol lozinke"_cp1250);
    return std::string(made.get());
  }();
  return setting;
}

bool HasZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::string HashPassword(std::string_view password) {
  if (HasZeroByte(password)) throw Exception("Lozinka ne smije sadržavati znak 0"_cp1250);
  std::unique_ptr<char, decltype(&std::free)> setting(::crypt_gensalt_ra("$y$", 0, nullptr, 0),
                                                      &std::free);
  if (!setting) throw Exception("Nije moguće stvoriti sol lozinke"_cp1250);
  CryptScratch scratch;
  std::string hash = scratch.Crypt(std::string(password), setting.get());
  if (hash.empty()) throw Exception("Nije moguće izračunati sažetak lozinke"_cp1250);
  return hash;
}

bool PasswordMatchesHash(std::string_view password, const std::string& hash) {
  if (hash.empty() || HasZeroByte(password)) return false;
  CryptScratch scratch;
  std::string computed = scratch.Crypt(std::string(password), hash.c_str());
  return !computed.empty() && ConstantTimeEqual(computed, hash);
}

std::string QuickPasswordDigest(std::string_view password) {
  std::string text(password);
  // A zero byte would cut the text short; keep such passwords apart.
  if (HasZeroByte(text)) return std::string();
  CryptScratch scratch;
  return scratch.Crypt(text, DigestSetting().c_str());
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace zelmora
