/*
 * Lets page script in a QJSEngine drive COM-style objects and lets those objects call back into
 * script. Script holds numeric ids: Make or Register puts an object in a table, and get, put and
 * call look the id up, turn arguments into Variants with FromJs, dispatch by name and turn the
 * answer back with ToJs. Results return as ok/value or ok/number/message records. Script functions
 * given to a control travel as JsDispatch, and event functions hang on an EventSink. setFactories
 * has to run before the first object is created, and ReleaseAll cuts the links to sites and sinks
 * before dropping the objects.
 */
#include "ScriptBridge.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "win32/win32.h"

using namespace vcom;

namespace {

// Private marker interface: JsDispatch answers to it, which lets ToJs recognise a script value
// that is coming home.
constexpr IID kIidJsObject = Guid("{3F1B2C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D}");

// The length is passed explicitly in both directions, so text with embedded NUL characters is not
// cut short.
QString FromBstr(const BSTR& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
BSTR ToBstr(const QString& s) { return BSTR(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())); }

// A script value (an array, an object, a function) as IDispatch: names get DISPIDs as they are
// asked for; DISPID_VALUE calls the value itself.
class JsDispatch final : public Object<JsDispatch, IDispatch> {
 public:
  JsDispatch(ScriptBridge* bridge, QJSValue value) : bridge_(bridge), value_(std::move(value)) {}
  // Hands back the same IDispatch pointer under the marker id. ToJs casts that pointer to
  // JsDispatch, so no other class may answer to kIidJsObject.
  HRESULT QueryExtra(const IID& iid, void** out) {
    if (iid != kIidJsObject) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  const QJSValue& Value() const { return value_; }
  HRESULT GetIDsOfNames(std::u16string_view name, DISPID* id) override {
    if (!id) return E_POINTER;
    const QString n = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    // Ids are positions in names_ plus one, so the first name asked for gets 1, the second 2. The
    // comparison ignores case, and a repeated name keeps its earlier id; Invoke then uses the
    // spelling stored first. Entries must not be removed or reordered, or ids already handed out
    // would point at other names.
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i].compare(n, Qt::CaseInsensitive) == 0) return *id = static_cast<DISPID>(i + 1), S_OK;
    names_.push_back(n);
    *id = static_cast<DISPID>(names_.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DispParams& p, Variant* result, ExcepInfo* ex) override {
    QJSValueList args;
    for (const Variant& a : p.args) args << bridge_->ToJs(a);
    QJSValue answer;
    if (id == DISPID_VALUE) {
      if (!value_.isCallable()) return DISP_E_MEMBERNOTFOUND;
      answer = value_.call(args);
    } else {
      if (id < 1 || static_cast<size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
      const QString& name = names_[static_cast<size_t>(id) - 1];
      QJSValue member = value_.property(name);
      // A put is tested before a call, so assigning to a member that holds a function replaces it
      // instead of running it. The new value is the last argument.
      if (flags & DISPATCH_PROPERTYPUT) {
        if (args.isEmpty()) return DISP_E_BADPARAMCOUNT;
        value_.setProperty(name, args.last());
        return S_OK;
      }
      // With both METHOD and PROPERTYGET set, a callable member is run with the script object as
      // its "this", and any other member is simply read. With PROPERTYGET alone, a function is
      // returned as a value.
      if ((flags & DISPATCH_METHOD) && member.isCallable()) {
        answer = member.callWithInstance(value_, args);
      } else if (flags & DISPATCH_PROPERTYGET) {
        answer = member;
      } else {
        return DISP_E_MEMBERNOTFOUND;
      }
    }
    if (answer.isError()) {
      if (ex) {
        ex->scode = DISP_E_EXCEPTION;
        ex->description = ToBstr(answer.toString());
      }
      return DISP_E_EXCEPTION;
    }
    if (result) *result = bridge_->FromJs(answer);
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }

 private:
  // Not owned: the bridge has to outlive any call made through this object, since arguments and
  // results are converted by it.
  ScriptBridge* bridge_;
  QJSValue value_;
  std::vector<QString> names_;
};

// Receives an object's events and calls the functions attached to each.
class EventSink final : public Object<EventSink, IDispatch> {
 public:
  explicit EventSink(ScriptBridge* bridge) : bridge_(bridge) {}
  void Add(DISPID id, QJSValue fn) { handlers_[id].push_back(std::move(fn)); }
  HRESULT GetIDsOfNames(std::u16string_view, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& p, Variant*, ExcepInfo*) override {
    auto it = handlers_.find(id);
    // An event nobody attached to is normal and counts as success.
    if (it == handlers_.end()) return S_OK;
    QJSValueList args;
    for (const Variant& a : p.args) args << bridge_->ToJs(a);
    // Iterating over a copy keeps the loop valid when a handler attaches another function to the
    // same event; the new one first runs at the next firing.
    const auto fns = it->second;  // a handler may attach more
    for (QJSValue fn : fns) {
      QJSValue r = fn.call(args);
      // A failing handler is reported on stderr and the next one still runs; the control that
      // fired the event sees success either way.
      if (r.isError()) std::fprintf(stderr, "event handler: %s\n", r.toString().toUtf8().constData());
    }
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }

 private:
  ScriptBridge* bridge_;
  std::map<DISPID, std::vector<QJSValue>> handlers_;
};

// The site handed to controls so that they can ask which page they are on. Size changes reported
// by a control are ignored, because place() sets the size from the page's side.
class PageSite final : public ControlSite {
 public:
  explicit PageSite(std::string url) : url_(std::move(url)) {}
  void OnExtentChanged(IUnknown*, int, int) override {}
  std::string PageUrl() const override { return url_; }

 private:
  std::string url_;
};

}  // namespace

struct ScriptBridge::Entry {
  // Make asks for IObjectWithSite only when there is no IOleObject, so at most one of ole and
  // sited is set. The cookie has meaning only while sink is set.
  ComPtr<IDispatch> object;
  ComPtr<IOleObject> ole;
  ComPtr<IObjectWithSite> sited;
  ComPtr<EventSink> sink;
  uint32_t cookie = 0;
  // Embedded through an object tag without being safe for scripting: shown, never scripted.
  bool scriptable = true;
};

// Whether the page may act as the user is the caller's decision; it is not worked out from pageUrl
// here.
ScriptBridge::ScriptBridge(QJSEngine* engine, QWidget* page, std::string pageUrl, bool actsAsUser)
    : engine_(engine), page_(page), site_(std::make_unique<PageSite>(std::move(pageUrl))), actsAsUser_(actsAsUser) {}

ScriptBridge::~ScriptBridge() { ReleaseAll(); }

bool PageIsLocal(const std::string& pageUrl) {
  for (unsigned char c : pageUrl)
    if (c < 0x20 || c == 0x7f) return false;
  // A file on another machine ("file://server/share/...") is no local page.
  const QString head = QString::fromStdString(pageUrl.substr(0, 17)).toLower();
  return head.startsWith("file:///") || head.startsWith("file://localhost/");
}

// Events are disconnected first, because a sink keeps a plain pointer to this bridge, and sites
// are withdrawn because the bridge owns the site while an object may be held elsewhere too. Ids
// still in script's hands then fail as "object released"; next_ is not reset, so they cannot come
// to mean a newer object.
void ScriptBridge::ReleaseAll() {
  for (auto& [id, e] : objects_) {
    if (e->sink) {
      if (auto source = e->object.As<IEventSource>()) source->Unadvise(e->cookie);
    }
    if (e->ole) e->ole->SetClientSite(nullptr);
    if (e->sited) e->sited->SetSite(nullptr);
  }
  objects_.clear();
  wrap_ = QJSValue();
  vbarray_ = QJSValue();
}

void ScriptBridge::setFactories(const QJSValue& wrap, const QJSValue& vbarray) {
  wrap_ = wrap;
  vbarray_ = vbarray;
}

// Failures reach script as a record with ok set to false rather than as a thrown exception; the
// calling script has to test ok.
QJSValue ScriptBridge::Fail(HRESULT hr, const QString& message) {
  QJSValue r = engine_->newObject();
  r.setProperty("ok", false);
  r.setProperty("number", static_cast<int>(hr));
  r.setProperty("message", message);
  return r;
}

QJSValue ScriptBridge::Ok(const QJSValue& value) {
  QJSValue r = engine_->newObject();
  r.setProperty("ok", true);
  r.setProperty("value", value);
  return r;
}

// Takes no notice of duplicates: an object that arrives twice gets two ids. Entries start out
// scriptable, and Make lowers that for a control that is not.
int ScriptBridge::Register(ComPtr<IDispatch> object) {
  auto e = std::make_unique<Entry>();
  e->object = std::move(object);
  const int id = next_++;
  objects_[id] = std::move(e);
  return id;
}

QJSValue ScriptBridge::ToJs(const Variant& in) {
  const Variant& v = in.Deref();
  switch (v.vt()) {
    case VT_EMPTY: return QJSValue(QJSValue::UndefinedValue);
    case VT_NULL: return QJSValue(QJSValue::NullValue);
    case VT_I4: return QJSValue(v.i4());
    // An unsigned value may exceed the int range, 4294967295 for example, but a double holds it
    // exactly.
    case VT_UI4: return QJSValue(static_cast<double>(v.ui4()));
    case VT_R4: return QJSValue(static_cast<double>(v.r4()));
    case VT_R8: return QJSValue(v.r8());
    case VT_BOOL: return QJSValue(v.boolVal());
    case VT_BSTR: return QJSValue(FromBstr(v.bstr()));
    case VT_ERROR: return QJSValue(QJSValue::UndefinedValue);
    case VT_DISPATCH: {
      if (!v.dispatch()) return QJSValue(QJSValue::NullValue);
      ComPtr<IDispatch> js;
      // A script value that went out through FromJs comes back as the original value, keeping its
      // identity. Any other object is registered and wrapped under a new id.
      if (SUCCEEDED(v.dispatch()->QueryInterface(kIidJsObject, js.put_void())) && js)
        return static_cast<JsDispatch*>(js.get())->Value();
      return wrap_.call({QJSValue(Register(v.dispatch()))});
    }
    default: break;
  }
  // Items are converted recursively, so nested arrays and objects work, and the result goes
  // through the vbarray factory instead of reaching script as a plain array.
  if (v.vt() == (VT_ARRAY | VT_UI1) || v.vt() == (VT_ARRAY | VT_VARIANT)) {
    std::vector<Variant> items;
    ToItems(v, &items);
    QJSValue array = engine_->newArray(static_cast<uint>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) array.setProperty(static_cast<quint32>(i), ToJs(items[i]));
    return vbarray_.call({array});
  }
  return QJSValue(QJSValue::UndefinedValue);
}

Variant ScriptBridge::FromJs(const QJSValue& v, bool* byref) {
  if (byref) *byref = false;
  if (v.isUndefined()) return Variant();
  if (v.isNull()) return Variant::Null();
  if (v.isBool()) return Variant(v.toBool());
  if (v.isNumber()) {
    const double d = v.toNumber();
    // Whole numbers within 32 bits become VT_I4 and the rest stay doubles: 3 gives an integer,
    // while 3.5, 2147483648 and NaN give doubles. The range test must precede the cast, which is
    // undefined for values that do not fit.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0)
      return Variant(static_cast<int32_t>(d));
    return Variant(d);
  }
  if (v.isString()) return Variant(ToBstr(v.toString()));
  if (v.isObject()) {
    // A reference marker is replaced by the value it holds, so the caller gets the inner value;
    // Invoke looks at the marker again to set up the write-back.
    if (v.property("__vemoRef").toBool()) {
      if (byref) *byref = true;
      return FromJs(v.property("value"));
    }
    QJSValue id = v.property("__vemoId");
    // A wrapper made by this bridge turns back into its own object. If the id is no longer in the
    // table, the wrapper is passed on as an ordinary script object.
    if (id.isNumber()) {
      auto it = objects_.find(id.toInt());
      if (it != objects_.end()) return Variant(it->second->object);
    }
    ComPtr<IDispatch> js = ComPtr<IDispatch>::Adopt(new JsDispatch(this, v));
    return Variant(js);
  }
  return Variant();
}

QJSValue ScriptBridge::create(const QString& progId) { return Make(progId, true); }

QJSValue ScriptBridge::embed(const QString& progId) { return Make(progId, false); }

QJSValue ScriptBridge::Make(const QString& progId, bool forScript) {
  // "Automation server can't create object": unknown, unregistered or, for a script's
  // ActiveXObject, not safe for scripting. An object tag shows any registered control, as a
  // page does, but its script never reaches one that is not safe for scripting.
  const QString cant = QString("Automation server can't create object: %1").arg(progId);
  ComPtr<IDispatch> object;
  if (FAILED(CreateObject(progId.toStdString(), &object)) || !object) return Fail(CTL_E_CANTCREATEOBJECT, cant);
  // The object learns its page before it is asked whether it is safe: one that can reach files
  // or the network answers by the page's origin.
  ComPtr<IOleObject> ole = object.As<IOleObject>();
  ComPtr<IObjectWithSite> sited = ole ? ComPtr<IObjectWithSite>() : object.As<IObjectWithSite>();
  if (ole) ole->SetClientSite(site_.get());
  if (sited) sited->SetSite(site_.get());
  const bool safe = IsSafeForScripting(object.get());
  // The two routes fail for different reasons: a script's object must be safe for scripting, while
  // an embedded one must be an IOleObject, safe or not. The site is taken back before a rejected
  // object is let go.
  if ((forScript && !safe) || (!ole && !forScript)) {
    if (ole) ole->SetClientSite(nullptr);
    if (sited) sited->SetSite(nullptr);
    return Fail(CTL_E_CANTCREATEOBJECT, cant);
  }
  const int id = Register(object);
  Entry& e = *objects_[id];
  e.scriptable = safe;
  e.sited = std::move(sited);
  // Every control is embedded, as a page's object tag does: its window exists from here on.
  if ((e.ole = std::move(ole))) {
    QWidget* w = e.ole->CreateControlWindow(page_);
    e.ole->SetExtent(300, 150);
    if (w) w->show();
  }
  return Ok(wrap_.call({QJSValue(id)}));
}

// Returns an empty string when the id is unknown, the control is not scriptable, or type
// information or the name is missing.
QString ScriptBridge::kind(int id, const QString& name) {
  auto it = objects_.find(id);
  if (it == objects_.end() || !it->second->scriptable) return {};
  const TypeInfo* info = it->second->object->GetTypeInfo();
  if (!info) return {};
  const MemberDesc* m = info->FindByName(name.toStdString());
  if (!m) return {};
  // Several members may share one id, so the whole list is searched: if any of them is a method,
  // the name counts as a method even when FindByName returned a property.
  for (const MemberDesc& d : info->members)
    if (d.id == m->id && d.kind == MemberKind::Method) return "method";
  return "property";
}

// The shared path of call, get and put. The scriptable test here is what keeps an embedded but
// unsafe control out of a script's reach.
QJSValue ScriptBridge::Invoke(int id, const QString& name, uint16_t flags, std::vector<Variant> args,
                              const QJSValue& jsArgs) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return Fail(E_POINTER, "object released");
  if (!it->second->scriptable) return Fail(E_ACCESSDENIED, "control not safe for scripting");
  IDispatch* object = it->second->object.get();
  DISPID dispid;
  const BSTR wide = ToBstr(name);
  if (HRESULT hr = object->GetIDsOfNames(wide, &dispid); FAILED(hr))
    return Fail(hr, QString("Object doesn't support this property or method: %1").arg(name));
  // Arguments marked as references get storage here and their value back after the call.
  std::vector<Variant> storage(args.size());
  std::vector<int> refs;
  // Only call passes the script's argument array; get and put pass an empty value, so the loop
  // does not run for them.
  for (size_t i = 0; i < args.size() && jsArgs.isArray(); ++i) {
    bool byref = false;
    QJSValue a = jsArgs.property(static_cast<quint32>(i));
    if (a.isObject() && a.property("__vemoRef").toBool()) byref = true;
    if (byref) {
      storage[i] = args[i];
      args[i] = Variant::ByRef(&storage[i]);
      refs.push_back(static_cast<int>(i));
    }
  }
  DispParams params(std::move(args));
  Variant result;
  ExcepInfo ex;
  const HRESULT hr = object->Invoke(dispid, flags, params, &result, &ex);
  if (FAILED(hr)) {
    QString message = ex.description.empty() ? QString("call of %1 failed").arg(name) : FromBstr(ex.description);
    return Fail(hr, message);
  }
  // Runs only after success, so a failed call leaves the script's references as they were. For a
  // reference holding 5, storage starts as 5; if the object writes 7, the marker's value becomes
  // 7.
  for (int i : refs) jsArgs.property(static_cast<quint32>(i)).setProperty("value", ToJs(storage[static_cast<size_t>(i)]));
  return Ok(ToJs(result));
}

QJSValue ScriptBridge::call(int id, const QString& name, const QJSValue& args) {
  std::vector<Variant> list;
  const int n = args.property("length").toInt();
  for (int i = 0; i < n; ++i) list.push_back(FromJs(args.property(static_cast<quint32>(i))));
  // Both flags are sent because script syntax does not tell a method from a property that takes
  // arguments.
  return Invoke(id, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(list), args);
}

QJSValue ScriptBridge::get(int id, const QString& name) { return Invoke(id, name, DISPATCH_PROPERTYGET, {}, {}); }

QJSValue ScriptBridge::put(int id, const QString& name, const QJSValue& value) {
  return Invoke(id, name, DISPATCH_PROPERTYPUT, {FromJs(value)}, {});
}

QJSValue ScriptBridge::attach(int id, const QString& event, const QJSValue& fn) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return Fail(E_POINTER, "object released");
  Entry& e = *it->second;
  if (!e.scriptable) return Fail(E_ACCESSDENIED, "control not safe for scripting");
  auto source = e.object.As<IEventSource>();
  const TypeInfo* events = source ? source->GetEventTypeInfo() : nullptr;
  const MemberDesc* m = events ? events->FindByName(event.toStdString()) : nullptr;
  // An unknown event or something that is not a function is answered with ok and the value false,
  // not with a failure.
  if (!m || !fn.isCallable()) return Ok(QJSValue(false));
  // One sink serves all events of the object, so Advise is called for the first attachment and
  // later ones just add to the sink.
  if (!e.sink) {
    e.sink = ComPtr<EventSink>::Adopt(new EventSink(this));
    if (FAILED(source->Advise(e.sink.get(), &e.cookie))) return Fail(E_FAIL, "cannot connect to the events");
  }
  e.sink->Add(m->id, fn);
  return Ok(QJSValue(true));
}

QJSValue ScriptBridge::place(int id, int x, int y, int w, int h) {
  auto it = objects_.find(id);
  // Scriptability is not asked for here: an embedded control that script may not reach still has
  // to be laid out.
  if (it == objects_.end() || !it->second->ole) return Fail(E_INVALIDARG, "not a control");
  IOleObject* ole = it->second->ole.get();
  ole->SetExtent(w, h);
  if (QWidget* win = ole->ControlWindow()) win->setGeometry(x, y, w, h);
  return Ok(QJSValue(true));
}

QJSValue ScriptBridge::click(int id, int x, int y) {
  if (!actsAsUser_) return Fail(E_ACCESSDENIED, "host.click is only for local pages");
  auto it = objects_.find(id);
  if (it == objects_.end() || !it->second->ole) return Fail(E_INVALIDARG, "not a control");
  QWidget* win = it->second->ole->ControlWindow();
  if (!win) return Fail(E_FAIL, "the control has no window");
  // The child under the point gets the click, as a person's click would reach it.
  QWidget* target = win->childAt(x, y);
  if (!target) target = win;
  // The event needs the point in the target's own coordinates: with a child at (10, 20), a click
  // at (15, 30) arrives there as (5, 10).
  const QPointF local = target->mapFrom(win, QPoint(x, y));
  const QPointF global = win->mapToGlobal(QPoint(x, y));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  // The release carries no held buttons, as Qt reports the state after the button has gone up.
  // sendEvent delivers synchronously, so a dialog opened by the click runs before this method
  // returns.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
  return Ok(QJSValue(true));
}

// ---------------------------------------------------------------- host object

void ScriptHostObject::log(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

// Alternates short rounds of event handling with naps of at most 2 ms until the deadline.
// Handlers, including script ones, can therefore run in the middle of the waiting script. A
// negative time counts as 0, and the last round picks up what arrived during the final nap.
void ScriptHostObject::sleep(int ms) {
  // The page keeps painting and posted repaints arrive while the script waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  // sleep(0) lets what is pending run and returns without waiting.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(2)));
  } while (std::chrono::steady_clock::now() < deadline);
  QCoreApplication::processEvents();
}

// Does not end the process: it records the code and interrupts the engine, so the running script
// stops and the host can act on exited_.
void ScriptHostObject::exit(int code) {
  exitCode_ = code;
  exited_ = true;
  engine_->setInterrupted(true);
}

// Raises a script exception when refused, so a caller must return at once on false. The helper
// name goes into the message, as in "host.answerPin is only for local pages".
bool ScriptHostObject::MayActAsUser(const char* helper) {
  if (actsAsUser_) return true;
  engine_->throwError(QJSValue::GenericError, QString("host.%1 is only for local pages").arg(helper));
  return false;
}

bool ScriptHostObject::screenshot(const QString& path) {
  if (!MayActAsUser("screenshot")) return false;
  // Lets pending layout and repaints finish, so that the picture shows the current state.
  QCoreApplication::processEvents();
  return page_->grab().save(path, "PNG");
}

void ScriptHostObject::answerDialogs(bool accept) {
  if (!MayActAsUser("answerDialogs")) return;
  AnswerDialogs(accept);
}

// Does the work without the permission check, which answerDialogs makes for script. A second call
// replaces the earlier answerer, so the latest choice holds; it looks for an open modal dialog
// every 50 ms.
void ScriptHostObject::AnswerDialogs(bool accept) {
  accept_ = accept;
  modal_ = std::make_unique<vqt::ModalAnswerer>(50, !accept);
}

void ScriptHostObject::answerBox(int answer) {
  if (!MayActAsUser("answerBox")) return;
  // Answers are queued and used in order, so they must be queued before the box appears. With none
  // left, the box gets its default button; without an answerer the call has no effect.
  if (answerer_) answerer_->boxAnswers.push_back(answer);
}

void ScriptHostObject::answerPin(const QString& pin) {
  if (!MayActAsUser("answerPin")) return;
  if (answerer_) answerer_->pins.push_back(pin.toStdString());
}

void ScriptHostObject::answerChoice(int index) {
  if (!MayActAsUser("answerChoice")) return;
  // The number is handed to the chooser's caller unchanged, as the position in the list of items
  // offered.
  if (answerer_) answerer_->choices.push_back(index);
}
