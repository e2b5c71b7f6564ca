// The release check: is there a newer release of the installer?
#pragma once
#include <string>
#include <string_view>
#include <utility>

// Asks the code host for repo's five latest releases (5-second limit) and
// returns the newer release's tag and page, or two empty strings.
std::pair<std::string, std::string> latest(const std::string& repo, const std::string& version);
// Picks the first release that is not a draft from a releases list; a tag
// equal to version, a page address that does not begin with "https://", or
// no such release gives two empty strings.
std::pair<std::string, std::string> newer(std::string_view list, const std::string& version);
