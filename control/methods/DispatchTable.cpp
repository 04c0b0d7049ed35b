#include "methods/DispatchTable.h"

#include <strings.h>

namespace tessarin {

const MethodDesc* FindMethod(const char* name) {
  if (!name) return nullptr;
  for (const MethodDesc& m : kMethods)
    if (strcasecmp(m.name, name) == 0) return &m;
  return nullptr;
}

}  // namespace tessarin
