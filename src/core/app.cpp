#include "core/app.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/embedded.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/sys.h"
#include "core/text.h"

bool parseAccent(const std::string& text, Color& c) {
  std::string_view s = text;
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      d = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      d = ch - 'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + uint64_t(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  c = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
  return true;
}

static void appendJSONString(std::string& out, const std::string& s) {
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

std::string encodeState(const state& s) {
  std::string out = "{\n  \"root\": ";
  appendJSONString(out, s.Root);
  out += ",\n  \"game\": ";
  appendJSONString(out, s.Game);
  out += ",\n  \"built\": ";
  appendJSONString(out, s.Built);
  out += "\n}";
  return out;
}

void decodeState(const std::string& bytes, state& s) {
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  auto take = [&](const char* key, std::string& field) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) field = it->get<std::string>();
  };
  take("root", s.Root);
  take("game", s.Game);
  take("built", s.Built);
}

std::string repoDirOf(const Manifest& m, const std::string& root) { return paths::join({root, m.name()}); }

std::string App::repoDir() const { return repoDirOf(m, st.Root); }

void App::save() {
  (void)makeDirs(paths::dir(stPath));
  (void)replaceFile(stPath, encodeState(st), 0644);
}

void App::findLaunchers() {
  launchers.clear();
  static const std::vector<std::string> exts =
      windows ? std::vector<std::string>{".cmd", ".lnk", ".bat"} : std::vector<std::string>{".sh", ".command"};
  for (std::string& p : glob(paths::join({repoDir(), m.Play}))) {
    std::string e = toLower(paths::ext(p));
    if (std::find(exts.begin(), exts.end(), e) != exts.end()) launchers.push_back(std::move(p));
  }
  std::sort(launchers.begin(), launchers.end());
}

Error newAppFrom(std::string_view manifestJSON, std::unique_ptr<App>& out) {
  Manifest m;
  if (Error e = loadManifest(std::string(manifestJSON), m)) return Error::wrap("launcher.json", e);
  auto a = std::make_unique<App>();
  a->m = std::move(m);
  parseAccent(a->m.Accent, a->accent);
  static const char* names[] = {"regular", "bold", "mono"};
  for (int kind : {regular, bold, mono}) {
    Blob f = embeddedFont(kind);
    if (Error e = parseFont(f.data, f.size, names[kind], a->srcs[kind])) return e;
  }
  (void)setEnv("TARNWICK", "1");
  std::string base = configDir();
  if (base.empty()) base = homeDir();
  if (base.empty()) base = ".";
  a->stPath = paths::join({base, "tarnwick", a->m.name() + ".json"});
  std::string home = homeDir();
  a->st.Root = paths::join({home.empty() ? "." : home, "recomp"});
  std::string saved;
  if (readFile(a->stPath, saved)) decodeState(saved, a->st);
  if (a->m.isGame(a->st.Game)) {
    a->found = "The folder you chose before";
  } else if (std::string inBuild = paths::join({a->repoDir(), "game"}); a->m.isGame(inBuild)) {
    a->st.Game = inBuild;
    a->found = "Already in the build folder";
  } else {
    Manifest::Found f = a->m.findGame();
    a->st.Game = f.dir;
    a->found = f.found;
  }
  a->findLaunchers();
  if (!a->launchers.empty()) a->scr = scDone;
  out = std::move(a);
  return {};
}

Error newApp(std::unique_ptr<App>& out) { return newAppFrom(embeddedManifest().text(), out); }
