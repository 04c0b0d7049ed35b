#include <algorithm>
#include <cmath>

#include "orbisk/orbisk.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "sealing/SealPicture.h"

void CTessarinCtrl::prepare_seal_pic(void* app, SealPicShape shape) {
  // The signature, not the word anywhere in the bytes: "GIF" also occurs inside PNG data.
  const bool isGif = vemo::image::is_gif(m_sealPic.data(), m_sealPic.size());

  int w = -1, h = -1;
  const int mode = WIN_GetEsealMode();
  if (mode == 1 || mode == 2) WIN_GetSealPicSize(&w, &h);

  bool sealBox = true;  // w x h is the seal's box from the device, not the picture's own size
  if ((w > 0 && w <= 100) || (h >= 1 && h <= 100)) {
    // A size in millimetres: pixels at 96 dpi.
    m_picDPI = 96;
    w = static_cast<int>(std::floor(w * 96 / 25.4));
    h = static_cast<int>(std::floor(h * 96 / 25.4));
  } else if ((w > 100 && w < 200) || (h >= 101 && h <= 199)) {
    m_picDPI = 96;  // already pixels
  } else {
    sealBox = false;
    SealImage decoded;
    DecodePicture(m_sealPic, isGif ? PicFormat::Gif : PicFormat::Png, decoded);
    const int setting = g_userSettings().picDPI;
    if (setting != 0 && setting != 96) {
      m_picDPI = setting;
    } else if (decoded.xdpi != 96) {
      // Compared with 96, not with the last picture's value: the same picture must always
      // come out at the same size.
      m_picDPI = decoded.Width() > 300 ? 600 : decoded.xdpi;
    } else {
      m_picDPI = 96;
    }
    w = decoded.Width();
    h = decoded.Height();
  }
  if (m_picDPI < 1) m_picDPI = 96;

  SealImage image;
  if (!isGif) {
    int length = 0;
    if (EncodeTransparentGif(m_sealPic.data(), m_sealPic.size(), nullptr, &length) != 0) return;
    Bytes gif(static_cast<std::size_t>(length) + 1, 0);
    int capacity = length + 1;
    if (EncodeTransparentGif(m_sealPic.data(), m_sealPic.size(), gif.data(), &capacity) != 0) return;
    gif.resize(static_cast<std::size_t>(capacity));
    m_sealPicGif = gif;
    m_sealPic = std::move(gif);
    if (w < 1 || h < 1) {
      SealImage fresh;
      if (DecodePicture(m_sealPicGif, PicFormat::Gif, fresh)) {
        m_picDPI = 96;
        w = fresh.Width();
        h = fresh.Height();
      }
    }
  } else {
    if (!DecodePicture(m_sealPic, PicFormat::Gif, image)) return;
    ConvertTo16ColorTransparent(image);
    Bytes gif;
    if (!EncodeGif(image, gif)) return;
    m_sealPic = std::move(gif);
    m_sealPicGif = m_sealPic;
  }

  if (!DecodePicture(m_sealPicGif, PicFormat::Gif, image)) {
    WIN_SetPicDPI(app, m_picDPI);
    return;
  }
  if (sealBox && shape == SealPicShape::Drawn && w >= 1 && h >= 1 && image.Width() >= 1 && image.Height() >= 1) {
    // A signature or a text is not the seal's shape: fitted into the box, not stretched to it.
    // The kernel places a picture by its centre, so the fitted picture sits centred in the box.
    const double scale = std::min(static_cast<double>(w) / image.Width(), static_cast<double>(h) / image.Height());
    w = std::max(1, static_cast<int>(std::lround(image.Width() * scale)));
    h = std::max(1, static_cast<int>(std::lround(image.Height() * scale)));
  }
  // The picture is brought to its size on a 96-dpi screen here, so from now on it is a 96-dpi
  // picture: the kernel, which sizes a picture by the resolution it is told, must hear 96, or
  // the resolution would scale the seal a second time. A picture too small to resample keeps
  // its own size and its own resolution.
  if (ResampleNearest(image, w * 96 / m_picDPI, h * 96 / m_picDPI)) m_picDPI = 96;
  WIN_SetPicDPI(app, m_picDPI);

  if (m_bHandwriteSeal && m_scriptPosType == 0 && w >= 1 && h >= 1) {
    m_padPicWidth = 150;
    m_padPicHeight = 55;
    const float a = 150.0f / w, b = 55.0f / h;
    if (a > b) {
      m_padPicHeight = std::max(10, static_cast<int>(h * a));
      ResampleNearest(image, 150, m_padPicHeight);
    } else {
      m_padPicWidth = std::max(10, static_cast<int>(w * b));
      ResampleNearest(image, m_padPicWidth, 55);
    }
  }

  Bytes out;
  if (EncodeGif(image, out)) {
    m_sealPicGif = std::move(out);
    m_sealPic = m_sealPicGif;
  }
}
