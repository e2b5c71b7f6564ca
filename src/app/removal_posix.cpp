// SPDX-License-Identifier: MIT
#include "app/removal.h"

namespace recomp::app {

// The system's own trees, and the folders that hold everyone's.
std::vector<SystemFolder> systemFolders() {
  return {{"/bin", true},   {"/boot", true}, {"/dev", true},   {"/etc", true},  {"/lib", true},
          {"/lib32", true}, {"/lib64", true}, {"/libx32", true}, {"/proc", true}, {"/sbin", true},
          {"/sys", true},   {"/usr", true},  {"/home", false},  {"/media", false}, {"/mnt", false},
          {"/opt", false},  {"/run", false}, {"/srv", false},   {"/tmp", false},  {"/var", false}};
}

}  // namespace recomp::app
