#include <charconv>
#include <string>
#include <vector>

#include <QScrollBar>
#include <QWidget>

#include "PdfStructure/PdfShowStructure.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

constexpr int kTitleNotFound = -1024;
// The private message that carries an outline position to the control's window.
constexpr unsigned kOutlineMessage = 0x3E9;

// An outline title as the page receives it: UTF-8 as it is; anything else is legacy text.
std::string TitleText(const char* title) {
  const std::string text = title ? title : "";
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii || CheckUtf8(text) == 5) return text;
  return vw::Gb18030ToUtf8Lossy(text);
}

// Depth-first: each item, then its children, then the next item.
void FillOutlineList(const vemo_outline* item, const std::string& parent, BookMarkList& list) {
  for (; item; item = item->next) {
    const std::string title = TitleText(item->title);
    list.entries.push_back({parent, title});
    if (item->down) FillOutlineList(item->down, title, list);
  }
}

// Reads "#page,x,y" (the parts present; the others stay 0). Numbers are read without the
// locale, as the kernel wrote them.
void ReadLinkText(const char* uri, int& page, int& x, int& y) {
  page = x = y = 0;
  if (!uri || uri[0] != '#') return;
  const char* p = uri + 1;
  const char* end = p + std::char_traits<char>::length(p);
  int* fields[] = {&page, &x, &y};
  for (int* field : fields) {
    const auto r = std::from_chars(p, end, *field);
    if (r.ec != std::errc()) return;
    p = r.ptr;
    if (p == end || *p != ',') return;
    ++p;
  }
}

}  // namespace

void CTessarinCtrl::Pdf_Show_Outline(int32_t bShow) {
  (void)bShow;  // kept for the pages that call it; the outline panel is the left bar's
}

void CTessarinCtrl::Pdf_Go_Position(int32_t pageno, int32_t y) {
  if (!m_bOpen) return;
  WIN_GoPosition(m_app, pageno, y, 1.0f, 100);
  if (QWidget* w = ControlWindow()) w->update();
}

std::string CTessarinCtrl::Pdf_GetOutlines() {
  if (!m_bOpen) return {};
  BookMarkList list;
  list.version = "1.0";
  FillOutlineList(WIN_GetOutline(m_app), "", list);
  return list.toJson();
}

int32_t CTessarinCtrl::Pdf_GotoOutlineTitle(const std::string& outlineTitle) {
  if (outlineTitle.empty()) {
    TESSARIN_LOG_ERROR("outlineTitle is empty");
    return -1000;
  }
  if (!m_bOpen) return kNoDocument;
  TESSARIN_LOG_ERROR("outlineTitle is %s", outlineTitle.c_str());
  // One level of the tree: 0 when a match was followed (also to a link without a page),
  // -1024 when nothing matched or a match had no link text.
  auto search = [&](auto&& self, const vemo_outline* item) -> int {
    for (; item; item = item->next) {
      // UTF-8 can only match at a character's start, so a byte search keeps characters whole.
      if (TitleText(item->title).find(outlineTitle) != std::string::npos) {
        if (!item->uri || !item->uri[0]) return kTitleNotFound;
        int page = 0, x = 0, y = 0;
        ReadLinkText(item->uri, page, x, y);
        // The kernel's link text names the page only; the destination's height comes with
        // the item, counted from the page's top, and is turned to the bottom-up form here.
        if (page != 0 && y == 0 && item->page == page && item->y > 0) {
          int width = 0, height = 0;
          if (Win_GetPageSize(m_app, page, &width, &height) == 0 && height > item->y)
            y = height - static_cast<int>(item->y);
        }
        if (page != 0) PostOutlineMessage(page, y);
        return 0;
      }
      if (item->down && self(self, item->down) == 0) return 0;
    }
    return kTitleNotFound;
  };
  return search(search, WIN_GetOutline(m_app));
}

void CTessarinCtrl::PostOutlineMessage(int page, int y) {
  if (m_hWnd) vw::PostMessage(static_cast<vw::HWND>(m_hWnd), kOutlineMessage, static_cast<std::uintptr_t>(page), y);
}

std::intptr_t CTessarinCtrl::OnOutlineMessage(int page, int y) {
  TESSARIN_METHOD_SCOPE("OnOutlineMessage");
  if (!m_app) return 0;
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, page);
  QWidget* window = ControlWindow();
  const int H = window ? window->height() : 0;
  // y is in page units from the bottom; the image is at the current zoom, so y is scaled to
  // it before the distance from the page's top is taken.
  int pageW = 0, pageH = 0;
  int yImage = y;
  if (Win_GetPageSize(m_app, page, &pageW, &pageH) == 0 && pageH > 0)
    yImage = static_cast<int>(static_cast<long long>(y) * h / pageH);
  const int d = h - yImage;
  int t = 0;
  if (y == 0 || d < H / 2)
    t = 0;
  else if (d > H / 2 && d < H)
    t = d - H / 2;
  else if (d > H)
    t = h - H;
  WIN_GoPosition(m_app, page, t, 1.0f, 0);
  if (m_vScroll) m_vScroll->setValue(page * h);
  if (window) window->update();
  return 0;
}
