#include "core/app.h"

const std::string version = INSTALLER_VERSION;
const std::string commit = RECOMP_COMMIT;
