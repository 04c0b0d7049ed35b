/*
 * Creates the pad object and carries typed calls to it through IDispatch. Long and Text both go
 * through Call, which sends the arguments and records a failure, and then check the type of the
 * answer themselves. All three share m_failure, so its text belongs to the latest call only.
 */
#include "handwriting/SignPadDriver.h"

#include "win32/win32.h"

namespace {

std::string HresultText(vcom::HRESULT hr) {
  // HRESULT is signed and failure codes have the top bit set, so the value is made unsigned to
  // match the labels.
  switch (static_cast<uint32_t>(hr)) {
    case 0x80020003u: return "Member not found.";
    case 0x8002000Eu: return "Invalid number of parameters.";
    case 0x80020005u: return "Type mismatch.";
    case 0x8001010Eu: return "The application called an interface that was marshalled for a different thread.";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "dispatch call failed, hr = 0x%08X", static_cast<unsigned>(hr));
      return text;
    }
  }
}

}  // namespace

std::unique_ptr<CSignPadDriver> CSignPadDriver::Create(vcom::HRESULT* hr) {
  vcom::ComPtr<vcom::IDispatch> pad;
  const vcom::HRESULT created = vcom::CreateObject(kSignPadProgId, &pad);
  if (hr) *hr = created;
  // A success code with no object also counts as failure here, so *hr alone does not tell whether
  // a driver came back.
  if (vcom::FAILED(created) || !pad) return nullptr;
  return std::make_unique<CSignPadDriver>(std::move(pad));
}

bool CSignPadDriver::Call(vcom::DISPID id, std::vector<vcom::Variant> args, vcom::Variant* result) {
  m_failure.clear();
  if (!m_pad) {
    m_failure = "no pad object";
    return false;
  }
  vcom::DispParams params(std::move(args));
  vcom::ExcepInfo excep;
  const vcom::HRESULT hr = m_pad->Invoke(id, vcom::DISPATCH_METHOD, params, result, &excep);
  if (vcom::SUCCEEDED(hr)) return true;
  // The pad's own description is used only when it raised an exception and gave a text; an
  // exception without one falls back to the code's text.
  m_failure = hr == vcom::DISP_E_EXCEPTION && !excep.description.empty() ? vw::Utf16ToUtf8(excep.description)
                                                                          : HresultText(hr);
  return false;
}

bool CSignPadDriver::Long(vcom::DISPID id, std::vector<vcom::Variant> args, int32_t* out) {
  vcom::Variant r;
  if (!Call(id, std::move(args), &r)) return false;
  int32_t v = 0;
  // An empty result leaves v at 0 and counts as success. On either failure path *out keeps its old
  // value.
  if (!r.IsEmpty() && vcom::FAILED(vcom::ToI4(r, &v))) {
    m_failure = "the pad answered no number";
    return false;
  }
  if (out) *out = v;
  return true;
}

bool CSignPadDriver::Text(vcom::DISPID id, std::string* out) {
  vcom::Variant r;
  if (!Call(id, {}, &r)) return false;
  std::string text;
  if (r.vt() == vcom::VT_BSTR) text = vw::Utf16ToUtf8(r.bstr());
  else if (!r.IsEmpty() && r.vt() != vcom::VT_NULL) {
    m_failure = "the pad answered no text";
    return false;
  }
  if (out) *out = std::move(text);
  return true;
}
