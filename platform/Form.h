// A window of the game: fixed size, black, centred when first shown, and the
// place where mouse events are handed to its labels and pictures.
#pragma once

#include <QWidget>
#include <functional>

class QEventLoop;

namespace platform {

class Control;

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
