// The test environment of the sealing exports: a private home, the soft device logged in,
// message boxes recorded, an app record opened on a copy of a fixture.
#pragma once

#include "batch_fixtures.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "seal_exports.h"
#include "sign_write.h"
#include "view_exports.h"

#include <cryptane.h>
#include <win32/win32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bx {

class SealEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& dev = device_dir();
    dir = fx::make_temp_dir();
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("VEMO_DEVICE", dev.c_str(), 1);
    boxes.clear();
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r.text);
      return vw::IDOK;
    });
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", kPin), 0);
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  }
  void TearDown() override {
    for (void* a : apps) PDF_Client_CloseFile(a);
    apps.clear();
    for (void* w : wins) WIN_Close(w);
    wins.clear();
    ClearSelectKeyID();
    PDF_Client_UnInit();
    vw::SetMessageBoxHandler(nullptr);
    fz_drop_context(ctx);
    if (!getenv("VEMO_KEEP_TEST_DIR")) fx::remove_tree(dir);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // A file app record on a copy of src written to out.
  pdfapp_t* open_file(const std::string& src, const std::string& out) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps.push_back(app);
    std::u16string in16(src.begin(), src.end()), out16(out.begin(), out.end());
    EXPECT_EQ(PDF_Client_OpenFile(app, in16.c_str(), out16.c_str()), 0);
    outs[app] = out16;
    return static_cast<pdfapp_t*>(app);
  }

  // A window app record showing the file itself.
  pdfapp_t* open_window(const std::string& file) {
    void* app = nullptr;
    EXPECT_EQ(WIN_Open(&app), 0);
    wins.push_back(app);
    std::u16string p16(file.begin(), file.end());
    EXPECT_EQ(WIN_OpenFile(app, p16.c_str()), 0);
    return static_cast<pdfapp_t*>(app);
  }

  // Writes the file record's pending changes as a signed incremental update to the output it
  // was opened for (the output step of the file functions), through the certificate library.
  int write(pdfapp_t* app) { return PDF_Client_OutFile(app, outs[app].c_str()); }

  // pdfsig's verdict lines for a file.
  std::string pdfsig(const std::string& file) {
    std::string out;
    fx::run("pdfsig '" + file + "'", &out);
    return out;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Annotations of the open document in memory, by subtype.
  int count_in_memory(pdfapp_t* app, const char* subtype) {
    int n = 0;
    pdf_document* doc = pdfapp_pdf(app);
    for (int i = 0; i < app->pagecount; ++i) {
      pdf_obj* annots = pdf_dict_get(app->ctx, pdf_lookup_page_obj(app->ctx, doc, i), PDF_NAME(Annots));
      for (int k = 0; k < pdf_array_len(app->ctx, annots); ++k)
        if (std::string(pdf_to_name(app->ctx, pdf_dict_get(app->ctx, pdf_array_get(app->ctx, annots, k),
                                                               PDF_NAME(Subtype)))) == subtype)
          ++n;
    }
    return n;
  }

  std::string dir;
  fz_context* ctx = nullptr;
  std::vector<std::string> boxes;
  std::vector<void*> apps;
  std::map<void*, std::u16string> outs;  // the output each file record was opened for
  std::vector<void*> wins;
};

}  // namespace bx
