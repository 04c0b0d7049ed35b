// A class log with the viewer's threshold in a private file, read back record by record.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VxLog.h"

class LogCapture {
 public:
  LogCapture() {
    path_ = ::testing::TempDir() + "certlog-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".log";
    std::filesystem::remove(path_);
    log_ = new VxLog(4);
    EXPECT_TRUE(log_->Open(path_, nullptr, ""));
    previous_ = g_pLog;
    g_pLog = log_;
  }
  ~LogCapture() {
    g_pLog = previous_;
    delete log_;
    std::filesystem::remove(path_);
  }
  // The message of each record (what follows the head's tab), in order.
  std::vector<std::string> Messages() const {
    std::ifstream f(path_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = all.find("][TID:", pos)) != std::string::npos) {
      size_t tab = all.find('\t', pos);
      size_t end = all.find("\r\n", tab);
      out.push_back(all.substr(tab + 1, end - tab - 1));
      pos = end;
    }
    return out;
  }
  // The level tags of the records, in order ("ERROR", "WARN", ...).
  std::vector<std::string> Levels() const {
    std::ifstream f(path_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = all.find("][PID:", pos)) != std::string::npos) {
      size_t open = all.rfind('[', pos - 1);
      out.push_back(all.substr(open + 1, pos - open - 1));
      ++pos;
    }
    return out;
  }
  std::string Text() const {
    std::ifstream f(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
  VxLog* log_ = nullptr;
  VxLog* previous_ = nullptr;
};
