/*
 * Paints a black area inside two one-pixel rings, whose swapped light and dark colours make the
 * bevel.
 */
#include "Panel.h"

#include <QPainter>

namespace platform {

Panel::Panel(QWidget *parent, const QRect &geometry) : QWidget(parent)
{
    setGeometry(geometry);
    QPalette colours = palette();
    // Child widgets inherit this palette, so text drawn in the WindowText colour stands out on the
    // black.
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    painter.fillRect(rect(), Qt::black);
    // QRect's corners are inclusive: at width 100 the outer ring spans x 0 to 99, the inner 1 to
    // 98. The second colour is drawn last and takes the two shared corners.
    const auto ring = [&painter](QRect r, const QColor &topLeft, const QColor &bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    ring(rect(), shadow, highlight);                        // lowered outer ring
    ring(rect().adjusted(1, 1, -1, -1), highlight, shadow); // raised inner ring
}

} // namespace platform
