// SPDX-License-Identifier: MIT
#include "game/state.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"

namespace recomp::game {

using namespace base;

namespace {

void appendJSONString(std::string& out, const std::string& s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    i += r.len;
    switch (r.cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': case '>': case '&': case 0x2028: case 0x2029:
        out += strf("\\u%04x", unsigned(r.cp));
        break;
      default:
        if (r.cp < 0x20) {
          out += strf("\\u%04x", unsigned(r.cp));
        } else {
          appendRune(out, r.cp);  // an invalid byte becomes U+FFFD
        }
    }
  }
  out += '"';
}

}  // namespace

std::string encodeState(const State& s) {
  std::string out = "{\n  \"root\": ";
  appendJSONString(out, s.root);
  out += ",\n  \"game\": ";
  appendJSONString(out, s.game);
  out += ",\n  \"built\": ";
  appendJSONString(out, s.built);
  if (!s.shortcuts.empty()) {
    out += ",\n  \"shortcuts\": [";
    for (size_t i = 0; i < s.shortcuts.size(); i++) {
      out += i ? ",\n    " : "\n    ";
      appendJSONString(out, s.shortcuts[i]);
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

namespace {

// Longer than any path Windows takes (32 767 UTF-16 units): no folder of
// ours, and a text that long would only slow every frame that shows it.
constexpr size_t kMaxValue = 32767;

bool withinLimit(const std::string& v) {
  if (v.size() <= kMaxValue) return true;
  size_t chars = 0;
  for (size_t i = 0; i < v.size() && chars <= kMaxValue; chars++) i += decodeRune(v, i).len;
  return chars <= kMaxValue;
}

}  // namespace

void decodeState(const std::string& bytes, State& s) {
  nlohmann::json j;
  if (parseJson(bytes, j) || !j.is_object()) return;
  auto take = [&](const char* key, std::string& field) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string() && withinLimit(it->get_ref<const std::string&>())) field = it->get<std::string>();
  };
  take("root", s.root);
  take("game", s.game);
  take("built", s.built);
  if (auto it = j.find("shortcuts"); it != j.end() && it->is_array()) {
    s.shortcuts.clear();
    for (const nlohmann::json& p : *it)
      if (p.is_string()) s.shortcuts.push_back(p.get<std::string>());
  }
}

std::string statePath(const Manifest& m) {
  std::string base = configDir();
  if (base.empty()) base = homeDir();
  if (base.empty()) base = ".";
  return paths::join({base, kOwnFolder, m.name() + ".json"});
}

std::string defaultRoot() {
  std::string home = homeDir();
  return paths::join({home.empty() ? "." : home, "recomp"});
}

State loadState(const std::string& path) {
  State s;
  s.root = defaultRoot();
  std::string saved;
  if (Error e = readFile(path, saved); !e)
    decodeState(saved, s);
  else if (!e.is(Error::Kind::kNotFound))  // a state file that is there but unreadable counts as absent
    noteIgnored("reading the state file", e);
  // A build folder relative to wherever the program was started is no place
  // to build in.
  if (!paths::isAbs(s.root)) s.root = defaultRoot();
  return s;
}

Error saveState(const std::string& path, const State& s) {
  if (Error e = makeDirs(paths::dir(path))) return e;
  return replaceFile(path, encodeState(s), 0644);
}

}  // namespace recomp::game
