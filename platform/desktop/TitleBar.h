// The title bar the program draws itself where the windowing system leaves it
// to the program (native Wayland): the full caption and a close box, nothing
// to minimise or maximise, as the windows' fixed frames have on X11.
#pragma once

#include <QWidget>

namespace platform {

class TitleBar : public QWidget {
public:
    static constexpr int Height = 24;

    // Whether windows need a title bar of the program's own.
    static bool drawnByProgram();

    // Makes the window frameless and puts the bar at its top; when the window
    // is first shown, its content moves down to make room for the bar.
    explicit TitleBar(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect closeBox() const;
    void makeRoom();

    QWidget *window_;
    bool roomMade_ = false;
    bool closePressed_ = false;
};

} // namespace platform
