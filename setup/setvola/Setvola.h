// The set-up tool's jobs: write the seal-service settings into the registry store and into
// duz.ini (beside the program, then into the OFD reader plug-in's folder), and report what is
// stored now.
#pragma once

#include <cstdio>
#include <string>

#include "SetupIni.h"

// The key below HKEY_CURRENT_USER.
extern const char* const kVemoKey;

// 0; -3 the key can be neither opened nor created, or a value cannot be written; -4 bOnline is
// neither 0 nor 1 (nothing is written then).
int WriteRegistrySettings(const SetupConfig& config);
// The ten CRLF-ended lines of duz.ini.
std::string DuzIniText(const SetupConfig& config);
// 0; -1 the program's folder is unknown; -5 duz.ini cannot be written beside the program;
// -6 the copy into the plug-in's folder fails (reported on errors). Both files are replaced
// whole: written to a temporary file in the same folder and renamed over the old one.
// out_folder, when not empty, takes the place of the program's folder.
int WriteDuzIni(const SetupConfig& config, FILE* errors, const std::string& out_folder = {});
// The report of the registry values and of the plug-in's duz.ini.
void PrintConfiguration(FILE* out);

// The folder of the running program (no trailing slash); empty when unknown.
std::string GetProgramFolder();
// $VEMO_PROGRAM_FILES, else /opt.
std::string GetProgramFilesX86Folder();
// <program files>/VemoClient/OFDPlugin/Vemo/
std::string PluginFolder();
