// Class log: a stream logger kept open for the life of the logger. One process-wide
// logger per deliverable behind g_pLog (null while none exists).
#pragma once

#include <cstdint>
#include <fstream>
#include <streambuf>
#include <string>

enum VxLogLevel : int32_t {
  VXLOG_OK = 0,
  VXLOG_FATAL = 1,
  VXLOG_ERROR = 2,
  VXLOG_WARN = 3,
  VXLOG_INFO = 4,
  VXLOG_DEBUG = 5,
};

class VxLog : public std::ofstream {
 public:
  // Holds what is written until the stream is flushed, then hands it to the file whole, or drops
  // it when it would take the file past the process's file-size limit (ulimit -f): that write
  // would raise SIGXFSZ, which ends a host that does not ignore it, and a log must never end the
  // work it records.
  class RecordBuffer : public std::streambuf {
   public:
    explicit RecordBuffer(std::filebuf& file) : file_(file) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    std::filebuf& file_;
    std::string pending_;
  };

  // A threshold of exactly 5 is held as 4.
  explicit VxLog(int32_t threshold);
  ~VxLog() override;

  // Opens the file (emptied when it has reached 10 MiB, else appended to) and writes the
  // banner naming the module that contains moduleAddress (null: this library).
  // False for an empty path, a file that does not open, or a module path that cannot be had.
  bool Open(const std::string& path, const void* moduleAddress, const std::string& version);
  static bool IsOverSize(const std::string& path);
  bool Accepts(int32_t level) const { return level <= m_threshold; }
  int32_t Threshold() const { return m_threshold; }

  // Writes the record head (nothing when the level is not accepted, the file is not open or
  // no source path is given) and returns the stream for the message; the caller writes the
  // message, "\r\n" and flushes.
  std::ostream& WriteHead(int32_t level, const char* sourcePath, int line);
  // The head alone, as text (also used by tests).
  static std::string HeadText(int32_t level, const char* sourcePath, int line);
  static std::string DateTimeText();

  // printf-style record with this header and a fixed line as its location; 0 always.
  static int Printf(VxLog* log, int32_t level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Hands what is pending to the file, then closes it.
  void close();

 private:
  int32_t m_threshold;
  RecordBuffer m_records;
};

extern VxLog* g_pLog;

// One per traced call: an " [Enter]" line when made and a " [Leave]" line with the elapsed
// milliseconds when it goes out of scope.
class VxLogScope {
 public:
  VxLogScope(const char* sourcePath, const char* functionName, int line);
  ~VxLogScope();
  VxLogScope(const VxLogScope&) = delete;
  VxLogScope& operator=(const VxLogScope&) = delete;
  void WriteLine(int kind, int memoryMiB);

 private:
  char m_file[256] = {};
  char m_function[256] = {};
  int32_t m_line = 0;
  int32_t m_start = 0;
  int32_t m_elapsed = 0;
  bool m_active = false;
  std::string m_text;
};

#define VXLOG_SCOPE(name) VxLogScope vxLogScope_(__FILE__, name, __LINE__)

// Process committed private memory in MiB (0 below 1 MiB).
int VxLogMemoryMiB();
// The seal-format module's log folder: the per-user local application-data folder followed
// by "vemo_eseal/log/", created; empty when it cannot be made.
std::string VxLogEsealLogDir();
