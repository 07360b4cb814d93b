#include "Application.h"

#include "Accessible.h"
#include "Bitmap.h"
#include "Failure.h"
#include "Fonts.h"
#include "Guard.h"
#include "MessageBox.h"
#include "ScreenCentring.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <new>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace {

// A failure as the boxes report it: its kind and its text. Where it did not
// come from our layer, the standard library's names for its classes and
// functions mean nothing to a player: memory that ran out (an allocation, or
// a size beyond any allocation) is "Out of memory".
struct Described {
    QString kind;
    QString text;
};

Described describe(const std::exception &failure)
{
    if (const auto *ours = dynamic_cast<const Failure *>(&failure))
        return {QString::fromStdString(ours->kind()), QString::fromUtf8(failure.what())};
    if (dynamic_cast<const std::bad_alloc *>(&failure) != nullptr
        || dynamic_cast<const std::length_error *>(&failure) != nullptr)
        return {QStringLiteral("OutOfMemory"), QStringLiteral("Out of memory")};
    return {QStringLiteral("Exception"), QString::fromUtf8(failure.what())};
}

// Runs a call once, just after the window's first frame has been drawn.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget &window, std::function<void()> call) : QObject(&window), call_(std::move(call))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && call_) {
            QTimer::singleShot(0, std::exchange(call_, {}));
            deleteLater(); // events of the window go on without passing here
        }
        return false;
    }

private:
    std::function<void()> call_;
};

// Finding the face that stands in for a Windows one, with its fallbacks, takes
// a few milliseconds the first time; for the menu's face this is done between
// two steps of the opening, so that the menu later appears at once.
void loadMenuFont()
{
    QFontMetrics(windowsFont(QStringLiteral("Arial"), 19)).height();
}

// An image in the format its name gives.
QImage imageFile(const QString &path)
{
    QFile file(path);
    return readImage(file, QFileInfo(path).suffix().toLatin1());
}

// Where a window manager keeps the window from being drawn, what waits for
// the first frame starts anyway.
constexpr int longestFirstFrameWaitMs = 500;

// The windows are centred, fixed and keep their places only on X11, so in a
// Wayland session the session's X11 server (XWayland) is preferred when there
// is one; natively on Wayland the windows draw their own title bars. Qt's own
// QT_QPA_PLATFORM still decides where it is set.
int &withPlatformChosen(int &argc)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    return argc;
}

} // namespace

QString titleFromExecutable(const QString &path)
{
    const QString name = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

Application::Application(int &argc, char **argv, const QString &iconFile)
    : QApplication(withPlatformChosen(argc), argv)
{
    installAccessibility();
    // Qt's bridge to the accessibility bus, built as the main window's controls
    // are first shown, waits there for a connection to the session bus: about a
    // millisecond before the window can be mapped, more on a busy machine.
    // Connected ahead, on a thread of its own, the bus is ready by then. Only
    // the desktops' platforms build the bridge; without the thread, the bridge
    // connects by itself.
    if (platformName().startsWith(QLatin1String("xcb")) || platformName().startsWith(QLatin1String("wayland"))) {
        try {
            sessionBus_ = std::thread([] { QDBusConnection::sessionBus(); });
        } catch (const std::system_error &) {
        }
    }
    setApplicationName(title());
    // Names the menu entry, so that the desktop shows its icon for the windows.
    setDesktopFileName(QStringLiteral(PELMORA_ID));
    if (!iconFile.isEmpty())
        setWindowIcon(QIcon(QPixmap::fromImage(imageFile(iconFile))));
    installFontSubstitutes();
    reportFailuresWith([](const std::exception &failure) { showError(describe(failure).text); });
}

Application::~Application()
{
    // Windows go before the application object, the last built first.
    while (!forms_.empty())
        forms_.pop_back();
    if (sessionBus_.joinable())
        sessionBus_.join();
}

Application *Application::instance()
{
    return static_cast<Application *>(QCoreApplication::instance());
}

QWidget *Application::mainWindow()
{
    Application *app = instance();
    return app == nullptr || app->forms_.empty() ? nullptr : app->forms_.front().get();
}

QString Application::moduleName()
{
    return QFileInfo(applicationFilePath()).fileName();
}

QString Application::title()
{
    return titleFromExecutable(applicationFilePath());
}

void Application::guard(const std::function<void()> &handler)
{
    platform::guard(handler);
}

void Application::makeTransient(QWidget &window)
{
    Application *app = instance();
    if (app == nullptr || app->forms_.empty() || app->forms_.front().get() == &window)
        return;
    Form &main = *app->forms_.front();
    // Qt tells X11 window managers of the transient parent only on dialogs.
    if (window.windowType() != Qt::Dialog)
        window.setWindowFlags((window.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    main.winId();
    window.winId();
    window.windowHandle()->setTransientParent(main.windowHandle());
}

void Application::adopt(std::unique_ptr<Form> form)
{
    Form &created = *form;
    forms_.push_back(std::move(form));
    makeTransient(created);
    // Asked while the window is built, the window manager has told its frame
    // by the time the window is shown.
    askFrameExtents(created);
    if (created.OnCreate)
        guard(created.OnCreate);
    if (starting_ && forms_.size() == 1)
        showMainWindow();
}

void Application::afterFirstFrame(std::function<void()> call)
{
    if (firstFrameDrawn_)
        call();
    else
        afterFirstFrame_.push_back(std::move(call));
}

void Application::firstFrameDrawn()
{
    firstFrameDrawn_ = true;
    for (const std::function<void()> &call : std::exchange(afterFirstFrame_, {}))
        call();
}

void Application::showMainWindow()
{
    Form &main = *forms_.front();
    new AfterFirstPaint(main, [this] {
        firstFrameDrawn();
        loadMenuFont();
    });
    QTimer::singleShot(longestFirstFrameWaitMs, this, [this] { firstFrameDrawn(); });
    // Qt builds its bridge to the accessibility bus as the first control is
    // shown: a call on the session bus and a look at the X server before the
    // window could be mapped. The controls are shown just after the window
    // instead, still before its first frame.
    QList<QWidget *> controls;
    for (QWidget *control : main.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow() && !control->isHidden())
            controls.push_back(control);
    }
    for (QWidget *control : controls)
        control->hide();
    main.show();
    for (QWidget *control : controls)
        control->show();
}

int Application::run(const std::function<void()> &createForms)
{
    firstFrameDrawn_ = false; // each run's main window is drawn anew
    const auto drawnOrNot = qScopeGuard([this] { firstFrameDrawn(); });
    try {
        starting_ = true;
        const auto built = qScopeGuard([this] { starting_ = false; });
        createForms();
    } catch (const std::exception &failure) {
        const auto *ours = dynamic_cast<const Failure *>(&failure);
        const Described described = describe(failure);
        showApplicationError(described.kind, ours != nullptr ? ours->address() : 0, described.text);
        return 1;
    }
    if (forms_.empty())
        return 0;
    return exec();
}

} // namespace platform
