// The progress sink of a document download: it moves the progress bar (child control 4) of
// the window it was given. It lives on its creator's stack for one download, which runs on
// the window's own thread.
#pragma once

#include <functional>

class QWidget;

class CBindCallback {
 public:
  explicit CBindCallback(QWidget* window) : m_window(window) {}

  // Sets the bar's range to 0 .. progressMax and its position to progress; without a window
  // it does nothing. The status arguments are not used. Always S_OK (0).
  long OnProgress(unsigned long progress, unsigned long progressMax, unsigned long statusCode,
                  const char16_t* statusText);

  // What DownloadFile takes as its progress argument, fed from libcurl's transfer progress.
  std::function<void(long long received, long long total)> Sink();

 private:
  QWidget* m_window;
};
