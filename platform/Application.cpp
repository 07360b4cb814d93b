#include "Application.h"

#include "Failure.h"
#include "Fonts.h"
#include "MessageBox.h"

#include <QFileInfo>
#include <QIcon>
#include <QWindow>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace platform {

namespace {

// The kind of a failure that did not come from our layer: its C++ class name.
QString kindOf(const std::exception &failure)
{
    if (const auto *ours = dynamic_cast<const Failure *>(&failure))
        return QString::fromStdString(ours->kind());
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status);
    const QString kind = QString::fromUtf8(status == 0 ? name : typeid(failure).name());
    std::free(name);
    return kind;
}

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

Application::Application(int &argc, char **argv) : QApplication(withPlatformChosen(argc), argv)
{
    setApplicationName(title());
    // Names the menu entry, so that the desktop shows its icon for the windows.
    setDesktopFileName(QStringLiteral(PELMORA_ID));
    setWindowIcon(QIcon(QStringLiteral(":/pelmora.ico")));
    installFontSubstitutes();
}

Application::~Application()
{
    // Windows go before the application object, the last built first.
    while (!forms_.empty())
        forms_.pop_back();
}

Application *Application::instance()
{
    return static_cast<Application *>(QCoreApplication::instance());
}

QString Application::moduleName()
{
    return QFileInfo(applicationFilePath()).fileName();
}

QString Application::title()
{
    return titleFromExecutable(applicationFilePath());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        showError(QString::fromUtf8(failure.what()));
    }
    return false;
}

void Application::guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &failure) {
        showError(QString::fromUtf8(failure.what()));
    }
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
    if (created.OnCreate)
        guard(created.OnCreate);
}

int Application::run(const std::function<void()> &createForms)
{
    try {
        createForms();
    } catch (const std::exception &failure) {
        const auto *ours = dynamic_cast<const Failure *>(&failure);
        showApplicationError(kindOf(failure), ours != nullptr ? ours->address() : 0,
                             QString::fromUtf8(failure.what()));
        return 1;
    }
    if (forms_.empty())
        return 0;
    forms_.front()->show();
    return exec();
}

} // namespace platform
