// Where the certificate viewer finds the Nuv library.
#pragma once

#include <string>

// Replaces path with libNuvAppCOM.so in the folder of the libCryptane.so that this process
// has already loaded (it is never loaded for this); leaves path unchanged when none is loaded
// or its name is not an absolute path.
void FindNuvLibraryBesideCryptane(std::string& path);

// FindNuvLibraryPath, else the folder of the loaded Cryptane library; empty when no file
// exists at either.
std::string FindNuvLibrary();
