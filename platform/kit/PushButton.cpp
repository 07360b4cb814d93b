/*
 * Turns a click into a call of OnClick and then, for a button with a modal result, into the form's
 * result; Enter goes the same way through click().
 */
#include "PushButton.h"

#include "Form.h"
#include "Guard.h"

#include <QKeyEvent>

namespace platform {

PushButton::PushButton(Form *form, const QRect &geometry, const QString &caption, bool isDefault, int modalResult)
    : QPushButton(caption, form), form_(form), modalResult_(modalResult)
{
    setGeometry(geometry);
    setDefault(isDefault);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            guard(OnClick);
        // Set after OnClick, so the handler runs before the form gets its result.
        if (modalResult_ != mrNone)
            form_->setModalResult(modalResult_);
    });
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Enter with Shift, Ctrl or Alt held presses nothing, here or in the window.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        click();
}

} // namespace platform
