// The bridge between a page's script (QJSEngine) and COM objects: creation by ProgID for
// objects safe for scripting, calls and properties by name through the dispatch table, events,
// JS objects handed to objects as IDispatch, arrays as VBArray-like objects, and the page that
// embeds every control.
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "com/com.h"
#include "qthost/qthost.h"

class ScriptBridge : public QObject {
  Q_OBJECT
 public:
  // pageUrl: the page's address, handed to every object through its site; objects that can
  // reach files or the network decide by it whether the page may script them.
  // actsAsUser: whether the page may use the helpers that act as the person at the screen
  // (click); see ScriptHostObject.
  ScriptBridge(QJSEngine* engine, QWidget* page, std::string pageUrl = {}, bool actsAsUser = true);
  ~ScriptBridge() override;
  // Releases every object (controls and their windows) before the page goes.
  void ReleaseAll();

  // All answers are {ok, value} or {ok: false, number, message}.
  Q_INVOKABLE QJSValue create(const QString& progId);
  // A page's object tag: any registered control, shown; scripted only if safe for scripting.
  Q_INVOKABLE QJSValue embed(const QString& progId);
  Q_INVOKABLE QString kind(int id, const QString& name);  // "property", "method" or ""
  Q_INVOKABLE QJSValue call(int id, const QString& name, const QJSValue& args);
  Q_INVOKABLE QJSValue get(int id, const QString& name);
  Q_INVOKABLE QJSValue put(int id, const QString& name, const QJSValue& value);
  Q_INVOKABLE QJSValue attach(int id, const QString& event, const QJSValue& fn);
  Q_INVOKABLE QJSValue place(int id, int x, int y, int w, int h);
  // A test click: left button pressed and released at (x, y) of the control's window.
  Q_INVOKABLE QJSValue click(int id, int x, int y);

  // Set by the prelude: wraps an object id as its proxy, and a JS array as a VBArray.
  Q_INVOKABLE void setFactories(const QJSValue& wrap, const QJSValue& vbarray);

  QJSValue ToJs(const vcom::Variant& v);
  vcom::Variant FromJs(const QJSValue& v, bool* byref = nullptr);
  QJSEngine* Engine() const { return engine_; }

 private:
  struct Entry;
  QJSValue Fail(vcom::HRESULT hr, const QString& message);
  QJSValue Ok(const QJSValue& value);
  QJSValue Invoke(int id, const QString& name, uint16_t flags, std::vector<vcom::Variant> args,
                  const QJSValue& jsArgs);
  int Register(vcom::ComPtr<vcom::IDispatch> object);
  QJSValue Make(const QString& progId, bool forScript);

  QJSEngine* engine_;
  QWidget* page_;
  std::unique_ptr<vcom::ControlSite> site_;
  bool actsAsUser_;
  QJSValue wrap_, vbarray_;
  std::map<int, std::unique_ptr<Entry>> objects_;
  int next_ = 1;
};

// A local page (file:///..., file://localhost/...) may act as the user; a page from a site may
// not, whatever lists name it.
bool PageIsLocal(const std::string& pageUrl);

// The host object of a script: host.log, sleep, exit, place, screenshot, answerDialogs.
// The helpers that act as the person at the screen (screenshot, which writes a file the page
// names; click; answerPin; answerChoice) throw unless actsAsUser: a local page, or a test run
// (scripthost --test).
class ScriptHostObject : public QObject {
  Q_OBJECT
 public:
  ScriptHostObject(QJSEngine* engine, QWidget* page, bool actsAsUser = true)
      : engine_(engine), page_(page), actsAsUser_(actsAsUser) {}
  Q_INVOKABLE void log(const QString& text);
  Q_INVOKABLE void sleep(int ms);
  Q_INVOKABLE void exit(int code);
  Q_INVOKABLE bool screenshot(const QString& path);
  Q_INVOKABLE void answerDialogs(bool accept);
  Q_INVOKABLE void answerBox(int answer);
  // The next PIN the certificate device asks for in an unattended run.
  Q_INVOKABLE void answerPin(const QString& pin);
  // The next choice of a certificate or seal on the device (the index in its list).
  Q_INVOKABLE void answerChoice(int index);
  // What the host itself answers for an unattended run (not the page: answerDialogs asks
  // whether the page may act as the user).
  void AnswerDialogs(bool accept);
  int ExitCode() const { return exitCode_; }
  bool Exited() const { return exited_; }
  bool AcceptDialogs() const { return accept_; }
  void SetAnswerer(vqt::ScriptedAnswerer* a) { answerer_ = a; }

 private:
  // False (after throwing the page an error) when the page may not act as the user.
  bool MayActAsUser(const char* helper);

  QJSEngine* engine_;
  QWidget* page_;
  bool actsAsUser_;
  int exitCode_ = 0;
  bool exited_ = false;
  bool accept_ = true;
  std::unique_ptr<vqt::ModalAnswerer> modal_;
  vqt::ScriptedAnswerer* answerer_ = nullptr;
};
