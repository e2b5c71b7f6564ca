// SPDX-License-Identifier: MIT
// Fallback fonts through fontconfig, the lookup every Linux desktop's text
// goes through, so the program picks what the user's other programs pick.
// The library (libfontconfig.so.1, with FreeType and the rest it needs) is
// loaded by the first lookup: text in the embedded faces never needs it.
#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/lang.h"
#include "base/log.h"
#include "base/text.h"
#include "ui/fallback.h"
#include "ui/scripts.h"

namespace recomp::ui {

using namespace base;

namespace {

#define RECOMP_FC_CALLS(X)                                                                                       \
  X(FcInitLoadConfigAndFonts) X(FcConfigDestroy) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontSort)      \
  X(FcFontSetDestroy) X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternAddString) X(FcPatternAddInteger)        \
  X(FcPatternAddBool) X(FcPatternGetString) X(FcPatternGetBool) X(FcPatternGetInteger) X(FcPatternGetCharSet)   \
  X(FcCharSetHasChar) X(FcGetDefaultLangs) X(FcStrListCreate) X(FcStrListNext) X(FcStrListDone) X(FcStrSetDestroy)

// fontconfig's functions, called through this table only.
struct Fc {
#define RECOMP_FC_MEMBER(f) decltype(&::f) f = nullptr;
  RECOMP_FC_CALLS(RECOMP_FC_MEMBER)
#undef RECOMP_FC_MEMBER
};

// The library, loaded once (never unloaded); null when it cannot be, which
// leaves characters without a fallback font, as a system without fonts
// would.
const Fc* fontconfig() {
  static const std::optional<Fc> lib = []() -> std::optional<Fc> {
    void* h = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      note(std::string("fallback fonts: cannot load fontconfig: ") + dlerror());
      return std::nullopt;
    }
    Fc f;
#define RECOMP_FC_FIND(fn)                                                  \
  f.fn = reinterpret_cast<decltype(f.fn)>(dlsym(h, #fn));                   \
  if (!f.fn) {                                                              \
    note("fallback fonts: libfontconfig.so.1 has no " #fn);                 \
    return std::nullopt;                                                    \
  }
    RECOMP_FC_CALLS(RECOMP_FC_FIND)
#undef RECOMP_FC_FIND
    return f;
  }();
  return lib ? &*lib : nullptr;
}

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
bool drawable(const Fc& fc, FcPattern* font) {
  FcChar8* format = nullptr;
  if (fc.FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string f = reinterpret_cast<const char*>(format);
  if (f != "TrueType" && f != "CFF") return false;
  FcBool color = FcFalse;
  return fc.FcPatternGetBool(font, FC_COLOR, 0, &color) != FcResultMatch || !color;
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
    if (!fc_) return;
    for (auto& [key, set] : sorted_) {
      if (set) fc_->FcFontSetDestroy(set);
    }
    if (config_) fc_->FcConfigDestroy(config_);
  }

  std::vector<FontFile> find(char32_t cp, FontKind kind) override {
    std::vector<FontFile> out;
    FcFontSet* set = sorted(kind, scriptOf(cp).lang);
    for (int i = 0; set && i < set->nfont && out.size() < kCandidates; i++) {
      const Fc& fc = *fc_;  // loaded: there is a set
      FcPattern* font = set->fonts[i];
      FcCharSet* chars = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (fc.FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !fc.FcCharSetHasChar(chars, cp) ||
          fc.FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !drawable(fc, font))
        continue;
      (void)fc.FcPatternGetInteger(font, FC_INDEX, 0, &index);
      // The bits above 16 name a variable font's instance: its outlines are
      // the default instance's for stb_truetype.
      FontFile f{reinterpret_cast<const char*>(file), index & 0xffff};
      // Bold text from a family without a bold face (most CJK fonts).
      int weight = FC_WEIGHT_REGULAR;
      (void)fc.FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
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
    // The first call loads the library and reads the configuration and the
    // font caches.
    if (!fc_ && !(fc_ = fontconfig())) return sorted_[key] = nullptr;
    const Fc& fc = *fc_;
    if (!config_ && !(config_ = fc.FcInitLoadConfigAndFonts())) return sorted_[key] = nullptr;
    FcPattern* p = fc.FcPatternCreate();
    fc.FcPatternAddString(p, FC_FAMILY,
                          reinterpret_cast<const FcChar8*>(kind == FontKind::kMono ? "monospace" : "sans-serif"));
    if (kind == FontKind::kBold) fc.FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_BOLD);
    // The language in use first (LANGUAGE=ja on a German desktop draws its
    // Han in a Japanese font), then the languages of the user's locale
    // (fontconfig reads FC_LANG, LC_ALL, LC_CTYPE and LANG), then the
    // script's own: a Japanese user's Han comes in a Japanese font, anyone
    // else's in a Chinese one.
    if (const std::string ui = fontconfigLang(base::language()); !ui.empty())
      fc.FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(ui.c_str()));
    FcStrSet* langs = fc.FcGetDefaultLangs();
    FcStrList* l = fc.FcStrListCreate(langs);
    while (FcChar8* s = fc.FcStrListNext(l)) fc.FcPatternAddString(p, FC_LANG, s);
    fc.FcStrListDone(l);
    fc.FcStrSetDestroy(langs);
    if (*lang) fc.FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    fc.FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    fc.FcConfigSubstitute(config_, p, FcMatchPattern);
    fc.FcDefaultSubstitute(p);
    FcResult result;
    FcFontSet* set = fc.FcFontSort(config_, p, FcFalse, nullptr, &result);
    fc.FcPatternDestroy(p);
    return sorted_[key] = set;
  }

  const Fc* fc_ = nullptr;  // loaded by the first lookup
  FcConfig* config_ = nullptr;
  std::map<std::pair<FontKind, std::string>, FcFontSet*> sorted_;
};

}  // namespace

std::unique_ptr<FontFinder> systemFonts() { return std::make_unique<Fontconfig>(); }

}  // namespace recomp::ui
