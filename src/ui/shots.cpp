// The screenshot mode: each screen staged with sample data in turn, captured
// six ticks later into screen-<n>.png, then the loop ends.
#include <chrono>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/sys.h"
#include "core/text.h"
#include "ui/raster.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

const char* const sampleLines[] = {
    "[2/11] Copying your copy of Skarncliff into game\\",
    "  Already in game\\ (skipping).",
    "",
    "[3/11] Vostrel: analysing vostmain.exe (seconds)",
    "  Already done (skipping).",
    "",
    "[4/11] Vostrel: finding every function (about 15 minutes, once)",
    "  Disassembling...",
};

const char* const sampleFailure[] = {
    "",
    "[1/11] Checking the tools the pipeline needs",
    "  Python: py -3",
    "  Visual Studio 2022 with the C++ tools is not installed.",
    "  Install the Visual Studio 2022 Build Tools with the C++ workload now (winget, about 3 GB, asks for admin)? yes",
    "",
    "Setup stopped: the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', "
    "then run Setup.cmd again.",
};

const char* const sampleReason =
    "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then run "
    "Setup.cmd again.";

// A folder that passes the manifest's file test: an empty file for the first
// alternative of every entry, wildcards filled in. Failures are not reported.
std::string sampleGame(const Manifest& m) {
  const std::string dir = paths::join({tempDir(), "SteamLibrary", "steamapps", "common", m.Game.Steam});
  (void)makeDirs(dir);
  for (const std::string& entry : m.Game.Files) {
    std::string name = entry.substr(0, entry.find('|'));
    name = replaceAll(replaceAll(name, "*", "game"), "?", "x");
    const std::string p = paths::join({dir, name});
    (void)makeDirs(paths::dir(p));
    (void)writeFile(p, "", 0644);
  }
  return dir;
}

}  // namespace

void App::shotScene() {
  if (frame % 8 != 1) return;
  std::lock_guard<std::mutex> lock(mu);
  start = Clock::now() - std::chrono::seconds(754);
  lines.assign(std::begin(sampleLines), std::end(sampleLines));
  step = 4;
  steps = 11;
  stepText = "Vostrel: finding every function (about 15 minutes, once)";
  msg.clear();
  switch (shotN) {
    case 0:
      st.Game = sampleGame(m);
      found = "Found in your Steam library";
      scr = scStart;
      break;
    case 1:
      st.Game.clear();
      scr = scStart;
      break;
    case 2:
      details = false;
      scr = scWork;
      break;
    case 3:
      details = true;
      scr = scWork;
      break;
    case 4:
      launchers = {paths::join({repoDir(), "Vostrel (recomp).cmd"}), paths::join({repoDir(), "Skarncliff (recomp).cmd"})};
      scr = scDone;
      break;
    case 5:
      logPath = "x";
      reason = sampleReason;
      lines.insert(lines.end(), std::begin(sampleFailure), std::end(sampleFailure));
      scr = scFail;
      break;
    default:
      quitting = true;
      break;
  }
}

void App::saveShot(Image& dst) {
  std::vector<uint8_t> rgba(size_t(dst.w) * size_t(dst.h) * 4);
  for (size_t i = 0; i < dst.px.size(); i++) {
    const uint32_t p = dst.px[i];
    rgba[4 * i + 0] = uint8_t(p >> 16);
    rgba[4 * i + 1] = uint8_t(p >> 8);
    rgba[4 * i + 2] = uint8_t(p);
    rgba[4 * i + 3] = uint8_t(p >> 24);
  }
  (void)makeDirs(shots);
  const std::string path = paths::join({shots, strf("screen-%lld.png", (long long)shotN)});
  std::string png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
      &png, dst.w, dst.h, 4, rgba.data(), dst.w * 4);
  (void)writeFile(path, png, 0666);
  shotN++;
}
