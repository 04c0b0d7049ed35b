// The online seal-status query: one JSON request to the configured seal server, over a
// framed TCP exchange or an HTTP POST through libtolv, and a JSON answer that must say
// code 0 and a seal status.
#include <json/json.h>

#include <memory>
#include <sstream>

#include "JsonRead/JsonRead.h"
#include "ModuleFrame.h"
#include "SkvChecks.h"
#include "VxLog.h"
#include "tolv.h"

namespace zeph {

namespace {

// Status answers are a few dozen bytes; anything near this is not a status answer.
constexpr int kMaxAnswer = 64 * 1024;

struct StatusExchange {
  std::string request;
  std::string first;   // first answer block of the TCP exchange, not used further
  std::string answer;
};

// JSON string with the bytes written as they are: only the quote, the backslash and the
// control characters are escaped, so seal names in any code page reach the server unchanged.
void AppendJsonString(std::string& out, const Bytes& text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

int RecvBlock(tolv_conn* conn, std::string& block) {
  unsigned char head[4];
  int r = tolv_comm_recv(conn, head, 4);
  if (r != 0) return r;
  int n = 0;
  r = tolv_util_b2i(head, &n);
  if (r != 4) return r == 0 ? -1 : r;
  if (n < 0 || n > kMaxAnswer) return -1;
  block.assign(static_cast<size_t>(n), '\0');
  return n == 0 ? 0 : tolv_comm_recv(conn, block.data(), n);
}

int TcpWorker(tolv_conn* conn, void* arg) {
  auto* ex = static_cast<StatusExchange*>(arg);
  int r = tolv_comm_send(conn, ex->request.data(), static_cast<int>(ex->request.size()));
  if (r != 0) return r;
  r = RecvBlock(conn, ex->first);
  if (r != 0) return r;
  return RecvBlock(conn, ex->answer);
}

bool HttpExchange(tolv_context* ctx, StatusExchange& ex) {
  tolv_http_request* req = nullptr;
  if (tolv_http_request_create(ctx, &req) != 0 || !req) return false;
  std::unique_ptr<tolv_http_request, void (*)(tolv_http_request*)> hold(req, tolv_http_request_free);
  tolv_http_head_set(req, "Content-Type", "application/json");
  tolv_http_handler(req, 2);
  tolv_http_body_set(req, ex.request.data(), static_cast<int>(ex.request.size()), 1);
  if (tolv_http_processEx(ctx, 0, req) != 0) return false;
  const char* data = nullptr;
  int len = 0;
  if (tolv_http_response_data_get(req, &data, &len) != 0 || len < 0 || len > kMaxAnswer) return false;
  ex.answer.assign(data ? data : "", data ? static_cast<size_t>(len) : 0);
  return true;
}

// A member holding an integer: a JSON string that is a whole decimal integer, or a JSON
// integer. Absent members, null, booleans, other texts and other kinds are refused.
bool ReadIntegerMember(const Json::Value& root, const char* key, int& value) {
  if (!root.isMember(key)) return false;
  const Json::Value& v = root[key];
  if (v.isString()) {
    std::string text = v.asString();
    if (text.empty() || text.size() > 10) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      n = n * 10 + (text[i] - '0');
    }
    if (text[0] == '-') n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    value = static_cast<int>(n);
    return true;
  }
  if (v.isInt() && !v.isBool()) {
    value = v.asInt();
    return true;
  }
  return false;
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if ((c >> 5) == 6) n = 1;
    else if ((c >> 4) == 14) n = 2;
    else if ((c >> 3) == 30) n = 3;
    else return false;
    if (n > s.size() - i - 1) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string BuildStatusRequest(const Bytes& sealCode, const Bytes& sealName, const Bytes& timeText) {
  std::string out = "{\"sealCode\":";
  AppendJsonString(out, sealCode);
  out += ",\"sealName\":";
  AppendJsonString(out, sealName);
  out += ",\"timestamp\":";
  AppendJsonString(out, timeText);
  out += "}\n";
  return out;
}

bool ReadStatusAnswer(const std::string& answer, int& sealStatus) {
  try {
    // The answer is UTF-8, which is this system's code page; text that is not UTF-8 is no answer.
    if (answer.empty() || !ValidUtf8(answer)) return false;
    Json::Value root;
    if (!vemo_json::Read(answer, root)) return false;
    if (!root.isObject()) return false;
    int code = -1, status = -1;
    if (!ReadIntegerMember(root, "code", code) || code != 0) return false;
    if (!ReadIntegerMember(root, "sealStatus", status)) return false;
    sealStatus = status;
    return true;
  } catch (...) {
    return false;
  }
}

int RequestSealStatus(const Bytes& sealCode, const Bytes& sealName, const Bytes& timeText) {
  const Bytes host = Config().serverHost;
  if (host.empty()) return SKV_NO_HOST;
  // The host goes to libtolv as a C text: a zero byte inside would cut it silently.
  if (host.find('\0') != Bytes::npos) return SKV_STATUS_CONTEXT;

  tolv_context* raw = nullptr;
  if (tolv_context_init(nullptr, &raw) != 0 || !raw) return SKV_STATUS_CONTEXT;
  std::unique_ptr<tolv_context, void (*)(tolv_context*)> ctx(raw, tolv_context_free);
  if (tolv_config_set(raw, "ServerHost", host.c_str()) != 0 || tolv_config_set(raw, "ServerTimeout", "500") != 0 ||
      tolv_config_set(raw, "LogLevel", "error") != 0 ||
      tolv_config_set(raw, "MaxAnswer", std::to_string(kMaxAnswer).c_str()) != 0 || tolv_config_end(raw) != 0)
    return SKV_STATUS_CONTEXT;

  if (sealCode.empty() || sealName.empty()) return SKV_STATUS_EXCHANGE;
  StatusExchange ex;
  ex.request = BuildStatusRequest(sealCode, sealName, timeText);

  const char* address = nullptr;
  if (tolv_config_get(raw, "ServerHost", &address) != 0 || !address) return SKV_STATUS_EXCHANGE;
  std::string prefix(address, strnlen(address, 3));
  bool ok = false;
  if (prefix == "tcp") {
    ok = tolv_worker_run(raw, &ex, TcpWorker) == 0;
  } else if (prefix == "htt") {
    ok = HttpExchange(raw, ex);
  }
  if (!ok) {
    VxLog::Printf(g_pLog, VXLOG_ERROR, "[SealStatus] exchange failed");
    return SKV_STATUS_EXCHANGE;
  }
  int status = -1;
  if (!ReadStatusAnswer(ex.answer, status)) return SKV_STATUS_EXCHANGE;
  return status != 0 ? SKV_STATUS_NOT_USABLE : SKV_OK;
}

}  // namespace zeph

SKV_API int SKV_Request_Eseal_Status(const char* sealCode, int codeLen, const char* sealName, int nameLen,
                                     const char* timestamp, int timestampLen) {
  try {
    return zeph::RequestSealStatus(zeph::ArgBytes(sealCode, codeLen), zeph::ArgBytes(sealName, nameLen),
                                   zeph::ArgBytes(timestamp, timestampLen));
  } catch (...) {
    return zeph::SKV_STATUS_EXCHANGE;
  }
}
