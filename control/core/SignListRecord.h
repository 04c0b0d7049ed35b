// One record of the kernel's sign lists (signed fields and empty signature fields), in the
// kernel's layout: the control reads the lists the kernel hands out in place and gives them
// back with WIN_ReleaseSignList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SignListEntry {
  std::int32_t present;  // 1 for a record that describes a field
  char signer[256];
  char name[512];        // the field's name
  std::int32_t page;     // from 1
  char time[128];        // the signing time as written in the signature
  char unused1[512];
  char unused2[2560];
  std::int32_t status;   // 1 valid, 2 changed after signing, 3 a content revision, 4 failed
  std::int32_t certFailed;
  std::int32_t kindFlag;
  std::int32_t rect[4];  // the field in view pixels
};
static_assert(sizeof(SignListEntry) == 4004, "the kernel's record layout");
static_assert(offsetof(SignListEntry, name) == 260);
static_assert(offsetof(SignListEntry, page) == 772);
static_assert(offsetof(SignListEntry, status) == 3976);
static_assert(offsetof(SignListEntry, rect) == 3988);

using SignList = std::vector<SignListEntry>;
