// A recording stand-in for the viewer control, registered under the viewer control's CLSID
// and ProgID: it records every DISPID with its arguments and answers what a test set.
//   9001 Calls() -> the records, each "dispid" or "dispid(arg,arg)", separated by '\x1f'
//   9002 SetAnswer(dispid, value)   9003 Clear()
#include <QKeyEvent>
#include <QWidget>
#include <map>
#include <string>

#include "com/com.h"
#include "win32/win32.h"

namespace {

using namespace vcom;

constexpr CLSID kClsid = Guid("{1A5F8EA9-5A10-47EF-81E7-DF7AD23955BC}");
ServerModule g_module(&g_module);

// By-reference variants are followed first. Strings are logged as they are, whatever ToI4 converts
// as a decimal int32, and the rest through Describe().
std::string Text(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.vt() == VT_BSTR) return vw::Utf16ToUtf8(d.bstr());
  int32_t n = 0;
  if (SUCCEEDED(ToI4(d, &n))) return std::to_string(n);
  return d.Describe();
}

class FakeTessarin;

class FakeWindow : public QWidget {
 public:
  // The log is borrowed from the control, so key records and Invoke records share one sequence in
  // order of arrival.
  FakeWindow(QWidget* parent, std::string* log) : QWidget(parent), log_(log) {}

 protected:
  // The base handler isn't called, so the event stays accepted and doesn't travel on to the parent
  // widget.
  void keyPressEvent(QKeyEvent* e) override { *log_ += "key(" + std::to_string(e->key()) + ")\x1f"; }

 private:
  std::string* log_;
};

class FakeTessarin final : public Object<FakeTessarin, IDispatch, IOleObject> {
 public:
  explicit FakeTessarin(Module* m) : Object(m) {}
  // The window points into log_, so it must go before the members do. If its Qt parent already
  // deleted it, the QPointer is null and the delete does nothing.
  ~FakeTessarin() override { delete window_.data(); }

  HRESULT GetIDsOfNames(std::u16string_view, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  const TypeInfo* GetTypeInfo() override { return nullptr; }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& params, Variant* result, ExcepInfo*) override {
    if (id == 9001) {
      if (result) *result = Variant(vw::Utf8ToUtf16(log_));
      return S_OK;
    }
    if (id == 9002) {
      int32_t which = 0;
      ToI4(params.args.at(0), &which);
      answers_[which] = params.args.at(1).Deref();
      return S_OK;
    }
    if (id == 9003) {
      // Answers set through 9002 survive this.
      log_.clear();
      return S_OK;
    }
    std::string record = std::to_string(id);
    // DISPID 5 with arguments 1 and "a" gives "5(1,a)"; without arguments it gives just "5".
    // Commas inside strings aren't escaped.
    for (size_t i = 0; i < params.args.size(); ++i) record += (i ? "," : "(") + Text(params.args[i]);
    if (!params.args.empty()) record += ")";
    log_ += record + "\x1f";
    if (result) {
      // A DISPID without a set answer still succeeds and returns int32 0.
      auto it = answers_.find(id);
      *result = it != answers_.end() ? it->second : Variant(int32_t{0});
    }
    return S_OK;
  }

  HRESULT SetClientSite(ControlSite*) override { return S_OK; }
  QWidget* CreateControlWindow(QWidget* parent) override {
    // Later calls return the existing window and ignore their parent argument; a new one is made
    // only after Qt has destroyed the old.
    if (!window_) {
      window_ = new FakeWindow(parent, &log_);
      window_->setFocusPolicy(Qt::StrongFocus);
      // Without this the child wouldn't paint the palette's Window colour itself.
      window_->setAutoFillBackground(true);
      QPalette p = window_->palette();
      p.setColor(QPalette::Window, QColor(0x3a, 0x6e, 0xa5));
      window_->setPalette(p);
    }
    return window_;
  }
  QWidget* ControlWindow() override { return window_; }
  HRESULT GetExtent(int* w, int* h) override {
    *w = window_ ? window_->width() : 0;
    *h = window_ ? window_->height() : 0;
    return S_OK;
  }
  HRESULT SetExtent(int, int) override { return S_OK; }
  uint32_t GetMiscStatus() override { return 0; }
  HRESULT ShowPropertyPages(QWidget*) override { return S_OK; }

 private:
  std::string log_;
  std::map<int32_t, Variant> answers_;
  QPointer<QWidget> window_;
};

// Runs during static initialisation; g_module is defined earlier in this file and so is already
// constructed.
const bool g_init = [] {
  ClassRegistration r;
  r.clsid = kClsid;
  r.typeName = "Tessarin Control";
  r.progId = "TESSARIN.TessarinCtrl.1";
  r.control = true;
  g_module.AddClass({r, &CreateOf<FakeTessarin>});
  return true;
}();

}  // namespace

VCOM_SERVER_EXPORTS(g_module)
