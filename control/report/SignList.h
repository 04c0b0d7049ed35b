// The kernel's sign list as the report reads it: records of a fixed layout that the kernel
// owns (present, signer, field name, page, signing time, status, ...).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace report {

struct SignRecord {
  std::int32_t present;
  char signer[256];
  char name[512];
  std::int32_t page;
  char time[128];
  char unused1[512];
  char unused2[2560];
  std::int32_t status;
  std::int32_t certFailed;
  std::int32_t kind8;
  std::int32_t rect[4];
};
static_assert(sizeof(SignRecord) == 4004, "the kernel's record layout");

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
