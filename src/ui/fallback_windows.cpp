// SPDX-License-Identifier: MIT
// Fallback fonts through DirectWrite: the system's own fallback where it has
// one (Windows 8.1 and later), then the fonts Windows ships for the
// character's script, then, once per script, any font of the system's
// collection that has the character (under Wine the system's fallback names
// fonts that a Linux host seldom has, while its collection holds the host's
// fonts). dwrite.dll is loaded from the system's folder on the first lookup,
// so a program that never needs a fallback never loads it.
#include <windows.h>
#include <dwrite_2.h>

#include <map>
#include <string>
#include <utility>

#include "base/lang.h"
#include "base/text.h"
#include "base/win.h"
#include "ui/fallback.h"
#include "ui/scripts.h"

namespace recomp::ui {

using namespace base;

namespace {

// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The one character that the system's fallback is asked about, as the text
// to analyse: left to right, in the user's locale. It lives on the stack for
// one call, so its reference count is left alone.
class OneChar : public IDWriteTextAnalysisSource {
 public:
  OneChar(char32_t cp, const wchar_t* locale) : locale_(locale) {
    if (cp >= 0x10000) {
      text_[0] = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
      text_[1] = wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
      len_ = 2;
    } else {
      text_[0] = wchar_t(cp);
      len_ = 1;
    }
  }
  UINT32 length() const { return len_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteTextAnalysisSource)) {
      *out = static_cast<IDWriteTextAnalysisSource*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 pos, const WCHAR** text, UINT32* len) override {
    *text = pos < len_ ? text_ + pos : nullptr;
    *len = pos < len_ ? len_ - pos : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 pos, const WCHAR** text, UINT32* len) override {
    *text = pos > 0 && pos <= len_ ? text_ : nullptr;
    *len = pos > 0 && pos <= len_ ? pos : 0;
    return S_OK;
  }
  DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
    return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 pos, UINT32* len, const WCHAR** name) override {
    *len = pos < len_ ? len_ - pos : 0;
    *name = locale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 pos, UINT32* len, IDWriteNumberSubstitution** s) override {
    *len = pos < len_ ? len_ - pos : 0;
    *s = nullptr;
    return S_OK;
  }

 private:
  wchar_t text_[2] = {};
  UINT32 len_ = 0;
  const wchar_t* locale_;
};

// The fonts Windows ships for a script, in the order the system prefers them.
struct Shipped {
  const char* script;
  const wchar_t* families[5];
};
constexpr Shipped kShipped[] = {
    {"Hangul", {L"Malgun Gothic", L"Gulim", L"Dotum"}},
    {"Hiragana", {L"Yu Gothic UI", L"Meiryo UI", L"Meiryo", L"MS Gothic"}},
    {"Katakana", {L"Yu Gothic UI", L"Meiryo UI", L"Meiryo", L"MS Gothic"}},
    {"Bopomofo", {L"Microsoft JhengHei UI", L"Microsoft JhengHei", L"PMingLiU"}},
    {"Thai", {L"Leelawadee UI", L"Leelawadee", L"Tahoma"}},
    {"Lao", {L"Leelawadee UI", L"Lao UI", L"DokChampa"}},
    {"Khmer", {L"Leelawadee UI", L"Khmer UI", L"DaunPenh"}},
    {"Myanmar", {L"Myanmar Text"}},
    {"Hebrew", {L"Segoe UI", L"Tahoma"}},
    {"Arabic", {L"Segoe UI", L"Tahoma"}},
    {"Syriac", {L"Segoe UI Historic", L"Estrangelo Edessa"}},
    {"Thaana", {L"MV Boli"}},
    {"NKo", {L"Ebrima"}},
    {"Armenian", {L"Segoe UI", L"Sylfaen"}},
    {"Georgian", {L"Segoe UI", L"Sylfaen"}},
    {"Ethiopic", {L"Ebrima", L"Nyala"}},
    {"Tifinagh", {L"Ebrima"}},
    {"Devanagari", {L"Nirmala UI", L"Mangal"}},
    {"Bengali", {L"Nirmala UI", L"Vrinda"}},
    {"Gurmukhi", {L"Nirmala UI", L"Raavi"}},
    {"Gujarati", {L"Nirmala UI", L"Shruti"}},
    {"Oriya", {L"Nirmala UI", L"Kalinga"}},
    {"Tamil", {L"Nirmala UI", L"Latha"}},
    {"Telugu", {L"Nirmala UI", L"Gautami"}},
    {"Kannada", {L"Nirmala UI", L"Tunga"}},
    {"Malayalam", {L"Nirmala UI", L"Kartika"}},
    {"Sinhala", {L"Nirmala UI", L"Iskoola Pota"}},
    {"Tibetan", {L"Microsoft Himalaya"}},
    {"Mongolian", {L"Mongolian Baiti"}},
    {"Yi", {L"Microsoft Yi Baiti"}},
    {"Cherokee", {L"Gadugi", L"Plantagenet Cherokee"}},
    {"Canadian Aboriginal", {L"Gadugi", L"Euphemia"}},
    {"Javanese", {L"Javanese Text"}},
    {"Common", {L"Segoe UI Symbol", L"Segoe UI"}},
    {"Symbols and emoji", {L"Segoe UI Symbol", L"Segoe UI Emoji"}},
};

// Han in the user's own variant first: Japanese, Korean, Traditional or
// Simplified Chinese, then the others.
constexpr const wchar_t* kJapanese[] = {L"Yu Gothic UI", L"Meiryo", L"MS Gothic"};
constexpr const wchar_t* kKorean[] = {L"Malgun Gothic", L"Gulim"};
constexpr const wchar_t* kTraditional[] = {L"Microsoft JhengHei UI", L"Microsoft JhengHei", L"PMingLiU"};
constexpr const wchar_t* kSimplified[] = {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun"};

std::vector<const wchar_t*> hanFamilies(const std::wstring& locale) {
  auto starts = [&](const wchar_t* p) { return locale.rfind(p, 0) == 0; };
  std::vector<const wchar_t*> order[4] = {{std::begin(kSimplified), std::end(kSimplified)},
                                          {std::begin(kJapanese), std::end(kJapanese)},
                                          {std::begin(kKorean), std::end(kKorean)},
                                          {std::begin(kTraditional), std::end(kTraditional)}};
  size_t first = 0;
  if (starts(L"ja")) first = 1;
  if (starts(L"ko")) first = 2;
  if (starts(L"zh-TW") || starts(L"zh-HK") || starts(L"zh-MO") || starts(L"zh-Hant")) first = 3;
  std::vector<const wchar_t*> out = order[first];
  for (size_t i = 0; i < 4; i++) {
    if (i != first) out.insert(out.end(), order[i].begin(), order[i].end());
  }
  return out;
}

std::vector<const wchar_t*> shippedFamilies(const Script& s, const std::wstring& locale) {
  if (std::string(s.name) == "Han") return hanFamilies(locale);
  for (const Shipped& row : kShipped) {
    if (std::string(row.script) != s.name) continue;
    std::vector<const wchar_t*> out;
    for (const wchar_t* f : row.families) {
      if (f) out.push_back(f);
    }
    return out;
  }
  return {};
}

class MappedFont : public FontBytes {
 public:
  ~MappedFont() override {
    if (data) UnmapViewOfFile(data);
  }
};

class DirectWrite : public FontFinder {
 public:
  std::vector<FontFile> find(char32_t cp, FontKind kind) override {
    std::vector<FontFile> out;
    if (!start()) return out;
    const DWRITE_FONT_WEIGHT weight = kind == FontKind::kBold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL;
    auto add = [&](IDWriteFont* font) {
      FontFile f;
      if (fileOf(font, f)) {
        // Bold text from a family without a bold face: DirectWrite would
        // simulate it; so does the face.
        f.bolder = kind == FontKind::kBold && ((font->GetSimulations() & DWRITE_FONT_SIMULATIONS_BOLD) ||
                                               font->GetWeight() < DWRITE_FONT_WEIGHT_SEMI_BOLD);
        bool seen = false;
        for (const FontFile& o : out) seen = seen || o == f;
        if (!seen) out.push_back(std::move(f));
      }
    };
    if (fallback_) {
      OneChar text(cp, locale_.c_str());
      UINT32 mapped = 0;
      Com<IDWriteFont> font;
      FLOAT scale = 1;
      // No base family: the embedded face, which has no system name, lacks the character.
      if (SUCCEEDED(fallback_->MapCharacters(&text, 0, text.length(), collection_.get(), nullptr, weight,
                                             DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, &mapped,
                                             font.put(), &scale)) &&
          font && has(font.get(), cp))
        add(font.get());
    }
    const Script& script = scriptOf(cp);
    for (const wchar_t* family : shippedFamilies(script, locale_)) {
      Com<IDWriteFont> font;
      if (named(family, weight, font) && has(font.get(), cp)) add(font.get());
    }
    if (!out.empty()) return out;
    // The whole collection is searched once per script and weight; the
    // font found then is the answer for the script's other characters too
    // (Fallbacks checks that it has them).
    const auto key = std::make_pair(std::string(script.name), int(weight));
    auto it = scanned_.find(key);
    if (it != scanned_.end()) return it->second;
    const UINT32 n = collection_->GetFontFamilyCount();
    for (UINT32 i = 0; i < n && out.empty(); i++) {
      Com<IDWriteFontFamily> family;
      Com<IDWriteFont> font;
      if (SUCCEEDED(collection_->GetFontFamily(i, family.put())) &&
          SUCCEEDED(family->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                                 font.put())) &&
          has(font.get(), cp))
        add(font.get());
    }
    scanned_.emplace(key, out);
    return out;
  }

  Error open(const std::string& path, std::unique_ptr<FontBytes>& out) override {
    HANDLE file = CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Error::of("opening " + path + ": " + winErrorText(GetLastError()));
    LARGE_INTEGER size{};
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
      mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (!mapping) return Error::of("mapping " + path + ": " + (size.QuadPart > 0 ? winErrorText(err) : "empty"));
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const DWORD viewErr = GetLastError();
    CloseHandle(mapping);  // the view keeps the mapping
    if (!view) return Error::of("mapping " + path + ": " + winErrorText(viewErr));
    auto m = std::make_unique<MappedFont>();
    m->data = static_cast<const unsigned char*>(view);
    m->size = size_t(size.QuadPart);
    out = std::move(m);
    return {};
  }

 private:
  // Loads DirectWrite and the system's collection on the first call; false
  // when the system has neither.
  bool start() {
    if (started_) return bool(collection_);
    started_ = true;
    // The language in use ("zh_TW" as Windows names it, "zh-TW"), else the
    // user's locale: its Han variant comes first.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
    if (!base::language().empty()) {
      locale_ = widen(base::replaceAll(base::language(), "_", "-"));
    } else if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
      locale_ = name;
    }
    HMODULE dll = LoadLibraryExW(L"dwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    using CreateFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    auto create = dll ? reinterpret_cast<CreateFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "DWriteCreateFactory")))
                      : nullptr;
    if (!create ||
        FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), reinterpret_cast<IUnknown**>(factory_.put()))) ||
        FAILED(factory_->GetSystemFontCollection(collection_.put(), FALSE))) {
      collection_.reset();
      return false;
    }
    Com<IDWriteFactory2> factory2;
    if (SUCCEEDED(factory_->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(factory2.put()))))
      (void)factory2->GetSystemFontFallback(fallback_.put());
    return true;
  }

  static bool has(IDWriteFont* font, char32_t cp) {
    BOOL yes = FALSE;
    return SUCCEEDED(font->HasCharacter(UINT32(cp), &yes)) && yes;
  }

  bool named(const wchar_t* family, DWRITE_FONT_WEIGHT weight, Com<IDWriteFont>& font) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    Com<IDWriteFontFamily> f;
    return SUCCEEDED(collection_->FindFamilyName(family, &index, &exists)) && exists &&
           SUCCEEDED(collection_->GetFontFamily(index, f.put())) &&
           SUCCEEDED(f->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL, font.put()));
  }

  // The file of a font on the local disk, and its index in a collection.
  static bool fileOf(IDWriteFont* font, FontFile& out) {
    Com<IDWriteFontFace> face;
    UINT32 files = 1;
    Com<IDWriteFontFile> file;
    Com<IDWriteFontFileLoader> loader;
    Com<IDWriteLocalFontFileLoader> local;
    const void* key = nullptr;
    UINT32 keySize = 0, length = 0;
    if (FAILED(font->CreateFontFace(face.put())) || FAILED(face->GetFiles(&files, file.put())) || !file ||
        FAILED(file->GetReferenceKey(&key, &keySize)) || FAILED(file->GetLoader(loader.put())) ||
        FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), reinterpret_cast<void**>(local.put()))) ||
        FAILED(local->GetFilePathLengthFromKey(key, keySize, &length)))
      return false;
    std::wstring path(size_t(length) + 1, L'\0');
    if (FAILED(local->GetFilePathFromKey(key, keySize, path.data(), length + 1))) return false;
    path.resize(length);
    out.path = narrow(path);
    out.index = int(face->GetIndex());
    return true;
  }

  bool started_ = false;
  std::wstring locale_;
  Com<IDWriteFactory> factory_;
  Com<IDWriteFontCollection> collection_;
  Com<IDWriteFontFallback> fallback_;  // none before Windows 8.1
  std::map<std::pair<std::string, int>, std::vector<FontFile>> scanned_;  // by script and weight
};

}  // namespace

std::unique_ptr<FontFinder> systemFonts() { return std::make_unique<DirectWrite>(); }

}  // namespace recomp::ui
