// The control's per-user settings: process-wide values that every control of the process
// shares, read from the console user's "software\Vemo\" key at each window creation.
#pragma once

struct UserSettings {
  int openType = 0;           // 0 the open command shows the file dialog, else the address dialog
  int bVerifyBeforeSign = 0;  // verify the document's signatures before each seal
  int customToolBar = 0;      // kept; nothing consults it
  int picDPI = 0;             // seal-picture resolution when neither 0 nor 96
  // verifyToolType bits 0, 1 and 2; once set, a flag stays set for the life of the process.
  bool verifyTimeStamp = false;  // bit 0: the signature check also checks its time stamp
  bool verifyCertFlag = false;   // bit 1: the flag given to WIN_VerifyCertByPos
  bool exportSignMenu = false;   // bit 2: the signature menu offers the evidence export
};

UserSettings& g_userSettings();

// Reads the five values; missing or malformed ones keep their settings.
void read_user_settings();
