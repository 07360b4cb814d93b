#include "Picture.h"

#include "Accessible.h"
#include "Bitmap.h"

#include <QPainter>
#include <system_error>

namespace platform {

Picture::Picture(QWidget *parent, const QRect &geometry, bool transparent)
    : Control(parent), transparent_(transparent)
{
    setGeometry(geometry);
}

void Picture::loadFromFile(const QString &path)
{
    if (ahead_.valid() && path == aheadPath_) {
        setImage(ahead_.get());
        return;
    }
    setImage(loadBitmap(path));
}

void Picture::readAhead(const QString &path)
{
    try {
        ahead_ = std::async(std::launch::async, [path] { return loadBitmap(path); });
        aheadPath_ = path;
    } catch (const std::system_error &) {
        // no thread: the file is read when it is loaded
    }
}

void Picture::setImage(QImage image)
{
    // An image of its own is converted in place: opaque 32-bit pixels are
    // already premultiplied, so a bitmap is not copied again.
    image_ = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (transparent_ && !image_.isNull()) {
        const QRgb dropped = image_.pixel(0, image_.height() - 1);
        for (int y = 0; y < image_.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image_.scanLine(y));
            for (int x = 0; x < image_.width(); ++x) {
                if (line[x] == dropped)
                    line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    update();
    announceImageChange(*this);
}

void Picture::paintEvent(QPaintEvent *)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

} // namespace platform
