#include <windows.h>

#include "core/log.h"
#include "core/sys.h"

void alert(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), L"recomp installer", MB_OK | MB_ICONERROR);
}
