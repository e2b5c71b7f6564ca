// SPDX-License-Identifier: MIT
// Links as this system makes them, for the tests of what must never follow
// one: the extraction and the removal of a tree, the files made new.
#pragma once
#include <string>

// A link at link to target (a folder when dir); false when this system
// makes none for us. Wine's CreateSymbolicLinkW reports success and makes
// nothing, so there the link is a POSIX one.
bool makeLink(const std::string& target, const std::string& link, bool dir);
// A junction at link to the folder target (Windows; elsewhere a link).
// Wine makes no junctions: there it is a POSIX link to the folder, which
// Wine shows as a folder's reparse point, as Windows shows a junction.
bool makeJunction(const std::string& target, const std::string& link);
// Wine shows a POSIX link to a folder as a reparse point, one to a file as
// a plain file: there a file link's replacement shows in the contents.
bool isLink(const std::string& p);
// A second name for the file at existing (a hard link); false when it
// cannot be made.
bool hardLink(const std::string& existing, const std::string& link);
