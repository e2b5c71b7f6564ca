// SPDX-License-Identifier: MIT
// Numbers as a user reads them, in the language in use (base/lang.h): the
// language's decimal mark and units. The one place that formats sizes,
// rates and spans of time for screens; the logs keep their English forms
// (durationText, downloads::sizeText).
#pragma once
#include <cstdint>
#include <string>

namespace recomp::base {

// v with digits after the decimal mark: "45.2", "45,2".
std::string localDecimal(double v, int digits);
// A size in bytes as the downloads count it (powers of 1000, one decimal):
// "512 bytes", "45.2 MB", "45,2 Mo". Rounded to the nearest tenth, or down
// or up (what is free, what is needed: a need never reads as less).
enum class Rounding { kNearest, kDown, kUp };
std::string localSize(uint64_t bytes, Rounding r = Rounding::kNearest);
// A size as a drive's properties show it (1024³ bytes a GB, to a tenth;
// whole MB below one): "41.2 GB", "41,2 Go", "512 MB". The room on a disk
// and what a build needs of it.
std::string localDriveSize(uint64_t bytes, Rounding r);
// A rate: "1.2 MB/s", "1,2 MB/s".
std::string localRate(double bytesPerSecond);
// A span cut to whole seconds in the language's units: "42s", "12m34s",
// "1h0m5s"; "12 min 34 s", "12分34秒".
std::string localDuration(double seconds);

}  // namespace recomp::base
