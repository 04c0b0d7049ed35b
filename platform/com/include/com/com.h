// The COM layer: identities, objects, variants, dispatch, events, registration and creation,
// object safety and controls. See platform/com/README.md.
#pragma once

#include "com/classreg.h"
#include "com/control.h"
#include "com/dispatch.h"
#include "com/events.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/safety.h"
#include "com/server.h"
#include "com/unknown.h"
#include "com/variant.h"
