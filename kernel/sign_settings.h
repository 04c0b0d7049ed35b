// Texts the kernel writes into every signature it makes, read from the kernel's settings
// ("HKEY_CURRENT_USER\Software\Vemo\Kernel"). Other deliverables that check where a
// signature came from (the scripting library's provenance test) compile this same file, so
// both sides read one value the same way.
#pragma once

#include <string>

// The signature's ContactInfo: the value "SignContactInfo", else "https://www.vemo-seal.cn".
std::string SignContactInfo();
// The signature's Location: the value "SignLocation", else "Beijing".
std::string SignLocation();
