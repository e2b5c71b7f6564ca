// SPDX-License-Identifier: MIT
#include "base/lang.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/catalog.h"
#include "base/log.h"
#include "base/text.h"

namespace recomp::base {

namespace {

// Turns English message ids into the user's language and picks that language. A lookup goes
// through inUse() to one catalog; where that has no text, the English given by the caller comes
// back, and fillIn puts in the values where there are any. chooseLanguage matches the wanted tags
// with the languages at hand, and useLanguage points the shared atomic current at a loaded
// catalog. Until useLanguage runs, current is null and lookups give English. Catalogs stay put
// once loaded, so a switch is one pointer store.
struct Loaded {
  std::string language;
  Catalog catalog;
};

// Every embedded catalog, read once (the first lookup or choice), never
// changed after: lookups on any thread need no lock.
const std::vector<std::unique_ptr<Loaded>>& loaded() {
  static const std::vector<std::unique_ptr<Loaded>> all = [] {
    std::vector<std::unique_ptr<Loaded>> out;
    for (const EmbeddedCatalog& c : embeddedCatalogs()) {
      auto l = std::make_unique<Loaded>();
      l->language = c.language;
      Error e = Catalog::read({reinterpret_cast<const char*>(c.data), c.size}, l->catalog);
      // A catalog that cannot be read is logged and still listed. This runs while the static is
      // being initialized, so nothing called from here may call loaded() again.
      noteIgnored(strf("the catalog of %s", c.language), e);
      out.push_back(std::move(l));
    }
    return out;
  }();
  return all;
}

// Has an empty language and an empty catalog, so lookups fall back to their ids. Serves both a
// null current and a language that useLanguage does not find.
const Loaded& english() {
  static const Loaded none;
  return none;
}

std::atomic<const Loaded*> current{nullptr};

const Loaded& inUse() {
  // Pairs with the release store in useLanguage: a thread that sees the pointer also sees the
  // finished catalog behind it.
  const Loaded* l = current.load(std::memory_order_acquire);
  return l ? *l : english();
}

}  // namespace

// --- lookups ---

std::string_view tr(std::string_view id) {
  std::string_view t = inUse().catalog.find(id);
  return t.empty() ? id : t;
}

std::string tr(std::string_view id, std::initializer_list<Arg> args) { return fillIn(tr(id), args); }

std::string trn(std::string_view one, std::string_view many, uint64_t n, std::initializer_list<Arg> args) {
  std::string_view t = inUse().catalog.findPlural(one, n);
  // The English rule, for a text the catalog lacks: only 1 is singular, so 0 takes many.
  if (t.empty()) t = n == 1 ? one : many;
  return fillIn(t, args);
}

std::string_view trc(std::string_view context, std::string_view id) {
  std::string_view t = inUse().catalog.findInContext(context, id);
  return t.empty() ? id : t;
}

// One pass from left to right; values are not scanned again, so braces inside a value stay as they
// are. With a = 5, "{a} {{a}} {b}" becomes "5 {a} {b}".
std::string fillIn(std::string_view text, std::initializer_list<Arg> args) {
  std::string out;
  out.reserve(text.size() + 32);
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    // Doubled braces are tried first, or "{{" would be taken for the start of a placeholder.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      i++;
      continue;
    }
    if (c == '{') {
      const size_t end = text.find('}', i);
      if (end != std::string_view::npos) {
        const std::string_view name = text.substr(i + 1, end - i - 1);
        const Arg* a = std::find_if(args.begin(), args.end(), [&](const Arg& x) { return x.name == name; });
        if (a != args.end()) {
          out += a->value;
          i = end;
          continue;
        }
      }
    }
    // An unknown name or an unclosed brace lands here too: just the brace is copied, and the scan
    // goes on right after it.
    out += c;
  }
  return out;
}

Message::Message(std::string_view id, std::initializer_list<Arg> args)
    : english_(fillIn(id, args)), shown_(fillIn(tr(id), args)) {}

Message::Message(std::string_view id, std::initializer_list<Arg> english, std::initializer_list<Arg> shown)
    : english_(fillIn(id, english)), shown_(fillIn(tr(id), shown)) {}

Message Message::both(std::string english, std::string shown) {
  Message m;
  m.english_ = std::move(english);
  m.shown_ = std::move(shown);
  return m;
}

Message Message::verbatim(std::string text) {
  Message m;
  // Has to be a copy, as the next line moves text away.
  m.english_ = text;
  m.shown_ = std::move(text);
  return m;
}

// --- the choice ---

std::vector<std::string> catalogLanguages() {
  std::vector<std::string> out;
  for (const auto& l : loaded()) out.push_back(l->language);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// "pt_BR.UTF-8" or "zh-Hant-TW" as its parts: "pt", "BR"; "zh", "Hant", "TW".
std::vector<std::string> tagParts(std::string_view tag) {
  tag = tag.substr(0, tag.find_first_of(".@"));
  std::vector<std::string> parts;
  for (const std::string& p : splitString(replaceAll(tag, "-", "_"), "_"))
    if (!p.empty()) parts.push_back(p);
  return parts;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

// A wanted tag runs through all its fallbacks before the next one is looked at: pt_PT then de,
// with de and pt_BR at hand, gives pt_BR.
std::string chooseLanguage(const std::vector<std::string>& wanted, const std::vector<std::string>& have) {
  auto has = [&](const std::string& l) { return std::find(have.begin(), have.end(), l) != have.end(); };
  for (const std::string& tag : wanted) {
    const std::vector<std::string> parts = tagParts(trimSpace(tag));
    if (parts.empty()) continue;
    const std::string lang = toLower(parts[0]);
    // English needs no catalog, so it ends the search even when a later tag has one.
    if (lang == "c" || lang == "posix" || lang == "en") return "";
    std::string script, region;
    for (size_t i = 1; i < parts.size(); i++) {
      // Four characters mean a script; the first part of another length is the region, and further
      // ones are dropped. Case is evened out, so PT-br becomes pt and BR.
      if (parts[i].size() == 4) script = toLower(parts[i]);
      else if (region.empty()) region = upper(parts[i]);
    }
    std::vector<std::string> tries;
    if (lang == "zh") {
      // A script outweighs the region: zh-Hans-TW gives zh_CN.
      const bool traditional = script == "hant" || (script.empty() && (region == "TW" || region == "HK" || region == "MO"));
      tries.push_back(traditional ? "zh_TW" : "zh_CN");
    } else {
      if (!region.empty()) tries.push_back(lang + "_" + region);
      tries.push_back(lang);
    }
    for (const std::string& t : tries)
      if (has(t)) return t;
    // The first match in the order of have wins. The underscore keeps a short code from matching a
    // longer one that starts alike.
    for (const std::string& h : have)
      if (startsWith(h, lang + "_")) return h;  // another region of the language
  }
  return "";
}

std::vector<std::string> languagesFromEnvironment(std::string (*get)(const char* name)) {
  std::vector<std::string> out;
  for (const std::string& l : splitString(get("LANGUAGE"), ":"))
    if (!l.empty()) out.push_back(l);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty value counts as unset. The first variable with a value hides the rest: LC_ALL=de_DE
    // with LANG=fr_FR adds just de_DE.
    if (std::string v = get(name); !v.empty()) {
      out.push_back(v);
      break;
    }
  }
  return out;
}

void useLanguage(std::string_view lang) {
  for (const auto& l : loaded()) {
    if (l->language == lang) {
      current.store(l.get(), std::memory_order_release);
      return;
    }
  }
  current.store(&english(), std::memory_order_release);
}

const std::string& language() { return inUse().language; }

}  // namespace recomp::base
