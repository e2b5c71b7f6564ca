// SPDX-License-Identifier: MIT
// Colours: the palette every screen is drawn in, and the manifest's accent.
#pragma once
#include <cstdint>
#include <string>

namespace recomp::ui {

struct Color {
  uint8_t r, g, b, a;
  bool operator==(const Color&) const = default;
};

inline constexpr Color kBg{0x10, 0x13, 0x1a, 255};
inline constexpr Color kPanel{0x1a, 0x1f, 0x2b, 255};
inline constexpr Color kEdge{0x2a, 0x31, 0x42, 255};
inline constexpr Color kInk{0xe8, 0xea, 0xf0, 255};
inline constexpr Color kDim{0x9a, 0xa3, 0xb5, 255};
inline constexpr Color kGood{0x4c, 0xc3, 0x8a, 255};
inline constexpr Color kWarn{0xe5, 0xb4, 0x50, 255};
inline constexpr Color kBad{0xff, 0x6b, 0x6b, 255};
inline constexpr Color kBand{0x0b, 0x0e, 0x14, 255};    // the header's background
inline constexpr Color kLogBox{0x0a, 0x0c, 0x11, 255};  // behind the setup's output
inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kDanger{0xb8, 0x2e, 0x2e, 255};  // a button that removes, with a white label
inline constexpr Color kDefaultAccent{208, 52, 44, 255};

// The accent text "#rrggbb" (the "#" optional), read as a hexadecimal
// number of at most 32 bits whose low 24 bits are red, green and blue; false
// (c unchanged) for anything else.
bool parseAccent(const std::string& text, Color& c);
// c with d added to each of R, G and B, clamped to 0..255; opaque.
Color lighten(Color c, int d);

}  // namespace recomp::ui
