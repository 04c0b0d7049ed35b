// The pictures of the toolbar buttons: the desktop's icon theme where it has the button's
// freedesktop name, else a 36 x 36 picture of the control's own.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The themed picture of themeName when the theme has one (setting the desktop's theme where the
// host set none), else the control's own picture of the command.
QIcon ToolbarButtonIcon(int command, const char* themeName, const QString& text, QColor tile);
// The control's own picture: a drawn symbol for the sealing commands, else a tile in the row's
// colour carrying the button's text.
QPixmap OwnButtonPicture(int command, const QString& text, QColor tile);
// Whether the command has a drawn symbol of its own.
bool HasOwnSymbol(int command);
