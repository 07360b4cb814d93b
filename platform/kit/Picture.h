// A picture control: a Windows bitmap at its natural size from the top-left
// corner, clipped to the control.
#pragma once

#include "Control.h"

#include <QImage>
#include <future>

namespace platform {

class Picture : public Control {
public:
    // A transparent picture drops the colour of its bitmap's bottom-left pixel.
    Picture(QWidget *parent, const QRect &geometry, bool transparent);

    // Replaces the picture by the bitmap file; throws Failure when it cannot be read.
    void loadFromFile(const QString &path);
    // Starts reading the bitmap file on a thread of its own for the
    // loadFromFile(path) that follows, which then gives what reading gave (the
    // picture or the failure): the window is built meanwhile.
    void readAhead(const QString &path);
    void setImage(QImage image);
    const QImage &image() const { return image_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool transparent_;
    QImage image_;
    QString aheadPath_;
    std::future<QImage> ahead_;
};

} // namespace platform
