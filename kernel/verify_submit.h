// The servers a document may be sent to: the list lives with the shared code (the control's
// HTTP exchanges read it too); the kernel and its callers take it from there.
#pragma once

#include "Util/server_list.h"
