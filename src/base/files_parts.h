// SPDX-License-Identifier: MIT
// The pieces of base/files.h that both systems' variants build on (files.cpp).
// Not for use outside the module.
#pragma once
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace recomp::base {

// replaceFile's first half: a new temporary file beside p ("<p>.tmp<random>"),
// made and held as createHeld makes and holds one, with data in it, on the
// disk (File::sync) and closed. tmp names it, held holds it; on a failure
// it is removed again.
Error writeHeldTemporary(const std::string& p, const std::string& data, unsigned mode, std::string& tmp,
                         FileLock& held);

}  // namespace recomp::base
