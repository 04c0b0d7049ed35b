// The pictures of the left bar and its panels, drawn in code and looked up by their resource
// ids: buttons 305 outline, 306 attachments, 307 signatures (36x36); tree icons 273 outline
// entry, 285 valid, 282 invalid, 283 unknown (24x24). An unknown id gives a null picture.
#pragma once

#include <QPixmap>

QPixmap PanelBitmap(int id);
