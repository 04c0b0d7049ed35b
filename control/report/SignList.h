// The kernel's sign list as the report reads it: records of a fixed layout that the kernel
// owns (present, signer, field name, page, signing time, status, ...).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/SignListRecord.h"

namespace report {

using SignRecord = ::SignListEntry;

// A view of the list the control holds (null when none was built).
class SignList {
 public:
  explicit SignList(void* list) : list_(static_cast<const std::vector<SignRecord>*>(list)) {}
  bool Exists() const { return list_ != nullptr; }
  int RecordCount() const { return list_ ? static_cast<int>(list_->size()) : 0; }
  const SignRecord& At(int i) const { return (*list_)[static_cast<size_t>(i)]; }

  static std::string Text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

 private:
  const std::vector<SignRecord>* list_;
};

}  // namespace report
