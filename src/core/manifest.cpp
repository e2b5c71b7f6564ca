#include "core/manifest.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "core/files.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/sys.h"
#include "core/text.h"

using nlohmann::json;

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
  bool object(const json& v, const std::string& where) { return v.is_object() || (!v.is_null() && fail(where, "an object", v)); }
};

}  // namespace

Error loadManifest(const std::string& bytes, Manifest& m) {
  json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded()) {
    try {
      json again = json::parse(bytes);
      (void)again;
    } catch (const json::parse_error& e) {
      std::string what = e.what();
      size_t at = what.find("] ");
      return Error::of(at == std::string::npos ? what : what.substr(at + 2));
    }
    return Error::of("not valid JSON");
  }
  Decoder d;
  m = Manifest{};
  if (j.is_null()) return {};
  if (!j.is_object()) return Error::of(std::string("the manifest must be an object, not ") + j.type_name());
  d.str(j, "title", m.Title, "title");
  d.str(j, "repo", m.Repo, "repo");
  d.str(j, "accent", m.Accent, "accent");
  if (auto it = j.find("note"); it != j.end() && d.object(*it, "note")) {
    for (auto& [k, v] : it->items()) {
      std::string s;
      if (!v.is_null() && !v.is_string()) d.fail("note/" + k, "a string", v);
      if (v.is_string()) s = v.get<std::string>();
      m.Note[k] = s;
    }
  }
  if (auto it = j.find("game"); it != j.end() && d.object(*it, "game")) {
    d.str(*it, "name", m.Game.Name, "game/name");
    if (auto f = it->find("files"); f != it->end()) d.strList(*f, m.Game.Files, "game/files");
    d.str(*it, "steam", m.Game.Steam, "game/steam");
    if (auto r = it->find("registry"); r != it->end()) d.strList(*r, m.Game.Registry, "game/registry");
  }
  if (auto it = j.find("sources"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) {
      d.fail("sources", "a list of objects", *it);
    } else {
      for (const json& e : *it) {
        Source s;
        if (d.object(e, "sources")) {
          d.str(e, "repo", s.Repo, "sources/repo");
          d.str(e, "ref", s.Ref, "sources/ref");
          d.str(e, "dir", s.Dir, "sources/dir");
        }
        m.Sources.push_back(s);
      }
    }
  }
  if (auto it = j.find("setup"); it != j.end() && d.object(*it, "setup")) {
    for (auto& [k, v] : it->items()) d.strList(v, m.Setup[k], "setup/" + k);
  }
  d.str(j, "play", m.Play, "play");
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

std::string Manifest::name() const { return lastElement(Repo); }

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
  for (const std::string& f : Game.Files)
    if (!hasFile(dir, f)) return false;
  return true;
}

std::string Manifest::filesText() const {
  std::vector<std::string> entries;
  for (const std::string& f : Game.Files) {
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
    for (size_t i = 0; i < kept.size(); i++) t += (i ? " or " : "") + kept[i];
    entries.push_back(t);
  }
  std::string out;
  for (size_t i = 0; i < entries.size(); i++) out += (i ? " and " : "") + entries[i];
  return out;
}

std::vector<std::string> vdfLibraries(const std::string& t) {
  // "path", one or more of [\t\n\f\r ], then a quoted value of one or more
  // characters other than a double quote; non-overlapping, leftmost first.
  std::vector<std::string> libs;
  const std::string key = "\"path\"";
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  size_t i = 0;
  while ((i = t.find(key, i)) != std::string::npos) {
    size_t j = i + key.size(), ws = j;
    while (j < t.size() && space(t[j])) j++;
    if (j > ws && j < t.size() && t[j] == '"') {
      size_t close = t.find('"', j + 1);
      if (close != std::string::npos && close > j + 1) {
        libs.push_back(replaceAll(t.substr(j + 1, close - j - 1), "\\\\", "\\"));
        i = close + 1;
        continue;
      }
    }
    i++;
  }
  return libs;
}

std::vector<std::string> steamFolders() {
  if (kWindows) {
    return {regValue("HKCU\\Software\\Valve\\Steam\\SteamPath"),
            regValue("HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath"), "C:\\Program Files (x86)\\Steam"};
  }
  std::string home = homeDir();
  if (home.empty()) return {};
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const char* rel :
       {".local/share/Steam", ".steam/steam", ".steam/root", ".steam/debian-installation",
        ".var/app/com.valvesoftware.Steam/.local/share/Steam", ".var/app/com.valvesoftware.Steam/data/Steam",
        "snap/steam/common/.local/share/Steam"}) {
    std::string p = paths::join({home, rel});
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(p, ec);
    if (ec) continue;  // not there
    if (!seen.insert(real.string()).second) continue;  // the same folder through a link
    out.push_back(p);
  }
  return out;
}

std::vector<std::string> steamLibraries() {
  std::vector<std::string> libs;
  for (const std::string& folder : steamFolders()) {
    if (folder.empty() || !isDir(folder)) continue;
    libs.push_back(folder);
    std::string vdf;
    if (!readFile(paths::join({folder, "steamapps", "libraryfolders.vdf"}), vdf)) vdf.clear();
    for (std::string& lib : vdfLibraries(vdf)) libs.push_back(std::move(lib));
  }
  return libs;
}

Manifest::Found Manifest::findGame() const {
  for (const std::string& entry : Game.Registry) {
    std::string dir = regValue(entry);
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (isGame(dir)) return {dir, "Found on this computer"};
  }
  if (!Game.Steam.empty()) {
    for (const std::string& lib : steamLibraries()) {
      std::string dir = paths::join({lib, "steamapps", "common", Game.Steam});
      if (isGame(dir)) return {dir, "Found in your Steam library"};
    }
  }
  return {};
}
