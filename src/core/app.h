// The one application record shared by start-up, the frame loop, the build
// task and the other background tasks, with the constants every part uses.
//
// Threads: the UI thread runs Layout, Update, Draw, click actions and queued
// closures. Background tasks (build, release check, folder dialogs) touch only
// the fields marked "mu" and hand work to the UI thread through `later`.
#pragma once
#include <array>
#include <deque>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/fonts.h"
#include "core/manifest.h"

extern const std::string version;  // the installer's version, fixed at build time
extern const std::string commit;   // the recompilation project's commit, fixed at build time

#ifdef _WIN32
inline constexpr bool windows = true;
#else
inline constexpr bool windows = false;
#endif

inline constexpr int LW = 900, LH = 580;  // the window in logical pixels

using screen = int64_t;
inline constexpr screen scStart = 0, scWork = 1, scDone = 2, scFail = 3;

inline constexpr int regular = 0, bold = 1, mono = 2;  // font kinds: index into srcs

struct Color {
  uint8_t r, g, b, a;
  bool operator==(const Color&) const = default;
};
inline constexpr Color bg{0x10, 0x13, 0x1a, 255};
inline constexpr Color panel{0x1a, 0x1f, 0x2b, 255};
inline constexpr Color edge{0x2a, 0x31, 0x42, 255};
inline constexpr Color ink{0xe8, 0xea, 0xf0, 255};
inline constexpr Color dim{0x9a, 0xa3, 0xb5, 255};
inline constexpr Color good{0x4c, 0xc3, 0x8a, 255};
inline constexpr Color warn{0xe5, 0xb4, 0x50, 255};
inline constexpr Color bad{0xff, 0x6b, 0x6b, 255};
inline constexpr Color defaultAccent{208, 52, 44, 255};

// A clickable area in logical pixels; a point is inside when min <= p < max.
struct IRect {
  int64_t minX, minY, maxX, maxY;
  bool contains(int64_t x, int64_t y) const { return minX <= x && x < maxX && minY <= y && y < maxY; }
};
struct hit {
  IRect r;
  std::function<void()> fn;
};

struct state {
  std::string Root;   // where the build folder is made
  std::string Game;   // the game folder; empty while unknown
  std::string Built;  // the commit of the last successful build
};

// What the window shell reports each tick.
struct Input {
  bool closed = false;      // the close button was pressed (or SIGINT/SIGTERM)
  int64_t leftTicks = 0;    // ticks the left button has been held; 1 in the tick it went down
  double cursorX = 0;       // cursor in device pixels
  double cursorY = 0;
  double scale = 1;         // the monitor's device scale factor
};

struct Image;  // a 32-bit pixel buffer (ui/raster.h)
struct Face;   // a sized font face (ui/text.h)

using Clock = std::chrono::system_clock;

class App {
 public:
  Manifest m;
  state st;
  std::string stPath;
  Color accent = defaultAccent;
  screen scr = scStart;
  std::string found;
  std::string msg;
  bool details = false;
  double k = 1;
  std::map<std::pair<int64_t, int>, std::shared_ptr<Face>> faces;
  std::array<FontSource, 3> srcs;
  int64_t frame = 0;
  std::vector<hit> hits;
  std::vector<hit> nextHits;
  bool hover = false;

  std::mutex mu;
  // Guarded by mu:
  std::deque<std::string> lines{""};  // at most 5000 after each out(); the last is the current line
  int64_t step = 0;
  int64_t steps = 0;
  std::string stepText;
  Clock::time_point start;
  int64_t pid = 0;
  std::string reason;
  std::string newTag;
  std::string newURL;
  std::vector<std::function<void()>> later;
  bool building = false;  // a build task is running; a new build waits until it has ended
  // End of the fields guarded by mu.

  std::string logPath;
  std::vector<std::string> launchers;
  std::string shots;
  int64_t shotN = 0;
  bool quitting = false;

  // Shell-facing state of the UI thread.
  Input in;
  bool pointer = false;         // show the pointer cursor (set by Update)
  int64_t shotSavedFrame = -1;  // the tick whose frame was captured last

  // --- core (app.cpp) ---
  std::string repoDir() const;
  void save();
  void findLaunchers();

  // --- build pipeline (pipeline/) ---
  void build();
  int64_t runBuild(const state& snap, std::FILE* logf);
  // path: the build log's path (logPath when the build started).
  void finish(int64_t code, std::FILE* logf, const std::string& path);
  void setReason(const std::string& s);
  void cancel();
  void out(std::string_view s, std::FILE* logf);

  // --- user interface (ui/) ---
  std::pair<int, int> Layout(int ow, int oh);
  bool Update();  // false: the frame loop ends normally
  void Draw(Image& dst);
  void drawStart(Image& dst);
  void drawWork(Image& dst);
  void drawDone(Image& dst);
  void drawFail(Image& dst);
  Face& face(double size, int kind);
  void text(Image& dst, std::string_view s, double x, double y, double size, int kind, Color c);
  double width(std::string_view s, double size, int kind);
  std::vector<std::string> wrap(std::string_view s, double size, int kind, double w);
  std::string fit(std::string_view s, double size, int kind, double w);
  void rect(Image& dst, double x, double y, double w, double h, Color c);
  void round(Image& dst, double x, double y, double w, double h, double r, Color c);
  void dot(Image& dst, double x, double y, Color c);
  void button(Image& dst, double x, double y, double w, double h, const std::string& label, bool primary, bool on,
              std::function<void()> fn);
  void card(Image& dst, double y, double h, const std::string& label);
  void shotScene();
  void saveShot(Image& dst);

  // --- desktop integration (desktop/) ---
  void pickFolder(const std::string& title, std::function<void(const std::string&)> then);
  void chooseGame();
  void chooseRoot();
  void play(const std::string& p);
  void desktop();
};

// Builds the record from the embedded manifest (or the given manifest bytes).
Error newApp(std::unique_ptr<App>& out);
Error newAppFrom(std::string_view manifestJSON, std::unique_ptr<App>& out);

// The accent text "#rrggbb" (the "#" optional) as a colour; false leaves c.
bool parseAccent(const std::string& text, Color& c);
// The state file's bytes: two-space indent, keys root, game, built, no final line break.
std::string encodeState(const state& s);
// Keys present with string values replace the fields; anything else is ignored.
void decodeState(const std::string& bytes, state& s);
// The build folder under a root.
std::string repoDirOf(const Manifest& m, const std::string& root);
