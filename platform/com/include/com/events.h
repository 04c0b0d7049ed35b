// Events: sinks connect to an object's event interface and receive its events by DISPID.
//
// A sink is any IDispatch (a C++ object, a script function wrapped by the script host).
// Fire calls Invoke(DISPID, DISPATCH_METHOD, args) on each connected sink synchronously, in
// the order they connected. Fire works on a snapshot: a sink may unadvise itself or others,
// or advise new sinks, while an event is being delivered; an unadvised sink gets no later
// event, and a sink that is being called stays alive until its call returns.
#pragma once

#include <mutex>
#include <vector>

#include "com/dispatch.h"

namespace vcom {

class IEventSource : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{6A0E2C51-7B3D-4E8F-9A14-3C5D7E9F0B21}");
  // Connects a sink; *cookie (never 0) names the connection for Unadvise.
  virtual HRESULT Advise(IDispatch* sink, uint32_t* cookie) = 0;
  // S_OK, or CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  // The event interface's description (names to DISPIDs for attachEvent).
  virtual const TypeInfo* GetEventTypeInfo() = 0;
};

// The connected sinks of one event interface.
class EventSinks {
 public:
  uint32_t Advise(ComPtr<IDispatch> sink);
  bool Unadvise(uint32_t cookie);
  size_t Count() const;
  // Delivers the event to every sink connected when Fire starts and still connected when its
  // turn comes. Failures of single sinks are ignored (an event has no answer). Returns the
  // number of sinks called.
  int Fire(DISPID id, const std::vector<Variant>& args);
  void Clear();

 private:
  struct Entry {
    uint32_t cookie;
    ComPtr<IDispatch> sink;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> sinks_;
  uint32_t next_ = 1;
};

// IEventSource over Derived::EventTable() (a static function returning a DispatchTable of
// Event rows, possibly empty). Derived fires with FireEvent.
template <class Derived>
class EventSourceImpl : public IEventSource {
 public:
  HRESULT Advise(IDispatch* sink, uint32_t* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = sinks_.Advise(ComPtr<IDispatch>(sink));
    return S_OK;
  }
  HRESULT Unadvise(uint32_t cookie) override { return sinks_.Unadvise(cookie) ? S_OK : CONNECT_E_NOCONNECTION; }
  const TypeInfo* GetEventTypeInfo() override { return &Derived::EventTable().Info(); }
  int FireEvent(DISPID id, const std::vector<Variant>& args) { return sinks_.Fire(id, args); }
  EventSinks& Sinks() { return sinks_; }

 private:
  EventSinks sinks_;
};

}  // namespace vcom
