// A control that takes the mouse through its window: labels and pictures.
#pragma once

#include <QWidget>
#include <functional>

namespace platform {

// The window decides which control a mouse event belongs to (see Form); the
// control itself is transparent for Qt's own mouse delivery.
class Control : public QWidget {
public:
    explicit Control(QWidget *parent);

    std::function<void()> OnMouseMove;
    std::function<void(Qt::MouseButton)> OnMouseDown;
    std::function<void()> OnClick;
};

} // namespace platform
