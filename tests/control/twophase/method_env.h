// The environment of the method tests: a private home, a copy of the soft device logged in,
// scripted answers for choosers and boxes, the control's log, and calls by method name
// through the control's method table as a page's script makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "device_fixture.h"
#include "methods/DispatchTable.h"
#include "methods/MethodCall.h"
#include "qthost/qthost.h"

namespace mt {

using tessarin::Arg;
using tessarin::Value;

inline std::string B64(const std::string& text) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == text.size()) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}
inline std::string B64(const std::vector<unsigned char>& bytes) { return B64(std::string(bytes.begin(), bytes.end())); }

struct MethodTest : ::testing::Test {
  ctl::PrivateHome home;
  std::string device;
  std::string log;
  std::string dir;  // a working folder of the test's own

  void SetUp() override {
    ctl::App();
    device = testdev::make_device();
    testdev::use_device(device);
    ASSERT_EQ(LoginIn("", testdev::kPin), 0);
    vemo_log_init("Kalvo.log");
    log = vemo_log_get_path();
    dir = home.root + "/work";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    ClearSelectKeyID();
    Logout();
    unsetenv("VEMO_CRYPTANE_FAULTS");
  }

  std::string Log() const {
    const ctl::Bytes b = ctl::ReadFile(log);
    return std::string(b.begin(), b.end());
  }

  static Value Call(CTessarinCtrl& ctrl, const char* name, std::vector<Arg> args = {}) {
    const tessarin::MethodDesc* m = tessarin::FindMethod(name);
    EXPECT_NE(m, nullptr) << name;
    if (!m) return {};
    const tessarin::CallResult r = tessarin::CallMethod(ctrl, m->dispid, args);
    EXPECT_EQ(r.hr, tessarin::kS_OK) << name;
    return r.value;
  }
  static std::int32_t Long(const Value& v) { return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -99999; }
  static std::string Text(const Value& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<none>"; }
  static std::int32_t FileGetLastErrOf(CTessarinCtrl& ctrl) { return Long(Call(ctrl, "FileGetLastErr")); }
};

}  // namespace mt
