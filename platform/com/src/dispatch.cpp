// Lookup, type information and the guarded call of dispatch tables.
#include <new>
#include <stdexcept>

#include "com/dispatch.h"
#include "win32/win32.h"

namespace vcom {
namespace {

// Splits at commas and drops every blank. Empty entries are kept so that later names stay at their
// parameter's position: "a, ,c" gives "a", "" and "c".
std::vector<std::string> SplitNames(const char* names) {
  std::vector<std::string> out;
  if (!names || !*names) return out;
  std::string current;
  for (const char* p = names; *p; ++p) {
    if (*p == ',') {
      out.push_back(current);
      current.clear();
    } else if (*p != ' ') {
      current += *p;
    }
  }
  out.push_back(current);
  return out;
}

// flags is a mask and may carry several bits; one that fits the kind is enough.
bool KindMatches(MemberKind kind, uint16_t flags) {
  switch (kind) {
    case MemberKind::Method: return (flags & DISPATCH_METHOD) != 0;
    case MemberKind::PropertyGet: return (flags & DISPATCH_PROPERTYGET) != 0;
    case MemberKind::PropertyPut: return (flags & DISPATCH_PROPERTYPUT) != 0;
  }
  return false;
}

}  // namespace

// Compares each row with those before it, throws std::logic_error on a conflict, and copies the
// row into info_. rows_ is a view, so the array behind it must outlive the table, as must the row
// pointers Find returns.
DispatchTable::DispatchTable(const IID& iid, const char* name, std::span<const DispRow> rows) : rows_(rows) {
  info_.iid = iid;
  info_.name = name;
  for (size_t i = 0; i < rows.size(); ++i) {
    const DispRow& r = rows[i];
    for (size_t j = 0; j < i; ++j) {
      const DispRow& o = rows[j];
      // Two rows may share a DISPID only as the getter and putter of one property, under the same
      // name. Conversely, one name may not stand for two DISPIDs, or IdOfName would be ambiguous.
      const bool accessors = (r.kind == MemberKind::PropertyGet && o.kind == MemberKind::PropertyPut) ||
                             (r.kind == MemberKind::PropertyPut && o.kind == MemberKind::PropertyGet);
      if (o.id == r.id && !(accessors && NameEquals(o.name, r.name)))
        throw std::logic_error(std::string("dispatch table ") + name + ": DISPID shared by " + o.name + " and " + r.name);
      if (o.id != r.id && NameEquals(o.name, r.name))
        throw std::logic_error(std::string("dispatch table ") + name + ": name used twice: " + r.name);
    }
    MemberDesc m{r.id, r.name, r.kind, r.result, {}, r.help ? r.help : ""};
    std::vector<std::string> names = SplitNames(r.paramNames);
    // paramCount decides the length: a parameter without a name gets an empty one, and surplus
    // names are dropped.
    for (size_t p = 0; p < r.paramCount; ++p) m.params.push_back({p < names.size() ? names[p] : "", r.paramTypes[p]});
    info_.members.push_back(std::move(m));
  }
}

// Both accessors of a property have the same id, so the flags pick the row: DISPATCH_PROPERTYPUT
// finds the putter even when the getter stands first.
const DispRow* DispatchTable::Find(DISPID id, uint16_t flags) const {
  for (const DispRow& r : rows_)
    if (r.id == id && KindMatches(r.kind, flags)) return &r;
  return nullptr;
}

// The first match is enough, since the constructor lets rows of the same name exist only with the
// same id.
HRESULT DispatchTable::IdOfName(std::u16string_view name, DISPID* id) const {
  if (!id) return E_POINTER;
  for (const DispRow& r : rows_) {
    if (NameEquals(name, r.name)) {
      *id = r.id;
      return S_OK;
    }
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

// Turns exceptions from the thunk into result codes, so that none reaches the caller of Invoke.
// excep is optional and gets the table's name as source.
HRESULT DispatchTable::Invoke(void* self, DISPID id, uint16_t flags, DispParams& params, Variant* result,
                              ExcepInfo* excep) const {
  const DispRow* row = Find(id, flags);
  if (!row || !row->thunk) {
    // A member that exists under another kind (a put on a read-only property) is still "not found".
    return DISP_E_MEMBERNOTFOUND;
  }
  try {
    return row->thunk(self, params, result, excep);
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the std::exception one, which would also catch
    // std::bad_alloc.
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    if (excep) {
      excep->scode = DISP_E_EXCEPTION;
      excep->source = vw::Utf8ToUtf16(info_.name);
      excep->description = vw::Utf8ToUtf16(e.what());
    }
    return DISP_E_EXCEPTION;
  } catch (...) {
    if (excep) {
      excep->scode = DISP_E_EXCEPTION;
      excep->source = vw::Utf8ToUtf16(info_.name);
    }
    return DISP_E_EXCEPTION;
  }
}

}  // namespace vcom
