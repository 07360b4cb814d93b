// Loading Windows bitmap files for the picture controls.
#pragma once

#include <QImage>
#include <QString>

namespace platform {

// Reads a Windows bitmap file. An empty file gives a null QImage (an empty
// picture, no failure). Throws Failure when the file cannot be opened
// ("FileOpenError"), ends inside its headers or colour table
// ("StreamReadError"), or is no bitmap that we can decode ("InvalidBitmap").
QImage loadBitmap(const QString &path);

} // namespace platform
