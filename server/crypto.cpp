// Password hashing, tokens and URL signatures on libsodium.
#include "server/crypto.h"

#include <sodium.h>

#include <mutex>
#include <vector>

#include "engine/core/files.h"

namespace kavro::cloud {

namespace {

// Turns secrets into forms that can be stored or checked, leaving randomness and cryptography to
// libsodium. Passwords get a slow salted hash, while tokens and file contents share a fast
// unsalted one. A signing key is loaded or created once, then signs messages and checks signatures
// by signing again. The free functions and the key factories first run the once-only library setup
// here, and a failed setup ends the process.
void InitSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) std::abort();  // no randomness: nothing here could be trusted
  });
}

// The computed length includes the terminating zero: 32 bytes need 44 characters, and 43 remain
// after pop_back.
std::string Base64Url(const unsigned char* bytes, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.pop_back();  // the terminating zero
  return out;
}

std::string Hex(const unsigned char* bytes, std::size_t n, bool upper = false) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  if (upper)
    for (char& c : out)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// The salt is random, so hashing one password twice gives different texts; compare with
// VerifyPassword, never with ==.
engine::Result<std::string> HashPassword(std::string_view password, const PasswordCost& cost) {
  InitSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit,
                            cost.memLimitBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return engine::fail("password hashing ran out of memory");
  return std::string(out);
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  InitSodium();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // Salt and cost are read from the hash itself, so old hashes still verify after the configured
  // cost changes.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string RandomToken() {
  InitSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Base64Url(bytes, sizeof bytes);
}

std::string RandomId() {
  InitSodium();
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes, true);
}

// Without a salt, equal tokens give equal digests, which lets a digest serve as a lookup key.
std::string TokenDigest(std::string_view token) {
  InitSodium();
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(hash, sizeof hash);
}

// Shares TokenDigest's algorithm, so a change there alters checksums too.
std::string Checksum(std::string_view bytes) {
  return TokenDigest(bytes);
}

engine::Result<SigningKey> SigningKey::FromHex(std::string_view hex) {
  InitSodium();
  SigningKey key;
  std::size_t length = 0;
  // With no ignore set and no end pointer, sodium_hex2bin rejects any character that is not a
  // hexadecimal digit.
  if (hex.size() != 64 ||
      sodium_hex2bin(key.key_, sizeof key.key_, hex.data(), hex.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != sizeof key.key_)
    return engine::fail("the signing key must be 64 hexadecimal digits");
  return key;
}

engine::Result<SigningKey> SigningKey::LoadOrCreate(const std::filesystem::path& file) {
  InitSodium();
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = engine::files::read(file);
    if (!text) return text.error();
    // The file is written with a newline, which must go because FromHex accepts exactly 64
    // characters.
    std::string hex = *text;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    auto key = FromHex(hex);
    if (!key) return engine::fail(file.string() + ": " + key.message());
    return key;
  }
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  const std::string hex = Hex(bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  // A key that could not be saved is not used: its signatures would stop verifying after a
  // restart.
  if (auto r = engine::files::writeAtomic(
          file, hex + "\n",
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      !r)
    return r.error();
  return FromHex(hex);
}

std::string SigningKey::Sign(std::string_view message) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key_);
  return Base64Url(mac, sizeof mac);
}

bool SigningKey::Verify(std::string_view message, std::string_view signature) const {
  const std::string expected = Sign(message);
  // The lengths must match first, because sodium_memcmp reads expected.size() bytes from both
  // sides.
  return expected.size() == signature.size() &&
         sodium_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

}  // namespace kavro::cloud
