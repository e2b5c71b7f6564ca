// SPDX-License-Identifier: MIT
#include <openssl/evp.h>

#include "downloads/sha256.h"

namespace recomp::downloads {

// Computes SHA-256 in one OpenSSL context, which begin() restarts for each digest. A failed step
// clears ok; update() then does nothing and hex() gives "" until begin() succeeds again.
struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = false;
  ~Impl() { EVP_MD_CTX_free(ctx); }
  void begin() { ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1; }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { impl_->begin(); }
Sha256::~Sha256() = default;

void Sha256::update(const char* data, size_t n) {
  if (impl_->ok && n > 0) impl_->ok = EVP_DigestUpdate(impl_->ctx, data, n) == 1;
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = impl_->ok && EVP_DigestFinal_ex(impl_->ctx, md, &len) == 1 && len == 32;
  // A finished context takes no more data until it is initialised again; md already holds the
  // digest.
  impl_->begin();
  if (!ok) return "";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; i++) {
    // High half first: 0xa7 gives "a7".
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

void Sha256::reset() { impl_->begin(); }

}  // namespace recomp::downloads
