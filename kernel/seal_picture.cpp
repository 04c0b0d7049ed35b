/*
 * Decodes a transparent GIF held in memory and writes it into a PDF as an image with a soft mask.
 * The decoder lets giflib pull bytes through read_mem, lays the first image block on the logical
 * screen as one palette index per pixel, then derives the mask from the finished indices. The PDF
 * writer works from the resulting picture alone, so its index and mask arrays must hold width *
 * height bytes.
 */
#include "seal_picture.h"

#include <gif_lib.h>

#include <cstring>

namespace {

struct MemReader {
  const unsigned char* data;
  size_t len;
  size_t pos;
};

// giflib calls this for its input. The copy is cut to what is left, so pos never passes len and
// the subtraction cannot wrap. With 10 bytes left, a request for 16 returns 10 and the next
// returns 0, the end of the data.
int read_mem(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  if (n < 0) return 0;
  size_t take = std::min<size_t>(static_cast<size_t>(n), r->len - r->pos);
  std::memcpy(out, r->data + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

}  // namespace

std::vector<unsigned char> vemo_fz_create_smask_buffer(uint32_t transparent_index, int width, int height,
                                                       const unsigned char* indices) {
  std::vector<unsigned char> mask;
  // Indices are bytes, so 256 or more could match no pixel.
  if (transparent_index > 255) {
    vemo_seal::log(vemo_seal::Level::error, "wrong transparent color index");
    return mask;
  }
  if (width <= 0 || height <= 0 || !indices) return mask;
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  mask.resize(n);
  // With transparent index 2 the pixels 2, 5, 2 become 0, 255, 0.
  for (size_t i = 0; i < n; ++i) mask[i] = indices[i] == transparent_index ? 0 : 255;
  return mask;
}

vemo_picture_ptr vemo_fz_new_image_from_buffer(fz_context* /*ctx*/, const unsigned char* data, size_t len,
                                               vemo_gif_palette* pal) {
  using vemo_seal::Level;
  if (!data || len < 8) {
    vemo_seal::message_box("未知的图像格式！", "错误", 0);
    vemo_seal::log(Level::error, "unknow image format");
    return nullptr;
  }
  if (std::memcmp(data, "GIF", 3) != 0) {
    vemo_seal::message_box("仅支持透明Gif签章图片！", "错误", 0);
    vemo_seal::log(Level::error, "only support transparent git image");
    return nullptr;
  }
  // Declared before gif so that it is destroyed after it; giflib keeps a pointer to it.
  MemReader reader{data, len, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_mem, &err));
  if (!gif) throw vemo_seal::FzError(std::string("invalid signature in gif image: ") + GifErrorString(err));
  // A GIF cut off after at least one image block was recorded still goes on; the pixel check
  // further down catches a first block without data.
  if (DGifSlurp(gif.get()) != GIF_OK && gif->ImageCount == 0)
    throw vemo_seal::FzError(std::string("premature end in gif image: ") + GifErrorString(gif->Error));
  if (gif->ImageCount < 1) throw vemo_seal::FzError("gif image has no image block");

  const int w = gif->SWidth, h = gif->SHeight;
  // The limit is 268435456 pixels. The product is taken in 64 bits, since 65535 * 65535 does not
  // fit an int.
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > (1LL << 28))
    throw vemo_seal::FzError("gif image has a bad logical screen size");

  const SavedImage& first = gif->SavedImages[0];
  const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : first.ImageDesc.ColorMap;
  if (!map || map->ColorCount < 1) throw vemo_seal::FzError("gif image has no colour table");

  auto pic = std::make_unique<vemo_picture>();
  pic->width = w;
  pic->height = h;
  pic->xres = 96;
  // GIF stores the pixel aspect ratio as (byte + 15) / 64, and 0 means none is given. Byte 49
  // gives 96 * 64 / 64 = 96, byte 100 gives 172 after integer division.
  pic->yres = gif->AspectByte ? 96 * (gif->AspectByte + 15) / 64 : 96;

  vemo_gif_palette rec{};
  if (pal) rec = *pal;
  rec.hival = map->ColorCount - 1;
  pic->palette_bytes.resize(static_cast<size_t>(map->ColorCount) * 3);
  for (int i = 0; i < map->ColorCount; ++i) {
    pic->palette_bytes[3 * i] = map->Colors[i].Red;
    pic->palette_bytes[3 * i + 1] = map->Colors[i].Green;
    pic->palette_bytes[3 * i + 2] = map->Colors[i].Blue;
  }
  // The last graphic control extension of the file decides the transparency flag; an
  // extension with the flag clear keeps the index an earlier one set.
  for (int k = 0; k < gif->ImageCount; ++k) {
    GraphicsControlBlock gcb;
    // A block without a graphic control extension fails here and changes nothing.
    if (DGifSavedExtensionToGCB(gif.get(), k, &gcb) == GIF_OK) {
      bool has = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
      rec.has_transparency = has ? 1 : 0;
      if (has) rec.transparent_index = static_cast<uint32_t>(gcb.TransparentColor);
    }
  }

  // Palette indices of the first image block over the whole logical screen. A block smaller
  // than the screen lies on the transparent index; giflib hands interlaced rows out in order.
  pic->indices.assign(static_cast<size_t>(w) * h, static_cast<unsigned char>(rec.transparent_index & 0xff));
  const GifImageDesc& d = first.ImageDesc;
  if (!first.RasterBits || d.Width <= 0 || d.Height <= 0)
    throw vemo_seal::FzError("gif image block holds no pixels");
  for (int y = 0; y < d.Height; ++y) {
    int ty = d.Top + y;
    if (ty < 0 || ty >= h) continue;
    for (int x = 0; x < d.Width; ++x) {
      int tx = d.Left + x;
      if (tx < 0 || tx >= w) continue;
      unsigned char v = first.RasterBits[static_cast<size_t>(y) * d.Width + x];
      if (v >= map->ColorCount) v = 0;  // an index outside the table would read past the palette
      pic->indices[static_cast<size_t>(ty) * w + tx] = v;
    }
  }
  pic->smask = vemo_fz_create_smask_buffer(rec.transparent_index, w, h, pic->indices.data());
  // Points into the picture's own vector: valid only while the picture lives and palette_bytes is
  // not resized.
  rec.palette = pic->palette_bytes.data();
  if (pal) *pal = rec;
  return pic;
}

// Builds the mask object first, since the image dictionary refers to it, then the image. Only
// plain pointers and ints are used inside fz_try, because MuPDF errors leave it by longjmp, which
// runs no destructors.
pdf_obj* vemo_pdf_add_picture(fz_context* ctx, pdf_document* doc, const vemo_picture& pic) {
  pdf_obj* result = nullptr;
  const unsigned char* idx = pic.indices.data();
  const unsigned char* mask = pic.smask.empty() ? nullptr : pic.smask.data();
  const unsigned char* palette = pic.palette_bytes.data();
  const size_t n = pic.indices.size();
  // 12 palette bytes are 4 entries, so hival is 3, the highest valid index.
  const int hival = static_cast<int>(pic.palette_bytes.size() / 3) - 1;
  const int w = pic.width, h = pic.height;
  vemo_seal::fz_guard(ctx, [&] {
    pdf_obj* mask_ref = nullptr;
    pdf_obj* dict = nullptr;
    pdf_obj* cs = nullptr;
    fz_buffer* buf = nullptr;
    // fz_var keeps these pointers current after a longjmp, so fz_always drops what was really
    // made.
    fz_var(mask_ref);
    fz_var(dict);
    fz_var(buf);
    fz_var(cs);
    fz_try(ctx) {
      if (mask) {
        dict = pdf_new_dict(ctx, doc, 6);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), w);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), h);
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
        buf = fz_new_buffer_from_copied_data(ctx, mask, n);
        mask_ref = pdf_add_stream(ctx, doc, buf, dict, 0);
        fz_drop_buffer(ctx, buf);
        // Cleared because fz_always drops buf again; the same holds for dict below.
        buf = nullptr;
        pdf_drop_obj(ctx, dict);
        dict = nullptr;
      }
      dict = pdf_new_dict(ctx, doc, 7);
      pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(ctx, dict, PDF_NAME(Width), w);
      pdf_dict_put_int(ctx, dict, PDF_NAME(Height), h);
      cs = pdf_new_array(ctx, doc, 4);
      pdf_array_push(ctx, cs, PDF_NAME(Indexed));
      pdf_array_push(ctx, cs, PDF_NAME(DeviceRGB));
      pdf_array_push_int(ctx, cs, hival);
      pdf_array_push_string(ctx, cs, reinterpret_cast<const char*>(palette), static_cast<size_t>(hival + 1) * 3);
      pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), cs);
      pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
      if (mask_ref) pdf_dict_put(ctx, dict, PDF_NAME(SMask), mask_ref);
      buf = fz_new_buffer_from_copied_data(ctx, idx, n);
      // The last call that can throw, so result never needs dropping on an error.
      result = pdf_add_stream(ctx, doc, buf, dict, 0);
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, buf);
      pdf_drop_obj(ctx, dict);
      pdf_drop_obj(ctx, cs);
      pdf_drop_obj(ctx, mask_ref);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return result;
}
