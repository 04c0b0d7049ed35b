// Compiled, never run: the scripting library's import declarations next to the kernel's own.
// A C function declared twice with different parameters does not compile, so a changed
// kernel export stops the build here.
#include "exports_batch.h"
#include "seal_exports.h"
#include "view_exports.h"

#include "orbisk_imports.h"
