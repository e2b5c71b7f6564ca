// SPDX-License-Identifier: MIT
// SHA-256 through OpenSSL's libcrypto, loaded (dlopen of the system's
// libcrypto.so.3) the first time a digest is taken: a start maps none of it.
#include <dlfcn.h>
#include <openssl/evp.h>

#include "downloads/sha256.h"

namespace recomp::downloads {

namespace {

#define RECOMP_EVP_CALLS(X) \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_sha256) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex)

struct Evp {
#define RECOMP_EVP_MEMBER(f) decltype(&::f) f = nullptr;
  RECOMP_EVP_CALLS(RECOMP_EVP_MEMBER)
#undef RECOMP_EVP_MEMBER
  bool ok = false;
};

// The library, loaded by the first caller, once (the others wait for it);
// one that cannot be loaded gives every digest as "" (a failed one).
const Evp& evp() {
  static const Evp e = [] {
    Evp f;
    void* h = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!h) return f;
#define RECOMP_EVP_FIND(fn)                                             \
  f.fn = reinterpret_cast<decltype(f.fn)>(::dlsym(h, #fn));             \
  if (!f.fn) return f;
    RECOMP_EVP_CALLS(RECOMP_EVP_FIND)
#undef RECOMP_EVP_FIND
    f.ok = true;
    return f;
  }();
  return e;
}

}  // namespace

struct Sha256::Impl {
  const Evp& lib = evp();
  EVP_MD_CTX* ctx = lib.ok ? lib.EVP_MD_CTX_new() : nullptr;
  bool ok = false;
  ~Impl() {
    if (ctx) lib.EVP_MD_CTX_free(ctx);
  }
  void begin() { ok = ctx && lib.EVP_DigestInit_ex(ctx, lib.EVP_sha256(), nullptr) == 1; }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { impl_->begin(); }
Sha256::~Sha256() = default;

void Sha256::update(const char* data, size_t n) {
  if (impl_->ok && n > 0) impl_->ok = impl_->lib.EVP_DigestUpdate(impl_->ctx, data, n) == 1;
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = impl_->ok && impl_->lib.EVP_DigestFinal_ex(impl_->ctx, md, &len) == 1 && len == 32;
  impl_->begin();
  if (!ok) return "";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; i++) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

void Sha256::reset() { impl_->begin(); }

}  // namespace recomp::downloads
