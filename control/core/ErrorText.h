// The control's words for failures: one fixed table from result codes (the control's own,
// the kernel's and the certificate components' passed through it) to short texts.
#pragma once

#include <cstddef>

// The text of a result code in the system code page; "其他错误" for a code the table does not
// list. Reads no state, so it answers the same with or without a document or a last error.
const char* GetErrorText(int code);

// The table itself, for readers that check it whole.
struct ErrorTextEntry {
  int code;
  const char* text;
};
extern const ErrorTextEntry g_errorTexts[];
extern const std::size_t g_errorTextCount;
