// Private folders, the soft device with its time-stamp authority, the registered Nuv stand-in,
// recorded message boxes and scripted file choices for the preservation tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "../platform/nuv/nuv_env.h"
#include "MainDlg.h"
#include "timestamp/tsa.h"

namespace ambreltest {

using namespace nuvtest;

// Provides one shared Qt application and a fixture that lets the preservation panel run without a
// user. SetUp writes the authority's paths into the settings, then replaces message boxes and file
// choosers with handlers that record into boxes_ and filters_ and answer from answers_. Token and
// ForeignToken issue time stamps through vts, while the openssl helpers work out the expected
// times and digests independently. TearDown removes the handlers and deletes the folder the
// helpers write into.
inline QApplication& App() {
  // QApplication keeps references to argc and argv for its whole life, so they are static.
  static int argc = 1;
  static char name[] = "ambrel_test";
  static char* argv[] = {name, nullptr};
  // The platform is chosen while QApplication is constructed, so the variable has to be set before
  // that. A value already in the environment wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class AmbrelEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    base_ = SetUpEnvironment(true);
    device_ = getenv("VEMO_DEVICE");
    vw::reg::SetString(vts::kSettingsKey, "CertFile", device_ + "/tsa/cert.pem");
    vw::reg::SetString(vts::kSettingsKey, "KeyFile", device_ + "/tsa/key.p8");
    vw::reg::SetString(vts::kSettingsKey, "KeyPassFile", getenv("VEMO_NUV_PIN_FILE"));
    vw::reg::SetString(vts::kSettingsKey, "Roots", device_ + "/ca.pem");
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes_.push_back(r);
      return vw::IDOK;
    });
    vw::SetFileChooserHook([this](const vw::FileChooserRequest& request) -> std::optional<std::string> {
      filters_.push_back(request.filter);
      // With no scripted answer left the chooser reports a cancel, so a test cancels by queuing
      // nothing.
      if (answers_.empty()) return std::nullopt;
      auto a = answers_.front();
      answers_.pop_front();
      return a;
    });
  }
  void TearDown() override {
    // Both handlers capture this, so they are removed before the fixture goes away.
    vw::SetFileChooserHook(nullptr);
    vw::SetMessageBoxHandler(nullptr);
    fs::remove_all(base_);
  }

  // A token of the device's authority over data.
  std::string Token(const std::string& data) {
    auto authority = vts::ConfiguredAuthority();
    std::string request, token;
    EXPECT_TRUE(authority);
    EXPECT_EQ(vts::MakeRequest(data, request), vts::kOk);
    EXPECT_EQ(vts::IssueToken(*authority, request, token), vts::kOk);
    return token;
  }

  // A token of an authority that the settings do not trust.
  std::string ForeignToken(const std::string& data) {
    std::string d = base_ + "/foreign";
    fs::create_directories(d);
    // The certificate is self-signed and so does not chain to ca.pem, but its key usages suit time
    // stamping. A refusal of its tokens therefore comes from the missing trust.
    std::string out = Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + d + "/key.pem' -out '" + d +
                            "/cert.pem' -days 30 -subj '/CN=Foreign TSA' -addext "
                            "'extendedKeyUsage=critical,timeStamping' -addext 'keyUsage=critical,digitalSignature'");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    vts::Authority a{d + "/cert.pem", d + "/key.pem", "", "1.2.3.4", ""};
    std::string request, token;
    EXPECT_EQ(vts::MakeRequest(data, request), vts::kOk);
    EXPECT_EQ(vts::IssueToken(a, request, token), vts::kOk);
    return token;
  }

  // The token's time as openssl reads it, shown at +08:00 as the panel shows times.
  std::string OpensslTime(const std::string& token) {
    std::string path = base_ + "/t-" + std::to_string(counter_++) + ".der";
    WriteBytes(path, token);
    std::string text = Shell("openssl ts -reply -token_in -in '" + path + "' -text");
    size_t at = text.find("Time stamp: ");
    EXPECT_NE(at, std::string::npos) << text;
    struct tm tm {};
    const char* rest = strptime(text.c_str() + at + 12, "%b %d %H:%M:%S", &tm);
    EXPECT_TRUE(rest) << text;
    // "Jan  5 06:15:46.123 2025 GMT" or without the fraction: the year follows.
    std::string tail = rest;
    // Starting at the first blank skips a fraction: ".123 2025 GMT" and " 2025 GMT" both yield
    // 2025.
    size_t year = tail.find_first_of("0123456789", tail.find(' '));
    tm.tm_year = std::stoi(tail.substr(year, 4)) - 1900;
    // Adding the hours as seconds carries into the date: 20:30 GMT on 31 December becomes 4:30 on
    // 1 January.
    time_t t = timegm(&tm) + 8 * 3600;
    struct tm b {};
    gmtime_r(&t, &b);
    char buf[128];
    snprintf(buf, sizeof buf, "%d年%d月%d日 %d时%d分%d秒", b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
             b.tm_min, b.tm_sec);
    return buf;
  }

  std::string OpensslDigest(const std::string& algorithm, const std::string& path) {
    std::string out = Shell("openssl dgst -" + algorithm + " -binary '" + path + "' | base64 -w0");
    // Keeps the base64 line and drops whatever Shell's output holds after it. Without a newline
    // the whole text is returned.
    return out.substr(0, out.find('\n'));
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes_) t.push_back(b.text);
    return t;
  }

  std::string base_, device_;
  std::vector<vw::MessageBoxRecord> boxes_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> filters_;
  int counter_ = 0;
};

}  // namespace ambreltest
