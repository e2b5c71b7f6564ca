// One build from the click to its outcome, and the background release check.
#pragma once
#include <string>

#include "core/app.h"

inline constexpr const char* kCancelMessage = "Stopped. Build again to carry on: finished steps are kept.";

// The build log's path for a build that started at `start`.
std::string buildLogPath(const App& a, const std::string& root, Clock::time_point start);
// "recomp installer: <repo> at <commit>, <os>/<arch>\ngame: ...\nbuilding in: ...\n"
std::string buildLogHeader(const App& a, const state& snap);

// Asks for a newer release in the background; stores newTag and newURL once.
void startReleaseCheck(App& a);
