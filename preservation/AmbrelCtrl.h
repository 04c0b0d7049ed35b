// The preservation verification control: a window that the panel fills, the About box and
// one empty property page. It fires no events.
#pragma once

#include <QPointer>

#include "AmbrelIds.h"
#include "MainDlg.h"
#include "com/com.h"

namespace ambrel {

class CAmbrelCtrl final : public vcom::Control<CAmbrelCtrl> {
 public:
  static constexpr const char* kTypeName = "Ambrel Control";
  // Activate when visible, set client site first, inside-out, cannot link inside, recompose
  // on resize.
  static constexpr uint32_t kMiscStatus = 0x20191;
  static constexpr uint32_t kPersistVersion = 0x00010000;

  explicit CAmbrelCtrl(vcom::Module* module);
  static const vcom::DispatchTable& DispTable();
  static const vcom::DispatchTable& EventTable();

  // The control declares no object safety: a page may create it only where unmarked
  // controls are allowed.
  vcom::HRESULT QueryExtra(const vcom::IID&, void**) { return vcom::E_NOINTERFACE; }

  void AboutBox();

  CMainDlg* Panel() const { return m_mainDlg; }

 protected:
  void OnCreate() override;
  std::vector<vcom::PropertyPageDesc> PropertyPages() override;

 private:
  QPointer<CMainDlg> m_mainDlg;  // a child of the control's window, deleted with it
};

// The property page "General": an empty page of the dialog's size.
class CAmbrelPropPage final : public vcom::Object<CAmbrelPropPage, vcom::IPropertyPage> {
 public:
  explicit CAmbrelPropPage(vcom::Module* module) : Object(module) {}
  QWidget* CreatePage(QWidget* parent) override;
  std::string Caption() override { return "General"; }
};

}  // namespace ambrel
