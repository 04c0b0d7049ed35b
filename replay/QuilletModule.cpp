// The module: its log, identities and registration, the dispatch table of _DQuillet, the
// About box and the property page, and the library's exports.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>

#include "Common/CommonFunc.h"
#include "QuilletCtrl.h"
#include "QuilletLog.h"
#include "Util/vemo_util.h"

namespace quillet {

using namespace vcom;

namespace {

// Registers the control and its property page with one shared module object while the library
// loads, and supplies the tables and windows that hosts reach through them. The log comes later,
// at the first StartModule call, and the dispatch tables are built when first asked for.
// Registration writes into g_module, so g_module must stay defined above it: static objects of one
// source file are constructed in order of definition.
vcom::ServerModule g_module(&g_module);

// The class log lives from the module's start (the first control made after the library
// loaded) to its unload.
struct ModuleLife {
  ModuleLife() {
    // Without a module path no log is made and g_pLog is left as it was; QLOG tests that pointer,
    // so logging calls then do nothing.
    if (GetModulePath(&g_module).empty()) {
      std::fprintf(stderr, "%s\n", "没有找到Quillet模块路径，无法启动笔迹控件！");
      return;
    }
    const std::string dir = vemo_get_log_dir("", "VArovAze");
    auto* log = new VxLog(4);
    // The file name is joined on as it stands, so the directory text has to end with a separator.
    log->Open(dir + "Kalvo.log", &g_module, "1.1.0.32");
    // Published only after Open, so no QLOG call can reach the log before its file has been set
    // up.
    g_pLog = log;
    QLOG(VXLOG_INFO, "start to log......");
  }
  ~ModuleLife() {
    QLOG(VXLOG_INFO, "Finish to logging......");
    delete g_pLog;
    // Cleared after the delete so that a later QLOG skips its record instead of using the freed
    // log.
    g_pLog = nullptr;
  }
};

class CQuilletPropPage final : public Object<CQuilletPropPage, IPropertyPage> {
 public:
  explicit CQuilletPropPage(Module* m) : Object(m) {}
  QWidget* CreatePage(QWidget* parent) override {
    auto* page = new QWidget(parent);
    page->setObjectName("IDD_PROPPAGE_QUILLET");
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(QString::fromUtf8("Quillet Control"), page);
    text->setObjectName("IDC_STATIC");
    layout->addWidget(text);
    // The stretch takes the spare height and keeps the label at the top.
    layout->addStretch();
    return page;
  }
  // PropertyPages gives the same caption; change both together.
  std::string Caption() override { return "常规"; }
};

// The value is never read: initialising it is what runs the registration at load time, before a
// host can ask for a class.
const bool g_registered = [] {
  g_module.SetTypeLib({kLibidQuilletLib, "QuilletLib", "1.0", "",
                       {{kIidDQuillet, "_DQuillet"}, {kIidDQuilletEvents, "_DQuilletEvents"}}});
  ClassRegistration ctl;
  ctl.clsid = kClsidQuillet;
  ctl.typeName = "Quillet Control";
  ctl.progId = kProgIdQuillet;
  ctl.threadingModel = "Apartment";
  ctl.control = true;
  ctl.miscStatus = CQuilletCtrl::kMiscStatus;
  ctl.toolboxBitmap = 1;
  ctl.typeLib = kLibidQuilletLib;
  // Must equal the version given to SetTypeLib above, since a type library is looked up by its id
  // and version together.
  ctl.typeLibVersion = "1.0";
  g_module.AddClass({ctl, &CreateOf<CQuilletCtrl>});
  ClassRegistration page;
  page.clsid = kClsidQuilletPropPage;
  page.typeName = "Quillet Property Page";
  page.progId = kProgIdQuilletPropPage;
  g_module.AddClass({page, &CreateOf<CQuilletPropPage>});
  return true;
}();

}  // namespace

// A function-local static is constructed once, even when threads call this at the same moment;
// later calls do nothing.
void StartModule() { static ModuleLife life; }

// "no error" for 0, else the thread's last system error number in decimal.
std::string get_last_error_text() {
  // Read once, so the test and the text use the same value. Successful calls need not reset errno,
  // so the number may stem from an earlier failure: 2 gives "2".
  const int e = errno;
  return e == 0 ? std::string("no error") : std::to_string(e);
}

const DispatchTable& CQuilletCtrl::DispTable() {
  using C = CQuilletCtrl;
  // Late-binding hosts look methods up by these strings, so even the spelling get_sign_pionts_size
  // is part of the interface. A new method needs its DISPID, its declaration and a row here.
  static constexpr DispRow rows[] = {
      Method<&C::AboutBox>(DISPID_ABOUTBOX, "AboutBox", "", "shows the About box"),
      Method<&C::setScriptInfo>(DISPID_setScriptInfo, "setScriptInfo", "info,pScriptData",
                                "script type (1000 at once, 1001 animated) and the fitted point text to show"),
      Method<&C::setPenWidth>(DISPID_setPenWidth, "setPenWidth", "penLevel", "pen level, above 0"),
      Method<&C::setBKColor>(DISPID_setBKColor, "setBKColor", "color", "background colour; 0xFFFFFFFF none"),
      Method<&C::setShowRate>(DISPID_setShowRate, "setShowRate", "fRate", "display scale of the points, above 0"),
      Method<&C::showScript>(DISPID_showScript, "showScript", "", "shows the points at once or animated"),
      Method<&C::uncompressData>(DISPID_uncompressData, "uncompressData", "strCompressData,lLength",
                                 "Base64 of a zlib stream to its text"),
      Method<&C::get_points_content>(DISPID_get_points_content, "get_points_content", "strBase64Short,lLength",
                                     "stored points to point text"),
      Method<&C::get_script_parameter>(DISPID_get_script_parameter, "get_script_parameter", "strJson,strJsonKey",
                                       "the text of one top-level JSON key"),
      Method<&C::get_format_points_content>(DISPID_get_format_points_content, "get_format_points_content",
                                            "strContents", "point text fitted to the control"),
      Method<&C::setSampleRate>(DISPID_setSampleRate, "setSampleRate", "lSampleRate", "pc points per second"),
      Method<&C::get_sign_pionts_size>(DISPID_get_sign_pionts_size, "get_sign_pionts_size", "",
                                       "point count or length of the last point data"),
      Method<&C::setDeviceName>(DISPID_setDeviceName, "setDeviceName", "strDeviceName", "the recording device"),
      Method<&C::setPenColor>(DISPID_setPenColor, "setPenColor", "strPenColor", "pen colour (the pen stays black)"),
      Method<&C::stopShowScript>(DISPID_stopShowScript, "stopShowScript", "", "ends an animated replay"),
      Method<&C::showScriptImage>(DISPID_showScriptImage, "showScriptImage", "", "shows the drawn signature again"),
      Method<&C::hideScriptImage>(DISPID_hideScriptImage, "hideScriptImage", "", "hides the drawn signature"),
      Method<&C::set_reference_size>(DISPID_set_reference_size, "set_reference_size", "nWidth,nHeight",
                                     "reference size for the stroke widths"),
      Method<&C::setDeviceSize>(DISPID_setDeviceSize, "setDeviceSize", "nWidth,nHeight", "the device's size"),
      Method<&C::setPressMax>(DISPID_setPressMax, "setPressMax", "nPressMax", "the device's maximum pressure"),
  };
  static const DispatchTable table(kIidDQuillet, "_DQuillet", rows);
  return table;
}

const DispatchTable& CQuilletCtrl::EventTable() {
  // The control declares an event interface without events, hence the empty row list.
  static const DispatchTable table(kIidDQuilletEvents, "_DQuilletEvents", std::span<const DispRow>());
  return table;
}

std::vector<PropertyPageDesc> CQuilletCtrl::PropertyPages() {
  return {{kClsidQuilletPropPage, "常规", [](QWidget* parent) {
             ComPtr<IPropertyPage> page;
             // If the page object cannot be made, the host still gets an empty widget rather than
             // null.
             if (FAILED(CreateOf<CQuilletPropPage>(&g_module, nullptr, IPropertyPage::kIID, page.put_void())))
               return new QWidget(parent);
             // The widget belongs to its Qt parent, so it outlives the page object, whose
             // reference is dropped on return.
             return page->CreatePage(parent);
           }}};
}

void CQuilletCtrl::AboutBox() {
  // The dialog lives on the stack; the widgets and layouts made with new become its children and
  // are freed with it.
  QDialog box(ControlWindow());
  box.setObjectName("IDD_ABOUTBOX_QUILLET");
  box.setWindowTitle(QString::fromUtf8("关于 Quillet Control"));
  auto* layout = new QVBoxLayout(&box);
  auto* row = new QHBoxLayout();
  auto* icon = new QLabel(&box);
  icon->setPixmap(box.style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32));
  row->addWidget(icon);
  auto* text = new QLabel(QString::fromUtf8("Quillet Control 1.0 版"), &box);
  text->setObjectName("IDC_STATIC");
  row->addWidget(text);
  layout->addLayout(row);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), &box);
  ok->setObjectName("IDOK");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // Blocks the caller until the box closes, but its own event loop keeps handling posted events
  // meanwhile.
  box.exec();
}

}  // namespace quillet

// Has to stay in this source file, because g_module sits in an unnamed namespace and cannot be
// named from another one.
VCOM_SERVER_EXPORTS(quillet::g_module)
