// The handwriting replay control: settings, point data, showing at once or animated.
#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuilletIds.h"
#include "QuilletPoints.h"
#include "QuilletRender.h"
#include "com/com.h"

class QObject;

namespace quillet {

class CQuilletCtrl final : public vcom::Control<CQuilletCtrl> {
 public:
  static constexpr const char* kTypeName = "Quillet Control";
  static constexpr uint32_t kMiscStatus = 0x20191;
  static constexpr uint32_t kPersistVersion = 0x00010000;

  explicit CQuilletCtrl(vcom::Module* module);
  static const vcom::DispatchTable& DispTable();
  static const vcom::DispatchTable& EventTable();

  // _DQuillet, in DISPID order.
  void AboutBox();
  int32_t setScriptInfo(uint32_t* info, vcom::BSTR* pScriptData);
  int32_t setPenWidth(int32_t penLevel);
  int32_t setBKColor(uint32_t color);
  int32_t setShowRate(float fRate);
  int32_t showScript();
  vcom::BSTR uncompressData(const vcom::BSTR& strCompressData, int32_t lLength);
  vcom::BSTR get_points_content(const vcom::BSTR& strBase64Short, int32_t lLength);
  vcom::BSTR get_script_parameter(const vcom::BSTR& strJson, const vcom::BSTR& strJsonKey);
  vcom::BSTR get_format_points_content(const vcom::BSTR& strContents);
  int32_t setSampleRate(int32_t lSampleRate);
  int32_t get_sign_pionts_size();
  int32_t setDeviceName(const vcom::BSTR& strDeviceName);
  int32_t setPenColor(const vcom::BSTR& strPenColor);
  int32_t stopShowScript();
  int32_t showScriptImage();
  int32_t hideScriptImage();
  int32_t set_reference_size(int32_t nWidth, int32_t nHeight);
  int32_t setDeviceSize(int32_t nWidth, int32_t nHeight);
  int32_t setPressMax(int32_t nPressMax);

  // ---- for tests and hosts in this library
  // The pacing seam: every wait of a replay goes through it (default: a steady-clock wait
  // that a stop ends early).
  void SetPacing(std::function<void(int ms)> pacing);
  bool Animating() const { return animating_.load(); }
  // Waits until an animated replay has ended (true) or the timeout passed.
  bool WaitReplayEnd(int timeoutMs);
  // The last frame an animated replay drew, and the whole drawing at once as a paint makes it.
  QImage LastReplayFrame() const;
  QImage RenderAtOnce() const;
  float WidthRatio() const { return m_fWidthRatio; }
  float ShowRate() const { return m_fShowRate; }
  int SleepTime() const { return m_nSleepTime; }
  int DeviceFamily() const { return m_nDeviceFamily; }
  size_t ShowPointCount() const { return m_ShowList.size(); }
  static std::string PointFilePath(const char* name);  // empty when the private folder is missing

  ~CQuilletCtrl() override;  // through Release only

 protected:
  void OnCreate() override;
  void OnDraw(QPainter& painter, const QRect& rect) override;
  std::vector<vcom::PropertyPageDesc> PropertyPages() override;

 private:
  RenderSettings Snapshot() const;
  QImage Render(const RenderSettings& s, const RenderRun& run) const;
  void StopReplay();  // signals the worker and joins it
  void RunReplay(RenderSettings s);
  void Wait(int ms);
  void PostRepaint();
  bool ReadParameters(const std::string& path, int listType);
  int read_rated_param(const std::string& path);
  vg::RECT get_rated_edge_rect() const;
  std::string get_final_contents(int left, int top) const;
  int save_data_file(const std::string& text, const std::string& path) const;
  void ControlSize(int* cx, int* cy);

  std::vector<PEN> m_RatedList;
  std::vector<PEN> m_ShowList;
  int m_nPenLevel = 0;
  int m_ClientWidth = 0, m_ClientHeight = 0;
  int m_nFitMargin = 5;  // pixels around the fitted points, set when they are fitted
  vg::COLORREF m_bkColor = vg::RGB(255, 255, 255);
  vg::COLORREF m_penColor = vg::RGB(0, 0, 0);
  int m_nDataSize = 0;
  int m_nSleepTime = 0;
  int m_nScriptType = 0;
  int m_nDeviceType = 0;
  float m_fShowRate = 0.0f;
  float m_fWidthRatio = 1.0f;
  int m_nRefWidth = 0, m_nRefHeight = 0;
  bool m_bRefSet = false;
  int m_nRatedWidth = 0, m_nRatedHeight = 0;
  int m_nDeviceWidth = 0, m_nDeviceHeight = 0;
  int m_nPressMax = 0;
  bool m_bTransparent = true;
  int m_nDeviceFamily = kFamilyNone;

  // Per control (one control's stop or hide never reaches another's replay).
  std::atomic<bool> m_bShowImage{false};
  std::atomic<bool> stopShow_{false};
  std::atomic<bool> hideImage_{false};
  std::atomic<bool> animating_{false};

  std::thread worker_;
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  std::function<void(int)> pacing_;
  mutable std::mutex frameMutex_;
  QImage frame_;
  QObject* notifier_ = nullptr;  // lives on the UI thread; repaints are posted to it
};

}  // namespace quillet
