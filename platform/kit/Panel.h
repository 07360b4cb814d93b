// A bevelled panel: a lowered outer ring and a raised inner ring, filled black.
#pragma once

#include <QWidget>

namespace platform {

class Panel : public QWidget {
public:
    Panel(QWidget *parent, const QRect &geometry);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform
