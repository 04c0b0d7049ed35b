// Controls: a COM object with a Qt window, an extent, a site and property pages.
//
// A host makes a control by CLSID/ProgID, tells it its site (SetClientSite), creates its
// window inside one of its own widgets (CreateControlWindow) and places it. The control sizes
// itself through SetControlSize, which sets the extent, resizes the window and tells the
// site, so the host can make room. ShowPropertyPages shows the control's pages as one Qt
// dialog with a tab per page.
//
// Control<Derived> gives a control IDispatch (Derived::DispTable()), events
// (Derived::EventTable()), IOleObject, IPersistStreamInit and IPersistPropertyBag (the
// persistence version and the extent) and IObjectSafety (the ObjectSafetyPart). Derived
// paints in OnDraw and may replace the window with CreateWidget.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com/events.h"
#include "com/safety.h"

class QPainter;

namespace vcom {

// The host's side of an embedded control. The host keeps it alive while the control's
// window exists.
class ControlSite : public ObjectSite {
 public:
  // The control has set a new size (pixels) for itself.
  virtual void OnExtentChanged(IUnknown* control, int width, int height) = 0;
};

enum : uint32_t {
  OLEMISC_RECOMPOSEONRESIZE = 0x1,
  OLEMISC_CANTLINKINSIDE = 0x10,
  OLEMISC_INSIDEOUT = 0x80,
  OLEMISC_ACTIVATEWHENVISIBLE = 0x100,
  OLEMISC_SETCLIENTSITEFIRST = 0x20000,
};

class IOleObject : public IUnknown {
 public:
  static constexpr IID kIID = IID_IOleObject;
  virtual HRESULT SetClientSite(ControlSite* site) = 0;  // null detaches
  // Creates the window inside parent once; later calls answer the same window.
  virtual QWidget* CreateControlWindow(QWidget* parent) = 0;
  virtual QWidget* ControlWindow() = 0;  // null before creation or after the window died
  virtual HRESULT GetExtent(int* width, int* height) = 0;
  virtual HRESULT SetExtent(int width, int height) = 0;  // by the host; the site is not told
  virtual uint32_t GetMiscStatus() = 0;
  virtual HRESULT ShowPropertyPages(QWidget* parent) = 0;
};

class IPersistStreamInit : public IUnknown {
 public:
  static constexpr IID kIID = IID_IPersistStreamInit;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(const std::vector<uint8_t>& stream) = 0;
  virtual HRESULT Save(std::vector<uint8_t>* stream) = 0;
};

using PropertyBag = std::map<std::string, Variant>;
class IPersistPropertyBag : public IUnknown {
 public:
  static constexpr IID kIID = IID_IPersistPropertyBag;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(const PropertyBag& bag) = 0;
  virtual HRESULT Save(PropertyBag* bag) = 0;
};

// A property page class (registered by CLSID like a control): makes the page's content.
class IPropertyPage : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
  virtual QWidget* CreatePage(QWidget* parent) = 0;
  virtual std::string Caption() = 0;  // UTF-8 tab text
};

struct PropertyPageDesc {
  CLSID clsid;
  std::string caption;                           // UTF-8 tab text
  std::function<QWidget*(QWidget* parent)> create;  // the page's content
};

// Window of a control: paints through a callback; deleted with the control.
class ControlWidget : public QWidget {
 public:
  ControlWidget(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint);
  void DetachPainter() { paint_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(QPainter&, const QRect&)> paint_;
};

// Shows pages as one modal dialog ("OK"/"Cancel" as "确定"/"取消"); the dialog's caption is
// "<typeName> 属性". Returns S_OK, or S_FALSE when there are no pages.
HRESULT ShowPropertySheet(QWidget* parent, const std::string& typeName, const std::vector<PropertyPageDesc>& pages);
// The persistence stream: version (4 bytes) and extent (two 4-byte ints), little-endian.
std::vector<uint8_t> SaveControlStream(uint32_t version, int width, int height);
bool LoadControlStream(const std::vector<uint8_t>& stream, uint32_t version, int* width, int* height);

template <class Derived>
class Control : public Object<Derived, DispatchImpl<Derived>, EventSourceImpl<Derived>, IOleObject,
                              IPersistStreamInit, IPersistPropertyBag> {
  using Base = Object<Derived, DispatchImpl<Derived>, EventSourceImpl<Derived>, IOleObject, IPersistStreamInit,
                      IPersistPropertyBag>;

 public:
  Control(Module* module, int width, int height) : Base(module), width_(width), height_(height) {}

  HRESULT QueryExtra(const IID& iid, void** out) {
    if (iid == IObjectSafety::kIID) {
      *out = static_cast<IObjectSafety*>(&safety_);
      safety_.AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // IOleObject
  HRESULT SetClientSite(ControlSite* site) override {
    site_ = site;
    return S_OK;
  }
  QWidget* CreateControlWindow(QWidget* parent) override {
    if (!window_) {
      window_ = CreateWidget(parent);
      window_->resize(width_, height_);
      OnCreate();
    }
    return window_;
  }
  QWidget* ControlWindow() override { return window_; }
  HRESULT GetExtent(int* width, int* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT SetExtent(int width, int height) override {
    if (width < 0 || height < 0) return E_INVALIDARG;
    width_ = width;
    height_ = height;
    if (window_) window_->resize(width, height);
    return S_OK;
  }
  uint32_t GetMiscStatus() override { return Derived::kMiscStatus; }
  HRESULT ShowPropertyPages(QWidget* parent) override {
    return ShowPropertySheet(parent ? parent : window_.data(), Derived::kTypeName, PropertyPages());
  }

  // IPersistStreamInit and IPersistPropertyBag share InitNew.
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(const std::vector<uint8_t>& stream) override {
    int w = 0, h = 0;
    if (!LoadControlStream(stream, Derived::kPersistVersion, &w, &h)) return E_FAIL;
    return SetExtent(w, h);
  }
  HRESULT Save(std::vector<uint8_t>* stream) override {
    if (!stream) return E_POINTER;
    *stream = SaveControlStream(Derived::kPersistVersion, width_, height_);
    return S_OK;
  }
  HRESULT Load(const PropertyBag& bag) override {
    auto w = bag.find("_ExtentX"), h = bag.find("_ExtentY");
    int32_t x = width_, y = height_;
    if (w != bag.end() && FAILED(ToI4(w->second, &x))) return E_INVALIDARG;
    if (h != bag.end() && FAILED(ToI4(h->second, &y))) return E_INVALIDARG;
    return SetExtent(x, y);
  }
  HRESULT Save(PropertyBag* bag) override {
    if (!bag) return E_POINTER;
    (*bag)["_Version"] = Variant(static_cast<int32_t>(Derived::kPersistVersion));
    (*bag)["_ExtentX"] = Variant(static_cast<int32_t>(width_));
    (*bag)["_ExtentY"] = Variant(static_cast<int32_t>(height_));
    return S_OK;
  }

  // The control sets its own size: extent, window and site.
  void SetControlSize(int width, int height) {
    SetExtent(width, height);
    if (site_) site_->OnExtentChanged(this->Unknown(), width, height);
  }
  ControlSite* Site() const { return site_; }

  // For a control that can reach files or the network: it is safe for scripting only while its
  // site names a page that pageMayScript accepts; without a site it is not.
  void LockToSite(std::function<bool(const std::string& pageUrl)> pageMayScript) {
    safety_.LockToSite([this, check = std::move(pageMayScript)] { return site_ && check(site_->PageUrl()); });
  }

 protected:
  ~Control() override {
    if (window_) {
      if (auto* cw = dynamic_cast<ControlWidget*>(window_.data())) cw->DetachPainter();
      delete window_.data();
    }
  }
  // The window; the default paints through OnDraw.
  virtual QWidget* CreateWidget(QWidget* parent) {
    return new ControlWidget(parent, [this](QPainter& p, const QRect& r) { OnDraw(p, r); });
  }
  virtual void OnCreate() {}
  virtual void OnDraw(QPainter&, const QRect&) {}
  virtual std::vector<PropertyPageDesc> PropertyPages() { return {}; }

 private:
  ObjectSafetyPart safety_{this->Unknown()};
  ControlSite* site_ = nullptr;
  QPointer<QWidget> window_;
  int width_, height_;
};

}  // namespace vcom
