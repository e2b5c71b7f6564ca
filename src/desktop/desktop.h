// Desktop integration: starting launchers, opening folders, files and web
// pages in the system's handler, shortcuts, and the folder dialog.
#pragma once
#include <string>

// Hands a folder, file or web address to the system's default handler and
// returns at once; nothing is reported.
void open(const std::string& path);
// A name as a lower-case, hyphen-separated piece of a file name.
std::string slug(const std::string& s);
