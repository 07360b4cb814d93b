// Loading Windows bitmap files for the picture controls.
#pragma once

#include <QByteArray>
#include <QIODevice>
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

// An image read by Qt's reader of the given format alone. Left to itself, even
// told the format, Qt would offer the image to every image plugin first,
// loading each of them.
QImage readImage(QIODevice &device, const QByteArray &format);

} // namespace platform
