// SPDX-License-Identifier: MIT
// Clean as the patterns define it, carried out by RE2: the peer that
// the tests and the benchmark hold Clean against.
#pragma once
#include <string>
#include <string_view>

std::string cleanReference(std::string_view s);
