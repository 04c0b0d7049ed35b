// The replay control's methods: settings, data methods, showing and the replay worker.
#include "QuilletCtrl.h"

#include <json/json.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "JsonRead/JsonRead.h"
#include "QuilletLog.h"
#include "win32/win32.h"

namespace quillet {
namespace {

using vcom::BSTR;

// Text parameters arrive as BSTR and are read in the system code page, up to a zero byte.
std::string Narrow(const BSTR& s) {
  std::string t = vw::Utf16ToUtf8(s);
  size_t z = t.find('\0');
  return z == std::string::npos ? t : t.substr(0, z);
}
BSTR Wide(const std::string& s) { return vw::Utf8ToUtf16(vw::AnsiToUtf8(s)); }

int32_t ReadDecimal(const std::string& s) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

QImage ToImage(vg::HDC dc) {
  int w = 0, h = 0, bpp = 0, stride = 0;
  uint8_t* px = nullptr;
  if (!vg::SurfaceInfo(dc, &w, &h, &bpp, &stride, &px) || bpp != 32 || w <= 0 || h <= 0) return {};
  return QImage(px, w, h, stride, QImage::Format_ARGB32).copy();
}

// A surface for one drawing: cleared to transparent, so an unpainted background shows the
// host's window through.
vg::HDC NewSurface(int w, int h) {
  vg::HDC dc = vg::CreateSurfaceDC(std::max(w, 1), std::max(h, 1));
  int sw = 0, sh = 0, bpp = 0, stride = 0;
  uint8_t* px = nullptr;
  if (dc && vg::SurfaceInfo(dc, &sw, &sh, &bpp, &stride, &px)) std::memset(px, 0, static_cast<size_t>(stride) * sh);
  return dc;
}

// Point text above the MaxPointDataBytes setting is refused before it is copied, written or
// read: a page may hand the control any amount, and every byte costs time in each step.
const char* const kSettingsKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Quillet";
constexpr uint32_t kDefaultMaxPointDataBytes = 16u << 20;  // about two million points

size_t MaxPointDataBytes() {
  const std::optional<uint32_t> v = vw::reg::GetDword(kSettingsKey, "MaxPointDataBytes");
  return v && *v > 0 ? *v : kDefaultMaxPointDataBytes;
}

// The narrowed text, or nullopt (logged) when it is longer than the setting allows. A BSTR
// longer than the limit is refused before narrowing: no character narrows to nothing.
std::optional<std::string> LimitedPoints(const BSTR& s, const char* method) {
  const size_t limit = MaxPointDataBytes();
  std::optional<std::string> text;
  if (s.size() <= limit) text = Narrow(s);
  if (!text || text->size() > limit) {
    QLOG(VXLOG_ERROR, method << " point data above " << limit << " bytes refused");
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

CQuilletCtrl::CQuilletCtrl(vcom::Module* module) : Control(module, 300, 150) {
  StartModule();
  if (PointFilePath("sign_show_data.log").empty())
    QLOG(VXLOG_ERROR, "get temp path failed:" << get_last_error_text());
  pacing_ = [this](int ms) { Wait(ms); };
  notifier_ = new QObject();
}

CQuilletCtrl::~CQuilletCtrl() {
  // The worker reads this control until it has left: stop and join before anything goes.
  StopReplay();
  for (const char* name : {"sign_show_data.log", "sign_src_data.log"}) {
    std::string path = PointFilePath(name);
    if (!path.empty()) ::unlink(path.c_str());
  }
  delete notifier_;
}

std::string CQuilletCtrl::PointFilePath(const char* name) {
  std::string dir = vw::PrivateTempDir();
  return dir.empty() ? std::string() : dir + "/" + name;
}

void CQuilletCtrl::SetPacing(std::function<void(int)> pacing) {
  StopReplay();
  pacing_ = pacing ? std::move(pacing) : std::function<void(int)>([this](int ms) { Wait(ms); });
}

void CQuilletCtrl::Wait(int ms) {
  if (ms <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCv_.wait_until(lock, deadline, [this] { return stopShow_.load(); });
}

void CQuilletCtrl::StopReplay() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopShow_ = true;
  }
  waitCv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool CQuilletCtrl::WaitReplayEnd(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (animating_.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (worker_.joinable()) worker_.join();
  QCoreApplication::processEvents();
  return true;
}

void CQuilletCtrl::PostRepaint() {
  // Only the UI thread touches the window: the worker posts to the notifier, which lives
  // there and outlives the worker.
  QMetaObject::invokeMethod(
      notifier_,
      [this] {
        if (QWidget* w = ControlWindow()) w->update();
      },
      Qt::QueuedConnection);
}

RenderSettings CQuilletCtrl::Snapshot() const {
  RenderSettings s;
  s.points = m_ShowList;
  s.family = m_nDeviceFamily;
  // The drawing fills the control at the size its host placed it.
  const_cast<CQuilletCtrl*>(this)->ControlSize(&s.clientWidth, &s.clientHeight);
  s.bkColor = m_bkColor;
  s.transparent = m_bTransparent;
  s.penColor = m_penColor;
  s.penLevel = m_nPenLevel;
  s.widthRatio = m_fWidthRatio;
  s.sleepTime = m_nSleepTime;
  if (m_fShowRate > 0) s.scale = m_fShowRate;
  FitPointsInto(s);
  return s;
}

QImage CQuilletCtrl::Render(const RenderSettings& s, const RenderRun& run) const {
  vg::HDC dc = NewSurface(s.clientWidth, s.clientHeight);
  DrawScript(s, dc, run);
  QImage image = ToImage(dc);
  vg::DeleteDC(dc);
  return image;
}

QImage CQuilletCtrl::RenderAtOnce() const {
  RenderSettings s = Snapshot();
  RenderRun run;
  run.stopped = [this] { return stopShow_.load(); };
  run.wait = pacing_;
  return Render(s, run);
}

QImage CQuilletCtrl::LastReplayFrame() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return frame_.copy();
}

void CQuilletCtrl::RunReplay(RenderSettings s) {
  const char* names[] = {"", "use pc script function", "use android script function", "use ios script function"};
  if (s.family < kFamilyPc || s.family > kFamilyIos) {
    QLOG(VXLOG_ERROR, "not support script function= " << s.family);
    animating_ = false;
    return;
  }
  QLOG(VXLOG_INFO, names[s.family]);
  if (s.clientWidth <= 0 || s.clientHeight <= 0) {
    s.clientWidth = std::max(s.clientWidth, 1);
    s.clientHeight = std::max(s.clientHeight, 1);
  }
  vg::HDC dc = NewSurface(s.clientWidth, s.clientHeight);
  auto publish = [&] {
    QImage image = ToImage(dc);
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      frame_ = std::move(image);
    }
    PostRepaint();
  };
  RenderRun run;
  run.animate = true;
  run.stopped = [this] { return stopShow_.load(); };
  run.wait = pacing_;
  run.stepDrawn = publish;
  DrawScript(s, dc, run);
  {
    QImage image = ToImage(dc);
    std::lock_guard<std::mutex> lock(frameMutex_);
    frame_ = std::move(image);
  }
  vg::DeleteDC(dc);
  m_bShowImage = true;
  animating_ = false;
  PostRepaint();
}

void CQuilletCtrl::OnCreate() {
  if (QWidget* w = ControlWindow()) w->setObjectName("QuilletCtrl");
}

void CQuilletCtrl::OnDraw(QPainter& painter, const QRect&) {
  if (hideImage_) return;
  if (animating_) {
    std::lock_guard<std::mutex> lock(frameMutex_);
    painter.drawImage(0, 0, frame_);
    return;
  }
  if (!m_bShowImage || m_nDeviceFamily == kFamilyNone) return;
  painter.drawImage(0, 0, RenderAtOnce());
}

// ---------------------------------------------------------------- settings and showing

int32_t CQuilletCtrl::setScriptInfo(uint32_t* info, BSTR* pScriptData) {
  m_nScriptType = info ? static_cast<int>(*info) : 0;
  const std::optional<std::string> limited = LimitedPoints(pScriptData ? *pScriptData : BSTR(), "setScriptInfo");
  if (!limited) return -11;  // the points are not read: the shown ones stay
  // The show list is about to change: no replay may still be reading it.
  StopReplay();
  const std::string& text = *limited;
  // Pen points are biometric data: their length is logged, never the points.
  QLOG(VXLOG_INFO, "setScriptInfo input sign data length= " << text.size());
  if (text.empty()) {
    QLOG(VXLOG_ERROR, "input script data empty");
    return -15;
  }
  const std::string path = PointFilePath("sign_show_data.log");
  QLOG(VXLOG_INFO, "sign_show_data.log path= " << path);
  if (path.empty() || save_data_file(text, path) != 0) {
    QLOG(VXLOG_ERROR, "save_data_file fail= " << path);
    return -12;
  }
  if (!ReadParameters(path, 2)) {
    QLOG(VXLOG_ERROR, "read show param error");
    return -11;
  }
  QLOG(VXLOG_INFO, "read show param ok");
  m_fWidthRatio = 1.0f;
  // A reference size set before any fitting has no rated width to compare with: it stays
  // pending until one exists.
  if (m_bRefSet && m_nRatedWidth > 0) {
    m_fWidthRatio = static_cast<float>(m_nRefWidth) / static_cast<float>(m_nRatedWidth);
    m_bRefSet = false;
  }
  QLOG(VXLOG_INFO, "ref width / real width = " << m_fWidthRatio);
  return 0;
}

int32_t CQuilletCtrl::setPenWidth(int32_t penLevel) {
  if (penLevel > 0) {
    m_nPenLevel = penLevel;
    QLOG(VXLOG_INFO, "set pen level ok=" << penLevel);
    return 0;
  }
  QLOG(VXLOG_ERROR, "input pen level error=" << penLevel);
  return -5;
}

int32_t CQuilletCtrl::setBKColor(uint32_t color) {
  m_bTransparent = color == 0xFFFFFFFFu;
  m_bkColor = color & 0x00FFFFFFu;
  QLOG(VXLOG_INFO, "set bk color ok=" << color);
  return 0;
}

int32_t CQuilletCtrl::setSampleRate(int32_t lSampleRate) {
  QLOG(VXLOG_INFO, "input sample rate= " << lSampleRate);
  if (lSampleRate <= 0) {
    QLOG(VXLOG_ERROR, "input sample rate error");
    return -14;
  }
  m_nSleepTime = 1000 / lSampleRate;
  QLOG(VXLOG_INFO, "setSampleRate m_nSleepTime= " << m_nSleepTime);
  return 0;
}

int32_t CQuilletCtrl::setPenColor(const BSTR& strPenColor) {
  const std::string text = Narrow(strPenColor);
  QLOG(VXLOG_INFO, "input pen color= " << text);
  QLOG(VXLOG_INFO, "input pen color change to int= " << ReadDecimal(text));
  m_penColor = vg::RGB(0, 0, 0);
  return 0;
}

int32_t CQuilletCtrl::set_reference_size(int32_t nWidth, int32_t nHeight) {
  QLOG(VXLOG_INFO, "referense size w= " << nWidth << " ,h= " << nHeight);
  m_nRefWidth = nWidth;
  m_nRefHeight = nHeight;
  m_bRefSet = true;
  return 0;
}

int32_t CQuilletCtrl::showScript() {
  QLOG(VXLOG_INFO, "script type is= " << m_nScriptType);
  if (m_nScriptType == kScriptAnimate) {
    StopReplay();  // one replay at a time: an earlier one would draw over this one
    stopShow_ = false;
    m_bShowImage = false;
    hideImage_ = false;
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      frame_ = QImage();
    }
    animating_ = true;
    worker_ = std::thread([this, s = Snapshot()] { RunReplay(s); });
  } else if (m_nScriptType == kScriptAtOnce) {
    StopReplay();
    m_bShowImage = true;
    stopShow_ = false;
    hideImage_ = false;
  } else {
    QLOG(VXLOG_ERROR, "script type fail");
    return -8;
  }
  if (QWidget* w = ControlWindow()) w->repaint();
  return 0;
}

int32_t CQuilletCtrl::stopShowScript() {
  // Joining replaces the 80 ms sleep: the worker is gone when this returns, having marked
  // the drawing shown (stopped); a control that showed nothing yet stays idle.
  StopReplay();
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

int32_t CQuilletCtrl::showScriptImage() {
  if (m_bShowImage) {
    hideImage_ = false;
    if (QWidget* w = ControlWindow()) {
      w->show();
      w->update();
    }
    QLOG(VXLOG_INFO, "showScriptImage ok");
    return 0;
  }
  QLOG(VXLOG_ERROR, "showScriptImage fail");
  return 1;
}

int32_t CQuilletCtrl::hideScriptImage() {
  hideImage_ = true;
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

// ---------------------------------------------------------------- data methods

int32_t CQuilletCtrl::setShowRate(float fRate) {
  QLOG(VXLOG_INFO, "input show rate= " << fRate);
  if (!(fRate > 0)) return -13;
  m_fShowRate = fRate;
  return 0;
}

BSTR CQuilletCtrl::uncompressData(const BSTR& strCompressData, int32_t) {
  const std::string text = Narrow(strCompressData);
  QLOG(VXLOG_INFO, "input compress data length= " << text.size());
  if (text.empty()) {
    QLOG(VXLOG_ERROR, "input compress data empty");
    return {};
  }
  std::string out;
  switch (InflateZlib(decode_base64(text), &out)) {
    case InflateResult::Ok: break;
    case InflateResult::InitFailed:
      QLOG(VXLOG_ERROR, "inflateInit failed while decompressing");
      return {};
    case InflateResult::TooLarge:
      QLOG(VXLOG_ERROR, "uncompressData result above " << kMaxInflatedBytes << " bytes");
      return {};
    default:
      QLOG(VXLOG_ERROR, "Exception during zlib decompression");
      return {};
  }
  size_t z = out.find('\0');
  if (z != std::string::npos) out.resize(z);
  return Wide(out);
}

BSTR CQuilletCtrl::get_points_content(const BSTR& strBase64Short, int32_t lLength) {
  const std::optional<std::string> limited = LimitedPoints(strBase64Short, "get_points_content");
  if (!limited) return {};
  const std::string& text = *limited;
  QLOG(VXLOG_INFO, "input points content length= " << text.size() << " lLength= " << lLength);
  if (text.empty()) {
    QLOG(VXLOG_ERROR, "input points content empty");
    return {};
  }
  if (lLength <= 0) {
    QLOG(VXLOG_ERROR, "input points length error");
    return {};
  }
  if (m_nDeviceFamily == kFamilyPc) {
    const std::string bytes = decode_base64(text);
    std::string out;
    auto s16 = [&](size_t at) {
      return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    for (size_t i = 0; i + 6 <= bytes.size(); i += 6) {
      if (!out.empty()) out += "\r\n";
      out += std::to_string(s16(i)) + "," + std::to_string(s16(i + 2)) + "," + std::to_string(s16(i + 4));
    }
    if (out.empty()) {
      QLOG(VXLOG_ERROR, "get_points_content result empty");
      return {};
    }
    m_nDataSize = lLength / 6;
    return Wide(out);
  }
  if (m_nDeviceFamily == kFamilyAndroid || m_nDeviceFamily == kFamilyIos) {
    m_nDataSize = lLength;
    return Wide(text);
  }
  return {};
}

BSTR CQuilletCtrl::get_script_parameter(const BSTR& strJson, const BSTR& strJsonKey) {
  const std::string json = Narrow(strJson), key = Narrow(strJsonKey);
  if (json.empty()) {
    QLOG(VXLOG_ERROR, "get_script_parameter input json empty");
    return {};
  }
  if (key.empty()) {
    QLOG(VXLOG_ERROR, "get_script_parameter input key empty");
    return {};
  }
  Json::Value root;
  if (!vemo_json::Read(json, root)) {
    QLOG(VXLOG_ERROR, "get_script_parameter input json parse error");
    return {};
  }
  std::string answer;
  // Only texts and booleans have a text form here; numbers, non-empty arrays and objects,
  // and a top level that is no object answer empty like a missing key.
  if (root.isObject() && root.isMember(key)) {
    const Json::Value& v = root[key];
    if (v.isString()) answer = v.asString();
    else if (v.isBool()) answer = v.asBool() ? "true" : "false";
  }
  if (answer.empty()) {
    QLOG(VXLOG_ERROR, "get_script_parameter json key value empty");
    return {};
  }
  QLOG(VXLOG_INFO, "get_script_parameter json key value= " << answer);
  return Wide(answer);
}

int32_t CQuilletCtrl::get_sign_pionts_size() {
  if (m_nDataSize < 1) QLOG(VXLOG_ERROR, "get_sign_pionts_size m_nDataSize fail");
  return m_nDataSize;
}

int32_t CQuilletCtrl::setDeviceName(const BSTR& strDeviceName) {
  const std::string name = Narrow(strDeviceName);
  QLOG(VXLOG_INFO, "input device name= " << name);
  if (name.empty()) {
    QLOG(VXLOG_ERROR, "input device name empty");
    return -24;
  }
  const int code = DeviceCodeOf(name);
  if (name == "DEVICE_NULL") {
    m_nDeviceType = 2000;
    QLOG(VXLOG_ERROR, "setDeviceName device name is null= " << 2000);
    return -25;
  }
  if (code == 2000) {
    m_nDeviceType = 2000;
    m_nDeviceFamily = kFamilyPc;
    QLOG(VXLOG_ERROR, "setDeviceName not support device name= " << name);
    return -26;
  }
  m_nDeviceType = code;
  m_nDeviceFamily = FamilyOfCode(code);
  QLOG(VXLOG_INFO, "setDeviceName device type= " << code);
  return 0;
}

int32_t CQuilletCtrl::setDeviceSize(int32_t nWidth, int32_t nHeight) {
  QLOG(VXLOG_INFO, "device size: w=" << nWidth << " h=" << nHeight);
  if (nWidth < 1 || nHeight < 1) {
    QLOG(VXLOG_ERROR, "device size error");
    return -27;
  }
  m_nDeviceWidth = nWidth;
  m_nDeviceHeight = nHeight;
  return 0;
}

int32_t CQuilletCtrl::setPressMax(int32_t nPressMax) {
  QLOG(VXLOG_INFO, "press max= " << nPressMax);
  if (nPressMax < 0) {
    QLOG(VXLOG_ERROR, "press max error");
    return -28;
  }
  m_nPressMax = nPressMax;
  return 0;
}

int CQuilletCtrl::save_data_file(const std::string& text, const std::string& path) const {
  ::unlink(path.c_str());
  if (text.empty()) {
    QLOG(VXLOG_ERROR, "write log file failed");
    return -7;
  }
  // Written beside its final name and renamed: a reader never sees half a file.
  const size_t slash = path.rfind('/');
  const std::string tmp = vw::CreateUniqueFile(path.substr(0, slash), "sign", ".part");
  if (tmp.empty()) {
    QLOG(VXLOG_ERROR, "create file " << path << " failed");
    return -6;
  }
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    ::unlink(tmp.c_str());
    QLOG(VXLOG_ERROR, "create file " << path << " failed");
    return -6;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    QLOG(VXLOG_ERROR, "write log file failed");
    return -7;
  }
  return 0;
}

bool CQuilletCtrl::ReadParameters(const std::string& path, int listType) {
  if (::access(path.c_str(), F_OK) != 0) {
    QLOG(VXLOG_ERROR, "ReadParameters file not exist=" << path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    QLOG(VXLOG_ERROR, "not find sign data file=" << path);
    return false;
  }
  if (listType != 1 && listType != 2) {
    QLOG(VXLOG_ERROR, "ReadParameters not suppert npListType=" << listType);
    return false;
  }
  std::vector<PEN>& list = listType == 1 ? m_RatedList : m_ShowList;
  list.clear();
  std::string line;
  while (std::getline(in, line)) {
    // Read as into a 256-byte buffer: a longer line comes in pieces of 255 characters.
    for (size_t at = 0; at < line.size() || at == 0; at += 255) {
      std::string_view piece = std::string_view(line).substr(at, 255);
      PEN p;
      if (ParsePointLine(piece, m_nDeviceFamily, listType == 1, m_fShowRate, m_nSleepTime, &p))
        list.push_back(p);
      else
        QLOG(VXLOG_ERROR, "data format fail, length= " << piece.size());
      if (line.size() <= 255) break;
    }
  }
  QLOG(VXLOG_INFO, (listType == 1 ? "ReadParameters m_pRatedList finish" : "ReadParameters m_pShowList finish"));
  return true;
}

int CQuilletCtrl::read_rated_param(const std::string& path) {
  if (ReadParameters(path, 1)) {
    QLOG(VXLOG_INFO, "read rated param ok");
    return 0;
  }
  QLOG(VXLOG_ERROR, "read rated param error");
  return -11;
}

vg::RECT CQuilletCtrl::get_rated_edge_rect() const {
  if (m_RatedList.empty()) return {0, 0, 0, 0};
  vg::RECT r{999999, 999999, 0, 0};
  // Every pen-down point counts: leaving the last two out placed the end of a short stroke
  // outside the control.
  for (const PEN& p : m_RatedList) {
    if (p.pressure <= 0) continue;
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  // Its size only: the corners are pen points, which the log never carries.
  QLOG(VXLOG_INFO, "rated edge rect size: " << int64_t{r.right} - r.left << " x " << int64_t{r.bottom} - r.top);
  return r;
}

std::string CQuilletCtrl::get_final_contents(int left, int top) const {
  if (m_RatedList.empty()) {
    QLOG(VXLOG_ERROR, "get_final_contents m_pRatedList empty");
    return {};
  }
  if (m_nDeviceFamily == kFamilyNone) return {};
  std::string out;
  for (const PEN& p : m_RatedList) {
    if (!out.empty()) out += "\r\n";
    // A pen-up point only breaks the stroke: its place is not a coordinate to move.
    if (p.pressure <= 0) {
      out += "0,0," + std::to_string(p.pressure);
    } else {
      out += std::to_string(int64_t{p.x} - left + m_nFitMargin) + "," +
             std::to_string(int64_t{p.y} - top + m_nFitMargin) + "," + std::to_string(p.pressure);
    }
    if (m_nDeviceFamily != kFamilyPc) out += "," + std::to_string(p.interval);
  }
  QLOG(VXLOG_INFO, "get_final_contents contents length= " << out.size());
  return out;
}

void CQuilletCtrl::ControlSize(int* cx, int* cy) {
  if (QWidget* w = ControlWindow()) {
    *cx = w->width();
    *cy = w->height();
  } else {
    GetExtent(cx, cy);
  }
}

BSTR CQuilletCtrl::get_format_points_content(const BSTR& strContents) {
  const std::optional<std::string> limited = LimitedPoints(strContents, "get_format_points_content");
  if (!limited) return {};
  const std::string& text = *limited;
  const std::string path = PointFilePath("sign_src_data.log");
  if (path.empty() || save_data_file(text, path) != 0) QLOG(VXLOG_ERROR, "save_data_file fail= " << path);
  if (m_fShowRate == 0.0f) {
    int cx = 0, cy = 0;
    ControlSize(&cx, &cy);
    QLOG(VXLOG_INFO, "src control size: w= " << cx << " h= " << cy);
    // Less than 11 pixels leaves no room after the 5-pixel margins: the scale would be
    // negative or infinite.
    if (cx < 11 || cy < 11) {
      QLOG(VXLOG_ERROR, "control too small to fit the points");
      return {};
    }
    m_fShowRate = 1;
    if (int rc = read_rated_param(path); rc != 0) {
      QLOG(VXLOG_ERROR, "get rated contents fail= " << rc);
      return {};
    }
    vg::RECT r = get_rated_edge_rect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 1 || h < 1) {
      QLOG(VXLOG_ERROR, "get rated edge rect fail,top= " << r.top << " ,left= " << r.left << " ,bottom= " << r.bottom
                                                         << " ,right= " << r.right);
      return {};
    }
    // The margin holds half the widest pen besides the 5 pixels, so that a stroke along the edge
    // of the points is not cut by the control's edge; a control less than four such margins
    // high or wide keeps 5 pixels, where the wider margin would cost the drawing too much room.
    RenderSettings area;
    area.clientWidth = cx;
    area.clientHeight = cy;
    const int margin = 5 + static_cast<int>(std::ceil(MaxPenWidth(area) / 2));
    m_nFitMargin = std::min(cx, cy) >= 4 * margin ? margin : 5;
    const int roomW = cx - 2 * m_nFitMargin, roomH = cy - 2 * m_nFitMargin;
    const float a = static_cast<float>(w) / static_cast<float>(h),
                c = static_cast<float>(roomW) / static_cast<float>(roomH);
    if (a > c) {
      m_fShowRate = static_cast<float>(roomW) / static_cast<float>(w);
      QLOG(VXLOG_INFO, "new client size: w= " << roomW << " h= " << static_cast<int>(roomW / a));
    } else {
      m_fShowRate = static_cast<float>(roomH) / static_cast<float>(h);
      QLOG(VXLOG_INFO, "new client size: w= " << static_cast<int>(roomH * a) << " h= " << roomH);
    }
  }
  if (int rc = read_rated_param(path); rc != 0) {
    QLOG(VXLOG_ERROR, "get rated contents fail= " << rc);
    return {};
  }
  vg::RECT r = get_rated_edge_rect();
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  if (w < 1 || h < 1) {
    QLOG(VXLOG_ERROR, "get rated edge rect fail,");
    return {};
  }
  m_nRatedWidth = static_cast<int>(w);
  m_nRatedHeight = static_cast<int>(h);
  const int64_t showW = w + 2 * m_nFitMargin, showH = h + 2 * m_nFitMargin;
  QLOG(VXLOG_INFO, "get_show_size width= " << showW);
  QLOG(VXLOG_INFO, "get_show_size height= " << showH);
  // A drawn area beyond this comes only from crafted points and would cost gigabytes a paint.
  constexpr int64_t kMaxShowSize = 16384;
  if (showW <= 0 || showH <= 0 || showW > kMaxShowSize || showH > kMaxShowSize) {
    QLOG(VXLOG_ERROR, "get_show_size size error");
    QLOG(VXLOG_ERROR, "get rated w,h fail= " << -21);
    return {};
  }
  m_ClientWidth = static_cast<int>(showW);
  m_ClientHeight = static_cast<int>(showH);
  // The control keeps the size its host placed it at; the fitted points lie inside it.
  if (QWidget* win = ControlWindow()) win->update();
  QLOG(VXLOG_INFO, "m_ClientWidth= " << m_ClientWidth);
  QLOG(VXLOG_INFO, "m_ClientHeight= " << m_ClientHeight);
  QLOG(VXLOG_INFO, "set show size ok");
  std::string out = get_final_contents(r.left, r.top);
  if (out.empty()) QLOG(VXLOG_ERROR, "final contents empty");
  return Wide(out);
}

}  // namespace quillet
