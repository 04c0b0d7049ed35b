// The version block a deliverable carries in its file, read back by GetFileVersionText.
//
// Layout: the magic "VEMO-VERSIONINFO", a NUL, then NUL-terminated "name=value" strings,
// ended by an empty string. Names are the resource paths of a version resource, e.g.
// "\StringFileInfo\080404b0\FileVersion". The block sits in its own section so that the
// linker keeps it even though no code refers to it.
#pragma once

#define VEMO_VERSION_MAGIC "VEMO-VERSIONINFO"

#define VEMO_VERSION_BLOCK(ident, file_version, product_name)                                  \
  extern "C" __attribute__((used, section(".vemo_version"))) const char ident[] =               \
      VEMO_VERSION_MAGIC "\0"                                                                    \
      "\\StringFileInfo\\080404b0\\FileVersion=" file_version "\0"                               \
      "\\StringFileInfo\\080404b0\\ProductName=" product_name "\0"
