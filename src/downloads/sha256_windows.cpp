// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include "downloads/sha256.h"

namespace recomp::downloads {

// Computes SHA-256 through BCrypt: one provider handle lasts as long as the object, while begin()
// makes a new hash object for each digest. A failure clears ok, so update() skips its data and
// hex() gives "" until begin() succeeds.
struct Sha256::Impl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;

  Impl() { ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)); }
  ~Impl() {
    // The hash goes before the provider it was made from.
    drop();
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  }
  void drop() {
    if (hash) BCryptDestroyHash(hash);
    // Null keeps a later drop() from destroying the same handle twice.
    hash = nullptr;
  }
  // The hash object's memory is BCrypt's own (Windows 7 and later).
  void begin() {
    drop();
    ok = alg && BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { impl_->begin(); }
Sha256::~Sha256() = default;

void Sha256::update(const char* data, size_t n) {
  // BCryptHashData takes at most 4 GiB at a time.
  while (impl_->ok && n > 0) {
    // ULONG has 32 bits, so a larger n must be split: 2.5 GiB goes as 1, 1 and 0.5 GiB.
    ULONG piece = ULONG(n > 0x40000000 ? 0x40000000 : n);
    impl_->ok = BCRYPT_SUCCESS(BCryptHashData(impl_->hash, (PUCHAR)data, piece, 0));
    data += piece;
    n -= piece;
  }
}

std::string Sha256::hex() {
  unsigned char md[32];
  bool ok = impl_->ok && BCRYPT_SUCCESS(BCryptFinishHash(impl_->hash, md, sizeof(md), 0));
  impl_->begin();
  if (!ok) return "";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void Sha256::reset() { impl_->begin(); }

}  // namespace recomp::downloads
