// The server's secrets: password hashes (argon2id), random tokens and the form they are stored in
// (a hash, never the token), and the signatures of the expiring file URLs with their key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace kavro::cloud {

struct PasswordCost {
  unsigned long long opsLimit = 2;       ///< argon2id passes
  std::size_t memLimitBytes = 64 << 20;  ///< argon2id memory
};

/// The argon2id hash of a password in libsodium's self-describing text form.
engine::Result<std::string> HashPassword(std::string_view password, const PasswordCost& cost);
/// Whether `password` matches `hash` (made by HashPassword with any cost).
bool VerifyPassword(std::string_view password, const std::string& hash);

/// 32 random bytes as URL-safe base64 without padding (43 characters).
std::string RandomToken();
/// 8 random bytes as 16 upper-case hexadecimal digits (account and entity ids).
std::string RandomId();
/// What is stored for a token: a hash of it, so that a copy of the database signs nobody in.
std::string TokenDigest(std::string_view token);
/// A content checksum (hexadecimal BLAKE2b-256).
std::string Checksum(std::string_view bytes);

/// The key that signs file URLs: 32 bytes.
class SigningKey {
 public:
  /// From a setting: 64 hexadecimal digits.
  static engine::Result<SigningKey> FromHex(std::string_view hex);
  /// From `file`, made with owner-only permissions when missing. A file that exists but holds
  /// no key is an error (it is never overwritten).
  static engine::Result<SigningKey> LoadOrCreate(const std::filesystem::path& file);

  /// URL-safe base64 of the HMAC-SHA-256 of `message`.
  std::string Sign(std::string_view message) const;
  /// Compares in constant time.
  bool Verify(std::string_view message, std::string_view signature) const;

 private:
  unsigned char key_[32] = {};
};

}  // namespace kavro::cloud
