// Opens a PDF through the kernel's exports and writes one page as PNG, as the viewer control
// would show it: render_page <in.pdf> <out.png> [page] [dpi]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "view_exports.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_page <in.pdf> <out.png> [page] [dpi]\n");
    return 2;
  }
  const int page = argc > 3 ? std::atoi(argv[3]) : 1;
  const int dpi = argc > 4 ? std::atoi(argv[4]) : 96;
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<char> bytes(in ? static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)) : 0);
  if (!in.seekg(0) || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
  if (bytes.empty()) {
    std::fprintf(stderr, "render_page: cannot read %s\n", argv[1]);
    return 1;
  }
  void* app = nullptr;
  if (WIN_Open(&app) != 0) return 1;  // starts the log and the certificate library too
  // The document is read from memory: the input file is never touched.
  int code = WIN_OpenStream(app, bytes.data(), static_cast<int>(bytes.size()));
  if (code != 0) {
    std::fprintf(stderr, "render_page: open failed (%d)\n", code);
    WIN_Close(app);
    return 1;
  }
  WIN_SetWinSize(app, 1, 1);
  WIN_GoPosition(app, page, 0, 1.0f, 0);
  WIN_SetResolution(app, dpi);
  WIN_ShowPage(app);
  int w = 0, h = 0;
  WIN_GetImageWH(app, &w, &h);
  WIN_SetWinSize(app, w, h);
  WIN_ShowPage(app);
  // The blit covers every pixel of a surface of the image's size, so the surface memory needs
  // no filling first.
  std::unique_ptr<uint8_t[]> pixels(w > 0 && h > 0 ? new uint8_t[static_cast<size_t>(w) * h * 4] : nullptr);
  vg::HDC dc = pixels ? vg::CreateDCOverMemory(pixels.get(), w, h, w * 4) : nullptr;
  WIN_Blit(app, dc, 0, nullptr, nullptr, nullptr);
  const bool ok = dc && vg::SavePng(dc, argv[2]);
  vg::DeleteDC(dc);
  std::printf("render_page: page %d of %d, %dx%d pixels at %d dpi -> %s\n", WIN_GetPageNum(app),
              WIN_GetPageCount(app), w, h, dpi, argv[2]);
  WIN_Close(app);
  return ok ? 0 : 1;
}
