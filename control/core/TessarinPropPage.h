// The control's one property page, "常规": a single placeholder text, since the control has
// no properties to edit.
#pragma once

#include "com/control.h"

class CTessarinPropPage final : public vcom::Object<CTessarinPropPage, vcom::IPropertyPage> {
 public:
  explicit CTessarinPropPage(vcom::Module* module) : Object(module) {}
  QWidget* CreatePage(QWidget* parent) override;
  std::string Caption() override { return "常规"; }
};
