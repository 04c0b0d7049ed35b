// Shared set-up of the tests of the methods on the shown document: a control with its
// window in a private home, calls by name through the control's dispatch interface, and
// small documents made at test time.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "com/com.h"
#include "control_env.h"
#include "pdf_objects.h"
#include "core/TessarinCtrl.h"
#include "fixtures.h"
#include "methods/DispatchTable.h"
#include "qthost/qthost.h"
#include "win32/win32.h"

namespace vm {

namespace fs = std::filesystem;

// Every message box the control shows, answered with its default button.
struct Boxes {
  std::vector<vw::MessageBoxRecord> shown;
  Boxes() {
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      shown.push_back(r);
      return vw::DefaultButton(r.type);
    });
  }
  ~Boxes() { vw::SetMessageBoxHandler(nullptr); }
};

struct Shown : ::testing::Test {
  ctl::PrivateHome home;
  // The device's PIN prompt and certificate or seal choice answered from queues, before the
  // window would install its dialogs; message boxes go to `boxes`.
  std::unique_ptr<vqt::ScriptedAnswerer> device = std::make_unique<vqt::ScriptedAnswerer>();
  Boxes boxes;
  std::string dir;
  CTessarinCtrl* ctrl = nullptr;
  vcom::ComPtr<vcom::IDispatch> disp;

  void SetUp() override {
    ctl::App();
    vemo_log_init("Kalvo.log");
    dir = home.root + "/docs/";
    fs::create_directories(dir);
    ctrl = new CTessarinCtrl();
    disp = vcom::ComPtr<vcom::IDispatch>::Adopt(static_cast<vcom::IDispatch*>(ctrl));
    QWidget* w = ctrl->CreateControlWindow(nullptr);
    ASSERT_NE(w, nullptr);
    w->resize(800, 600);
    ASSERT_NE(ctrl->m_app, nullptr) << "the window's creation opens the kernel record";
    // Without the signature pad installed, creation says so in a box; these tests are not
    // about the pad, so only what comes after creation counts.
    boxes.shown.clear();
  }
  void TearDown() override { disp.reset(); }

  // A method by name (any letter case) through IDispatch, as scripts call it.
  vcom::Variant Call(const std::string& name, std::vector<vcom::Variant> args = {}) {
    vcom::DISPID id = 0;
    EXPECT_EQ(disp->GetIDsOfNames(vw::Utf8ToUtf16(name), &id), vcom::S_OK) << name;
    vcom::DispParams p(std::move(args));
    vcom::Variant result;
    const vcom::HRESULT hr = disp->Invoke(id, vcom::DISPATCH_METHOD, p, &result, nullptr);
    EXPECT_EQ(hr, vcom::S_OK) << name;
    return result;
  }
  int Long(const std::string& name, std::vector<vcom::Variant> args = {}) {
    int32_t n = -99999;
    EXPECT_EQ(vcom::ToI4(Call(name, std::move(args)), &n), vcom::S_OK) << name;
    return n;
  }
  std::string Text(const std::string& name, std::vector<vcom::Variant> args = {}) {
    vcom::BSTR s;
    EXPECT_EQ(vcom::ToBstr(Call(name, std::move(args)), &s), vcom::S_OK) << name;
    return vw::Utf16ToUtf8(s);
  }
  static vcom::Variant S(const std::string& utf8) { return vcom::Variant(vw::Utf8ToUtf16(utf8)); }
  static vcom::Variant L(int32_t n) { return vcom::Variant(n); }

  // A fixture document of the kernel's standard set, written into dir.
  std::string Fixture(const std::string& name) {
    vfix::write_fixture(dir, name);
    return dir + name;
  }
  // Pages of given sizes with text.
  std::string Pages(const std::string& name, const std::vector<vfix::Page>& pages) {
    vfix::write_pages(dir + name, pages);
    return dir + name;
  }
};

inline std::string ReadText(const std::string& path) {
  const ctl::Bytes b = ctl::ReadFile(path);
  return std::string(b.begin(), b.end());
}

inline void WriteText(const std::string& path, const std::string& bytes) {
  ctl::WriteFile(path, ctl::Bytes(bytes.begin(), bytes.end()));
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A text as a PDF text string: UTF-16BE with its mark, as hex.
inline std::string PdfText(const std::string& utf8) {
  const std::u16string units = vw::Utf8ToUtf16(utf8);
  std::string hex = "<FEFF";
  char b[8];
  for (char16_t u : units) {
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(u));
    hex += b;
  }
  return hex + ">";
}

struct OutlineItem {
  std::string title;
  int page;   // from 1; 0 for no destination
  int top;    // the destination's y in page space (from the bottom)
  std::vector<OutlineItem> children;
};

// A document of pageCount A4 pages whose outline is the given tree (titles in UTF-16),
// written with an exact cross-reference table.
inline void WriteOutlinePdf(const std::string& path, int pageCount, const std::vector<OutlineItem>& top) {
  std::vector<std::string> objects(3 + pageCount * 2);  // 1 catalog, 2 pages, 3 outlines
  auto add = [&](std::string body) {
    objects.push_back(std::move(body));
    return static_cast<int>(objects.size());
  };
  std::string kids;
  for (int i = 0; i < pageCount; ++i) {
    const int page = 4 + i * 2, content = 5 + i * 2;
    kids += std::to_string(page) + " 0 R ";
    const std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects[page - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(content) +
                        " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
    objects[content - 1] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>";
  // Items get their numbers first, then their dictionaries (they name each other).
  auto level = [&](auto&& self, const std::vector<OutlineItem>& items, int parent) -> std::pair<int, int> {
    std::vector<int> nums;
    for (std::size_t k = 0; k < items.size(); ++k) nums.push_back(add(""));
    for (std::size_t k = 0; k < items.size(); ++k) {
      const OutlineItem& it = items[k];
      std::string d = "<< /Title " + PdfText(it.title) + " /Parent " + std::to_string(parent) + " 0 R";
      if (k > 0) d += " /Prev " + std::to_string(nums[k - 1]) + " 0 R";
      if (k + 1 < items.size()) d += " /Next " + std::to_string(nums[k + 1]) + " 0 R";
      if (it.page > 0)
        d += " /Dest [" + std::to_string(4 + (it.page - 1) * 2) + " 0 R /XYZ 0 " + std::to_string(it.top) + " 0]";
      if (!it.children.empty()) {
        const auto [first, last] = self(self, it.children, nums[k]);
        d += " /First " + std::to_string(first) + " 0 R /Last " + std::to_string(last) + " 0 R /Count " +
             std::to_string(it.children.size());
      }
      objects[static_cast<std::size_t>(nums[k]) - 1] = d + " >>";
    }
    return {nums.front(), nums.back()};
  };
  objects[2] = "<< /Type /Outlines >>";
  if (!top.empty()) {
    const auto [first, last] = level(level, top, 3);
    objects[2] = "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " + std::to_string(last) +
                 " 0 R /Count " + std::to_string(top.size()) + " >>";
  }
  const std::string out = vtest::PdfFromObjects(objects);
  WriteText(path, out);
}

}  // namespace vm
