// Points home, the XDG folders and the registry store at a scratch folder before any test
// runs, so nothing the module writes (its log, its settings) reaches the user's folders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace scratchhome {

struct ScratchHome {
    std::string dir;
    ScratchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemo-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        dir = pattern;
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

inline ScratchHome home;

}  // namespace scratchhome
