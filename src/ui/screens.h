// Values the screens derive from the App's fields in every frame.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// "Play " and the launcher's file name without its extension and a final
// "(recomp)": .../Dravenhold (recomp).cmd gives "Play Dravenhold".
std::string playLabel(const std::string& p);
// "Update to this version" when the last build was of another commit.
std::string rebuildLabel(const std::string& built);
// "Step n of m:  text", or the text alone before the first progress line.
std::string stepLabel(int64_t step, int64_t steps, const std::string& text);
// Share of the progress bar to fill: at least 0.02, the current step not done.
double progress(int64_t step, int64_t steps);
// Top of the failure screen's log box below n reason lines.
double boxTop(size_t reasonLines);
// The last n output lines that hold text, oldest first, without trailing spaces.
std::vector<std::string> tailLines(const std::deque<std::string>& lines, size_t n);
