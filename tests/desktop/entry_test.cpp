// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "desktop/desktop.h"

using namespace recomp;
using namespace recomp::base;
using namespace recomp::desktop;

// Checks the text helpers behind the launcher and menu entry: cleaning a printed folder path,
// making a slug, taking a launcher's name from its path and writing the desktop entry. Each test
// compares plain strings and shares no state with the others.
TEST(Desktop, TrimPicked) {
  struct Case {
    const char *printed, *want;
  } cases[] = {
      {"C:\\Games\\Dravenhold\\\r\n", "C:\\Games\\Dravenhold"},
      {"D:\\\n", "D:"},
      {"/\n", "/"},
      {"  /home/me/games//  \n", "/home/me/games"},
      {"\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimPicked(c.printed), c.want) << c.printed;
}

// Runs of other characters collapse to one hyphen, and none stays at either end. The space and the
// dropped capital in the third row leave a single hyphen.
TEST(Desktop, Slug) {
  struct Case {
    const char *in, *want;
  } cases[] = {{"Dravenhold (recomp)", "dravenhold-recomp"},
               {"A  B--c", "a-b-c"},
               {"Dravenhold \u00dcber", "dravenhold-ber"},
               {"(\u00e9)", ""},
               {"x\u212a", "xk"}};  // the Kelvin sign lower-cases to k
  for (const Case& c : cases) EXPECT_EQ(slug(c.in), c.want) << c.in;
}

TEST(Desktop, LauncherName) {
  EXPECT_EQ(launcherName(paths::join({"recomp", "dravenhold-recomp", "Dravenhold (recomp).cmd"})), "Dravenhold (recomp)");
  EXPECT_EQ(launcherName(paths::join({"r.d", "Dravenhold.Gold (recomp).sh"})), "Dravenhold.Gold (recomp)");
  EXPECT_EQ(launcherName(paths::join({"r.d", "noext"})), "noext");
}

TEST(Desktop, EntryEscapes) {
  std::string dir = paths::join({"/a b", "q\"x$y%z`w\\v"}, false);
  if (kWindows) return;  // the entry files are made elsewhere only
  EXPECT_EQ(desktopEntry(dir + "/L (recomp).sh"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=L (recomp)\n"
            "Comment=Recompiled for your computer, from your own copy of the game\n"
            "Exec=/bin/sh \"/a b/q\\\\\"x\\\\$y%%z\\\\`w\\\\\\\\v/L (recomp).sh\"\n"
            "Path=/a b/q\"x$y%z`w\\\\v\n"
            "Terminal=false\n");
  EXPECT_NE(desktopEntry("/x/Tab\tName.sh").find("Name=Tab\\tName\n"), std::string::npos);
}

// The launcher an entry runs comes back from the Exec line desktopEntry
// writes, whatever its path holds; an Exec line written any other way (the
// user's own, or one that runs something besides) gives none.
TEST(Desktop, EntryLauncher) {
  for (const char* launcher : {"/home/me/recomp/dravenhold-recomp/Dravenhold (recomp).sh",
                               "/b $uild\"q\"`x`\\y/100% Other\t(recomp).sh", "/a\\nb/c.sh"})
    EXPECT_EQ(entryLauncher(desktopEntry(launcher)), launcher) << launcher;
  const std::string ours = desktopEntry("/r/d/Dravenhold (recomp).sh");
  const std::string others[] = {
      replaceAll(ours, "Exec=/bin/sh ", "Exec=/usr/bin/evil "),
      replaceAll(ours, "(recomp).sh\"", "(recomp).sh\" --and-more"),
      replaceAll(ours, "Exec=/bin/sh \"/r/d/Dravenhold (recomp).sh\"", "Exec=/bin/sh /r/d/Dravenhold"),
      "[Desktop Entry]\nName=No Exec\n",
  };
  for (const std::string& e : others) EXPECT_EQ(entryLauncher(e), "") << e;
}
