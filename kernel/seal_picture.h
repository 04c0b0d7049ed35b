// Seal pictures: a GIF with a transparent colour, decoded into its palette indices and a
// soft mask, and written into a PDF as an Indexed image over DeviceRGB with a DeviceGray
// soft mask.
#pragma once

#include "seal_common.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
// The palette record of a decoded GIF. The caller hands it in cleared.
struct vemo_gif_palette {
  int32_t hival;               // entries of the colour table minus one (-1: none)
  unsigned char* palette;      // hival + 1 RGB triples, owned by the picture that holds it
  int32_t has_transparency;    // transparency flag of the last graphic control extension
  uint32_t transparent_index;  // its transparent colour index (0 when never set)
};
}

// A decoded seal picture with the members the appearance code reads and writes.
struct vemo_picture {
  int width = 0, height = 0;        // logical screen size of the GIF
  int xres = 96, yres = 96;         // resolution as the GIF header gives it
  std::vector<unsigned char> indices;  // width * height palette indices, row after row
  std::vector<unsigned char> smask;    // width * height alpha values, empty when none
  std::vector<unsigned char> palette_bytes;  // the colour table, 3 bytes an entry
  float disp_w = 0, disp_h = 0;     // display size in PDF units (0 when not placed at a point)
  vemo_gif_palette gif_palette{};   // palette record (palette points into palette_bytes)
  int page_rotate = 0;              // rotation of the page the picture is drawn on
  float page_ctm[6] = {1, 0, 0, 1, 0, 0};
};
using vemo_picture_ptr = std::unique_ptr<vemo_picture>;

// Decodes picture bytes. Too short or not a GIF: the kernel's message box, a log line and
// null. A damaged GIF raises FzError. pal (cleared by the caller) receives the palette record.
vemo_picture_ptr vemo_fz_new_image_from_buffer(fz_context* ctx, const unsigned char* data, size_t len,
                                               vemo_gif_palette* pal);

// Alpha plane of a picture: 0 where the index equals the transparent index, else 255.
// Empty (no mask) when the index is above 255.
std::vector<unsigned char> vemo_fz_create_smask_buffer(uint32_t transparent_index, int width, int height,
                                                       const unsigned char* indices);

// Writes the picture and its soft mask as image XObjects; returns the picture's object
// (a new reference owned by the caller).
pdf_obj* vemo_pdf_add_picture(fz_context* ctx, pdf_document* doc, const vemo_picture& pic);
