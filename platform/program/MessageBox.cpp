/*
 * Builds the program's modal boxes and the texts of its two error boxes. The three show functions
 * choose icon, title and text and hand them to one helper, which returns only when the box is
 * closed.
 */
#include "MessageBox.h"

#include "Application.h"
#include "ScreenCentring.h"
#include "TitleBar.h"

#include <QMessageBox>

namespace platform {

namespace {

// Centred on the whole screen once its size is known, like the system's boxes.
class Box : public QMessageBox {
public:
    Box(Icon icon, const QString &title, const QString &text) : QMessageBox(icon, title, text, QMessageBox::Ok)
    {
        if (TitleBar::drawnByProgram())
            new TitleBar(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centreOnScreen(*this);
    }
};

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    Box box(icon, title, text);
    // Qt's default would guess the format and could render a text with tags in it as rich text.
    box.setTextFormat(Qt::PlainText);
    Application::makeTransient(box);
    box.exec();
}

} // namespace

QString errorBoxText(const QString &failureText)
{
    // Compares character codes: "failed" and "code 5" gain a full stop, while "failed!" and "(x)"
    // stay as they are, since '!' and ')' sort before it.
    if (!failureText.isEmpty() && failureText.back() > QLatin1Char('.'))
        return failureText + QLatin1Char('.');
    return failureText;
}

QString applicationErrorText(const QString &kind, const QString &module, std::uintptr_t address,
                             const QString &failureText)
{
    // The address is padded to eight digits, so 0x4a3f reads 00004A3F.
    QString text = QStringLiteral("Exception %1 in module %2 at %3.\n")
                       .arg(kind, module, QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper());
    // Appended, not passed through arg(), so a "%1" in the failure text stays as it is.
    text += failureText;
    // Unlike in errorBoxText, "failed!" becomes "failed!." here.
    if (!failureText.isEmpty() && !failureText.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void showMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, Application::title(), text);
}

void showError(const QString &failureText)
{
    showBox(QMessageBox::Critical, Application::title(), errorBoxText(failureText));
}

void showApplicationError(const QString &kind, std::uintptr_t address, const QString &failureText)
{
    showBox(QMessageBox::Critical, QStringLiteral("Application Error"),
            applicationErrorText(kind, Application::moduleName(), address, failureText));
}

} // namespace platform
