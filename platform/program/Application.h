// The application object: builds the windows, runs the event loop and reports
// every failure of a handler in one place.
#pragma once

#include "Form.h"

#include <QApplication>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class Application : public QApplication {
public:
    // iconFile, a file or a resource such as ":/pelmora.png", is the program's
    // icon: every window's that sets none of its own. Empty: no icon.
    Application(int &argc, char **argv, const QString &iconFile = {});
    ~Application() override;

    // Builds a window and runs its creation handler; the first window built
    // becomes the main window, the others are transient for it.
    template <class T, class... Args> T *createForm(Args &&...args)
    {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        T *created = form.get();
        adopt(std::move(form));
        return created;
    }

    // Builds the windows and runs the event loop. The main window is shown as
    // soon as it is built, so that the X server maps it while the hidden ones
    // are built. A failure while the windows are built ends the program with
    // exit code 1.
    int run(const std::function<void()> &createForms);

    static Application *instance();
    // The first window built; none before it is.
    static QWidget *mainWindow();
    // The executable's file name, and the title made from it.
    static QString moduleName();
    static QString title();
    // Keeps a side window or box off the taskbar, above the main window.
    static void makeTransient(QWidget &window);
    // Runs a handler of the program: a failure is reported in the error box
    // and skips the handler's remaining steps; the program goes on. Every
    // handler is called through here, so no failure crosses Qt's own code.
    static void guard(const std::function<void()> &handler);

    // Runs the call once the main window's first frame has been drawn, or half
    // a second after it was shown where a window manager keeps it from being
    // drawn, or when run() returns, whichever comes first: what the first
    // frame does not need waits for it here.
    void afterFirstFrame(std::function<void()> call);

private:
    void adopt(std::unique_ptr<Form> form);
    void showMainWindow();
    void firstFrameDrawn();

    std::vector<std::unique_ptr<Form>> forms_;
    std::vector<std::function<void()>> afterFirstFrame_;
    bool firstFrameDrawn_ = false;
    bool starting_ = false; // inside run, building the windows
    std::thread sessionBus_; // connects the session bus ahead of the accessibility bridge
};

// The title for an executable path: the file name up to its first full stop,
// first character as it is and the rest in lower case.
QString titleFromExecutable(const QString &path);

} // namespace platform
