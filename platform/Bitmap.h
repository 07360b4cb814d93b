// Loading Windows bitmap files for the picture controls.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// Reads a Windows bitmap file. An empty file gives a null QImage (an empty
// picture, no failure). Throws Failure when the file cannot be opened
// ("FileOpenError"), ends inside its headers, colour table or pixel data
// ("StreamReadError"), or is no bitmap that we can decode ("InvalidBitmap").
QImage loadBitmap(const QString &path);

// The same for the bytes of a file that has been read.
QImage bitmapFromBytes(const QByteArray &data);

} // namespace platform
