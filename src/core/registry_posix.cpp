#include "core/registry.h"

std::string regValue(const std::string&) { return ""; }
