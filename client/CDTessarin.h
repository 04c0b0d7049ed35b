// The hosted viewer control: created by CLSID, embedded in a parent widget, called by DISPID.
// It keeps no document state; every answer comes from the control.
#pragma once

#include <QWidget>
#include <initializer_list>
#include <string>

#include "com/com.h"

namespace vantor {

class CDTessarin {
 public:
  CDTessarin() = default;
  ~CDTessarin();
  CDTessarin(const CDTessarin&) = delete;
  CDTessarin& operator=(const CDTessarin&) = delete;

  // Creates the control from its CLSID and its window inside parent. S_OK or the failure.
  vcom::HRESULT Create(QWidget* parent, vcom::ControlSite* site);
  QWidget* Window() const;
  vcom::IDispatch* Dispatch() const { return disp_.get(); }

  // A method call; the result as the control gives it (empty on failure).
  vcom::Variant Invoke(int32_t dispid, std::initializer_list<vcom::Variant> args = {});
  int32_t CallLong(int32_t dispid, std::initializer_list<vcom::Variant> args = {});
  std::string CallText(int32_t dispid);
  int32_t CallWithText(int32_t dispid, const std::string& utf8) { return CallLong(dispid, {vcom::Variant::FromUtf8(utf8)}); }

 private:
  vcom::ComPtr<vcom::IDispatch> disp_;
  vcom::ComPtr<vcom::IOleObject> ole_;
};

}  // namespace vantor
