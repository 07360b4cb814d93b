/*
 * Registers substitute faces with Qt and builds fonts by pixel height, which, unlike a point size,
 * does not follow the screen's DPI.
 */
#include "Fonts.h"

namespace platform {

void installFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("System"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

QFont windowsFont(const QString &face, int pixelHeight, bool bold)
{
    QFont font(face);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace platform
