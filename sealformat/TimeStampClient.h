// The module's time-stamp client over the time-stamp component and its configured authority.
#pragma once

#include <memory>

#include "AppOpt.h"

namespace zeph {
std::unique_ptr<ITimeStampClient> MakeDefaultTimeStampClient();
}
