// The faces the windows name, resolved to the faces installed here.
#pragma once

#include <QFont>

namespace platform {

// "System" and "MS Sans Serif" have no metric twin on Linux; they are drawn in
// Liberation Sans, the twin of Arial (which fontconfig resolves by itself).
void installFontSubstitutes();

// A font of the given face with a character height in pixels.
QFont windowsFont(const QString &face, int pixelHeight, bool bold = false);

} // namespace platform
