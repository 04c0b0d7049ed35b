// The signing computer's operating system as the evidence record names it (ClientOS), made
// from an OS-version record. Pure: the control passes the record of the running system.
#pragma once

#include "cert/OIDStructure.h"
#include "osversion.h"

// Writes Name, Edition, ServicePack, Version ("major.minor.build") and OSArch; false, writing
// nothing, when the version could not be read or is 6.3 to 6.x, which the names table does
// not know.
bool FillClientOS(const vemo::osversion::OsVersionInfo& info, ClientOSInfo* os);
