// A window of the game: fixed size, black, centred when first shown, and the
// place where mouse events are handed to its labels and pictures.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QEventLoop;

namespace platform {

class Control;
class Timer;

enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class Form : public QWidget {
public:
    enum class Border { Single, Dialog }; // a dialog border has no window icon

    Form(const QString &caption, int clientWidth, int clientHeight, Border border = Border::Single);

    // Shows the window modally until a button or the close box ends it.
    int showModal();
    void setModalResult(int result);
    // Whether the window has been on screen; its timers count from then on.
    bool exposed() const { return exposed_; }
    // Whether a left click on the control would run its click handler now: it
    // has one, it shows, and no other window is modal.
    bool acceptsClick(const Control &control) const;
    // A left click on the control as the mouse gives one, for screen readers:
    // its press handler with the left button, then its click handler. Does
    // nothing unless acceptsClick.
    void click(Control &control);

    std::function<void()> OnCreate;   // once, right after the window is built
    std::function<void()> OnActivate; // once per modal showing, after a control took the focus

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::vector<Timer *> timers() const;
    Control *controlAt(QPointF position) const;
    void press(QMouseEvent *event, bool startsClick);

    bool placed_ = false;
    bool exposed_ = false;
    QEventLoop *modalLoop_ = nullptr;
    int modalResult_ = mrNone;
    Control *captured_ = nullptr;   // takes every move while the left button is down
    Control *clickStart_ = nullptr; // where a click began, if one did
};

} // namespace platform
