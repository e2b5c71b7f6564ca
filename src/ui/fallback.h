// SPDX-License-Identifier: MIT
// Fonts of the system's for the characters that the embedded faces lack (a
// Japanese, Korean or Chinese folder name, a setup's output in Thai): found
// through the system's own font lookup when a character first needs one,
// then kept for the life of the kit. The lookup and the first read of a file
// are blocking file I/O on the UI thread, once per font; a text whose
// characters are all in the embedded faces never starts either.
// fallback_posix.cpp asks fontconfig, fallback_windows.cpp DirectWrite.
// UI thread only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "ui/fonts.h"

namespace recomp::ui {

// A font in a file: index is the font's place in a collection (.ttc), else 0.
// bolder: the system has no bold face of its family for bold text, so the
// glyphs are made bolder by hand (as the system's text engines do).
struct FontFile {
  std::string path;
  int index = 0;
  bool bolder = false;
  bool sameFile(const FontFile& o) const { return path == o.path && index == o.index; }
  bool operator==(const FontFile&) const = default;
};

// The bytes of a font file, kept readable as long as this lives.
class FontBytes {
 public:
  virtual ~FontBytes() = default;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The system's way to find fonts.
class FontFinder {
 public:
  virtual ~FontFinder() = default;
  // Fonts that may have cp, best first, for text of kind (the same style
  // where the system has it: sans or monospace, bold, and for Han the
  // variant of the language in use, base::language()). Blocking: the first
  // call reads the system's font configuration.
  virtual std::vector<FontFile> find(char32_t cp, FontKind kind) = 0;
  // The bytes of a file that find named.
  virtual Error open(const std::string& path, std::unique_ptr<FontBytes>& out) = 0;
};

// fontconfig on Linux; on Windows DirectWrite's system fallback (Windows
// 8.1 and later), then the fonts Windows ships for the character's script,
// then any font of the system's collection that has it. Making it reads
// nothing: that waits for the first find.
std::unique_ptr<FontFinder> systemFonts();

class Fallbacks {
 public:
  // finder may be null: no font beyond the embedded ones.
  explicit Fallbacks(std::unique_ptr<FontFinder> finder);
  Fallbacks(const Fallbacks&) = delete;
  Fallbacks& operator=(const Fallbacks&) = delete;

  // A font that has cp, for text of kind, or null when no font has it (and
  // then, once per script, the diagnostic log says so). A font found for
  // this kind before comes first, so a text keeps to one fallback font
  // where it can; the system is asked once per character that none of
  // those has.
  const FontSource* font(char32_t cp, FontKind kind);
  // Whether f, found for text of kind, is to be drawn bolder than it is.
  bool bolder(const FontSource* f, FontKind kind) const;

  size_t searches() const { return searches_; }  // questions asked of the finder
  size_t opened() const { return files_.size(); }  // font files opened

 private:
  struct File {
    FontFile name;
    std::unique_ptr<FontBytes> bytes;
    FontSource src;
    bool ok = false;  // opened and parsed
  };
  const File& load(const FontFile& f);
  void tell(char32_t cp);

  std::unique_ptr<FontFinder> finder_;
  std::vector<std::unique_ptr<File>> files_;  // every file tried, by address for the faces
  std::array<std::vector<const FontSource*>, kFontKinds> chosen_;  // per kind, in the order found
  std::unordered_map<uint64_t, const FontSource*> byChar_;        // (cp, kind): the font, or null for none
  std::unordered_set<std::string> told_;                          // scripts the log has named
  std::unordered_set<uint64_t> bolder_;  // (font's place in files_, kind) to draw bolder
  size_t searches_ = 0;
};

}  // namespace recomp::ui
