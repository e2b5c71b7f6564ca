// SPDX-License-Identifier: MIT
// Fallback fonts through fontconfig, the lookup every Linux desktop's text
// goes through, so the program picks what the user's other programs pick.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "base/lang.h"
#include "base/text.h"
#include "ui/fallback.h"
#include "ui/scripts.h"

namespace recomp::ui {

using namespace base;

namespace {

// A font file mapped read-only: only the pages of the tables and glyphs that
// are read count against the program's memory, and they are the page
// cache's, shared with every other program that uses the font.
class MappedFont : public FontBytes {
 public:
  ~MappedFont() override {
    if (data) munmap(const_cast<unsigned char*>(data), size);
  }
};

// Fonts stb_truetype draws: TrueType and CFF outlines. Colour fonts (emoji
// bitmaps) would give glyphs that draw nothing.
bool drawable(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string f = reinterpret_cast<const char*>(format);
  if (f != "TrueType" && f != "CFF") return false;
  FcBool color = FcFalse;
  return FcPatternGetBool(font, FC_COLOR, 0, &color) != FcResultMatch || !color;
}

// A catalog's language as fontconfig names languages: "zh_TW" is "zh-tw".
std::string fontconfigLang(const std::string& lang) {
  std::string out = toLower(lang);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

class Fontconfig : public FontFinder {
 public:
  ~Fontconfig() override {
    for (auto& [key, set] : sorted_) {
      if (set) FcFontSetDestroy(set);
    }
    if (config_) FcConfigDestroy(config_);
  }

  std::vector<FontFile> find(char32_t cp, FontKind kind) override {
    std::vector<FontFile> out;
    FcFontSet* set = sorted(kind, scriptOf(cp).lang);
    for (int i = 0; set && i < set->nfont && out.size() < kCandidates; i++) {
      FcPattern* font = set->fonts[i];
      FcCharSet* chars = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp) ||
          FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !drawable(font))
        continue;
      (void)FcPatternGetInteger(font, FC_INDEX, 0, &index);
      // The bits above 16 name a variable font's instance: its outlines are
      // the default instance's for stb_truetype.
      FontFile f{reinterpret_cast<const char*>(file), index & 0xffff};
      // Bold text from a family without a bold face (most CJK fonts).
      int weight = FC_WEIGHT_REGULAR;
      (void)FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
      f.bolder = kind == FontKind::kBold && weight < FC_WEIGHT_DEMIBOLD;
      bool seen = false;
      for (const FontFile& o : out) seen = seen || o == f;
      if (!seen) out.push_back(std::move(f));
    }
    return out;
  }

  Error open(const std::string& path, std::unique_ptr<FontBytes>& out) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::of(strf("opening %s: %s", path.c_str(), strerror(errno)));
    struct stat st{};
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0) p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) return Error::of(strf("mapping %s: %s", path.c_str(), st.st_size > 0 ? strerror(err) : "empty"));
    auto m = std::make_unique<MappedFont>();
    m->data = static_cast<const unsigned char*>(p);
    m->size = size_t(st.st_size);
    out = std::move(m);
    return {};
  }

 private:
  // A few fonts per character: the first that parses and has it is taken.
  static constexpr size_t kCandidates = 4;

  // Every font, best first, for text of kind in the user's languages and
  // then lang: sorted once per pair, then walked for each character.
  FcFontSet* sorted(FontKind kind, const char* lang) {
    const auto key = std::make_pair(kind, base::language() + "/" + lang);
    auto it = sorted_.find(key);
    if (it != sorted_.end()) return it->second;
    // The first call reads the configuration and the font caches.
    if (!config_ && !(config_ = FcInitLoadConfigAndFonts())) return sorted_[key] = nullptr;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(kind == FontKind::kMono ? "monospace" : "sans-serif"));
    if (kind == FontKind::kBold) FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_BOLD);
    // The language in use first (LANGUAGE=ja on a German desktop draws its
    // Han in a Japanese font), then the languages of the user's locale
    // (fontconfig reads FC_LANG, LC_ALL, LC_CTYPE and LANG), then the
    // script's own: a Japanese user's Han comes in a Japanese font, anyone
    // else's in a Chinese one.
    if (const std::string ui = fontconfigLang(base::language()); !ui.empty())
      FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(ui.c_str()));
    FcStrSet* langs = FcGetDefaultLangs();
    FcStrList* l = FcStrListCreate(langs);
    while (FcChar8* s = FcStrListNext(l)) FcPatternAddString(p, FC_LANG, s);
    FcStrListDone(l);
    FcStrSetDestroy(langs);
    if (*lang) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcFontSet* set = FcFontSort(config_, p, FcFalse, nullptr, &result);
    FcPatternDestroy(p);
    return sorted_[key] = set;
  }

  FcConfig* config_ = nullptr;
  std::map<std::pair<FontKind, std::string>, FcFontSet*> sorted_;
};

}  // namespace

std::unique_ptr<FontFinder> systemFonts() { return std::make_unique<Fontconfig>(); }

}  // namespace recomp::ui
