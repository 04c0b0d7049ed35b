// Shared by the harnesses that append a fuzzed later update to a signed document: the signed
// bases (read once from the verification tests' fixtures), the change analysis of the whole
// file, and now and then the kernel's verification exports on it.
//
// Input: one byte, then the update's bytes. The byte's low seven bits pick the base (modulo the
// number of bases; the tables only ever grow at their end, so a kept input keeps its base); its
// high bit also runs the file through PDF_Client_OpenFile and PDF_Client_Verify, which are much
// slower than the analysis alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "kernel_init.h"
#include "orbisk/orbisk.h"
#include "signed_revision.h"
#include "verify_core.h"
#include "verify_diff.h"

namespace vfuzz {

inline std::string read_source_file(const std::string& rel) {
  std::ifstream in(std::string(VEMO_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The signed parts of the named fixtures (paths under tests/kernel_verify/); a fixture that
// is missing or unsigned aborts, so a renamed file is noticed at once.
inline std::vector<std::string> load_bases(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    std::string s = kvf::first_signed_revision(read_source_file("tests/kernel_verify/" + n));
    if (s.empty()) {
      std::fprintf(stderr, "no signed base in %s\n", n.c_str());
      std::abort();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The bases of the change-analysis harness (each certification level, uncertified, a field
// lock, a document time stamp, outside signers) and of the structure harness (tagged documents
// with a parent tree, marked content, a widget's or a note's object reference). Append only: a kept
// input names its base by its place in the table.
inline const std::vector<std::string>& changes_base_files() {
  static const std::vector<std::string> files = {
      "crafted-updates/pb-fill-P2.pdf",             // P=2, text fields
      "crafted-updates/pb-annot-P3.pdf",            // P=3
      "crafted-updates/pb-ts-P1.pdf",               // P=1; a document time stamp follows
      "crafted-updates/fill-unlocked-L0.pdf",       // a FieldMDP Include lock, uncertified
      "crafted-updates/it-annot-L0.pdf",            // uncertified, iText
      "crafted-updates/objstm-samenum-P2.pdf",      // signed objects inside an object stream
      "crafted-updates/shadow-infores-L0.pdf",      // one object both Info and page resources
      "library-updates/choice-fill-P2.pdf",         // a list box (V and I)
      "library-updates/lock-p2-sig-L0.pdf",         // a Lock /All /P 2
      "library-updates/it-annot-inherited-P3.pdf",  // page attributes inherited from the tree
      "outside-corpus/pades-lt-extended-dss.pdf",   // later signatures and a DSS
  };
  return files;
}
inline const std::vector<std::string>& structure_base_files() {
  static const std::vector<std::string> files = {
      "library-updates/tagged-sig2-L0.pdf",  // tagged, one approval signature
      "library-updates/tagged-sig2-P2.pdf",  // tagged, certified P=2
      "library-updates/tagged-annot-modify-P3.pdf",  // tagged with a note and its element, certified P=3
  };
  return files;
}

inline void verify_through_exports(const std::string& pdf) {
  const std::string in = folder() + "/later.pdf", out = folder() + "/later-work.pdf";
  write_file(in, pdf);
  const std::u16string uin(in.begin(), in.end()), uout(out.begin(), out.end());
  void* app = nullptr;
  if (PDF_Client_InitFile(&app) != 0) return;
  if (PDF_Client_OpenFile(app, uin.c_str(), uout.c_str()) == 0) {
    int count = 0;
    (void)PDF_Client_Verify(app, 0, &count);
    for (int i = 1; i <= count && i <= 4; ++i) {
      int n = 0;
      (void)PDF_Client_Verify(app, i, &n);
    }
  }
  PDF_Client_CloseFile(app);
}

// The base the first byte picks, the update appended; judged from the base's end (as the
// signature's change test asks), and every revision's end through one ChangeHistory.
inline void run_later_update(const std::vector<std::string>& bases, const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 18) || bases.empty()) return;
  const std::string& base = bases[(data[0] & 0x7f) % bases.size()];
  std::string file = base;
  file.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const vemo::verify::Bytes bytes(reinterpret_cast<const unsigned char*>(file.data()), file.size());

  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return;
  (void)vemo::verify::analyse_changes(ctx, bytes, static_cast<int64_t>(base.size()), static_cast<int64_t>(file.size()));
  const vemo::verify::RevisionMap map = vemo::verify::scan_revisions(bytes);
  std::vector<int64_t> ends;
  for (const auto& r : map.revisions) ends.push_back(r.end);
  {
    vemo::verify::ChangeHistory history(bytes, ends);
    // The latest revision first, then the base: the second question reuses the judgement.
    if (!ends.empty()) (void)history.changes_after(ctx, ends.back());
    (void)history.changes_after(ctx, static_cast<int64_t>(base.size()), ends.empty() ? -1 : ends.front());
  }
  fz_drop_context(ctx);

  if (data[0] & 0x80) verify_through_exports(file);
}

}  // namespace vfuzz
