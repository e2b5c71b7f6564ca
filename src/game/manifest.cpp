// SPDX-License-Identifier: MIT
#include "game/manifest.h"

#include "base/files.h"
#include "base/json.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/text.h"

namespace recomp::game {

using nlohmann::json;
using namespace base;

namespace {

// Decoding that names the key whose value has the wrong type. A null value
// leaves the field as it is.
struct Decoder {
  std::string err;

  bool fail(const std::string& where, const char* want, const json& v) {
    if (err.empty()) err = "\"" + where + "\" must be " + want + ", not " + v.type_name();
    return false;
  }
  void str(const json& o, const char* key, std::string& out, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_string()) return (void)fail(where, "a string", *it);
    out = it->get<std::string>();
  }
  void strList(const json& v, std::vector<std::string>& out, const std::string& where) {
    if (v.is_null()) return;
    if (!v.is_array()) return (void)fail(where, "a list of strings", v);
    out.clear();
    for (const json& e : v) {
      if (e.is_null()) {
        out.emplace_back();
      } else if (!e.is_string()) {
        return (void)fail(where, "a list of strings", v);
      } else {
        out.push_back(e.get<std::string>());
      }
    }
  }
  void bytes(const json& o, const char* key, uint64_t& out, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_number_unsigned()) return (void)fail(where, "a whole number of bytes", *it);
    out = it->get<uint64_t>();
  }
  bool object(const json& v, const std::string& where) { return v.is_object() || (!v.is_null() && fail(where, "an object", v)); }
};

}  // namespace

Error decodeManifest(const std::string& bytes, Manifest& m) {
  json j;
  if (Error e = base::parseJson(bytes, j)) return e;
  Decoder d;
  m = Manifest{};
  if (j.is_null()) return {};
  if (!j.is_object()) return Error::of(std::string("the manifest must be an object, not ") + j.type_name());
  d.str(j, "title", m.title, "title");
  d.str(j, "repo", m.repo, "repo");
  d.str(j, "accent", m.accent, "accent");
  if (auto it = j.find("note"); it != j.end() && d.object(*it, "note")) {
    for (auto& [k, v] : it->items()) {
      std::string s;
      if (!v.is_null() && !v.is_string()) d.fail("note/" + k, "a string", v);
      if (v.is_string()) s = v.get<std::string>();
      m.note[k] = s;
    }
  }
  if (auto it = j.find("game"); it != j.end() && d.object(*it, "game")) {
    d.str(*it, "name", m.game.name, "game/name");
    if (auto f = it->find("files"); f != it->end()) d.strList(*f, m.game.files, "game/files");
    d.str(*it, "steam", m.game.steam, "game/steam");
    if (auto r = it->find("registry"); r != it->end()) d.strList(*r, m.game.registry, "game/registry");
  }
  if (auto it = j.find("sources"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) {
      d.fail("sources", "a list of objects", *it);
    } else {
      for (const json& e : *it) {
        Source s;
        if (d.object(e, "sources")) {
          d.str(e, "repo", s.repo, "sources/repo");
          d.str(e, "ref", s.ref, "sources/ref");
          d.str(e, "dir", s.dir, "sources/dir");
        }
        m.sources.push_back(s);
      }
    }
  }
  if (auto it = j.find("setup"); it != j.end() && d.object(*it, "setup")) {
    for (auto& [k, v] : it->items()) d.strList(v, m.setup[k], "setup/" + k);
  }
  d.str(j, "play", m.play, "play");
  d.bytes(j, "space", m.space, "space");
  if (auto it = j.find("translations"); it != j.end() && d.object(*it, "translations")) {
    for (auto& [lang, t] : it->items()) {
      const std::string where = "translations/" + lang;
      if (!d.object(t, where)) continue;
      Translation& out = m.translations[lang];
      d.str(t, "title", out.title, where + "/title");
      d.str(t, "name", out.name, where + "/name");
      if (auto n = t.find("note"); n != t.end() && d.object(*n, where + "/note")) {
        for (auto& [k, v] : n->items()) {
          if (!v.is_null() && !v.is_string()) d.fail(where + "/note/" + k, "a string", v);
          if (v.is_string()) out.note[k] = v.get<std::string>();
        }
      }
    }
  }
  if (!d.err.empty()) return Error::of(d.err);
  return {};
}

const char* osName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string lastElement(const std::string& repo) {
  std::string r = repo;
  while (!r.empty() && r.back() == '/') r.pop_back();
  if (r.empty()) return ".";
  size_t at = r.rfind('/');
  return at == std::string::npos ? r : r.substr(at + 1);
}

std::string Manifest::name() const { return lastElement(repo); }

bool hasFile(const std::string& dir, const std::string& spec) {
  std::vector<std::string> alts = splitString(spec, "|");
  if (alts.size() > 1) {
    for (const std::string& a : alts)
      if (hasFile(dir, a)) return true;
    return false;
  }
  if (spec.find_first_of("*?[") == std::string::npos) return fileExists(paths::join({dir, spec}));
  std::string pattern = toLower(spec);
  for (const DirEntry& e : listDir(dir))
    if (paths::match(pattern, toLower(e.name)) && !e.dir) return true;
  return false;
}

bool Manifest::isGame(const std::string& dir) const {
  if (dir.empty()) return false;
  for (const std::string& f : game.files)
    if (!hasFile(dir, f)) return false;
  return true;
}

std::string Manifest::filesText() const {
  std::vector<std::string> entries;
  for (const std::string& f : game.files) {
    std::vector<std::string> kept, seen;
    for (const std::string& a : splitString(f, "|")) {
      std::string low = toLower(a);
      bool dup = false;
      for (const std::string& s : seen) dup = dup || s == low;
      if (dup) continue;
      seen.push_back(low);
      kept.push_back(a);
    }
    std::string t;
    // TRANSLATORS: file names joined: "a.exe or b.exe"; {files} may already hold an "or".
    for (size_t i = 0; i < kept.size(); i++) t = i ? tr("{files} or {file}", {{"files", t}, {"file", kept[i]}}) : kept[i];
    entries.push_back(t);
  }
  std::string out;
  // TRANSLATORS: what the game's folder must hold, joined: "a.exe and c.dat".
  for (size_t i = 0; i < entries.size(); i++) out = i ? tr("{files} and {file}", {{"files", out}, {"file", entries[i]}}) : entries[i];
  return out;
}

// The language in use, else the language alone ("pt" for pt_BR), else
// another region of it: a few map look-ups, as each frame asks.
const Translation* Manifest::translation() const {
  const std::string& lang = language();
  if (lang.empty() || translations.empty()) return nullptr;
  if (auto it = translations.find(lang); it != translations.end()) return &it->second;
  const std::string alone = lang.substr(0, lang.find('_'));
  if (auto it = translations.find(alone); it != translations.end()) return &it->second;
  auto it = translations.lower_bound(alone + "_");
  return it != translations.end() && startsWith(it->first, alone + "_") ? &it->second : nullptr;
}

const std::string& Manifest::localTitle() const {
  const Translation* t = translation();
  return t && !t->title.empty() ? t->title : title;
}

const std::string& Manifest::localGameName() const {
  const Translation* t = translation();
  return t && !t->name.empty() ? t->name : game.name;
}

const std::map<std::string, std::string>& Manifest::localNote() const {
  const Translation* t = translation();
  return t && !t->note.empty() ? t->note : note;
}

}  // namespace recomp::game
