#include "Control.h"

#include "Accessible.h"
#include "Form.h"

namespace platform {

Control::Control(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    announceShowAndHide(*this);
}

void Control::setVisible(bool visible)
{
    const bool change = visible == isHidden();
    QWidget::setVisible(visible);
    if (change)
        changed();
}

void Control::changed()
{
    update();
    if (auto *form = dynamic_cast<Form *>(window()))
        form->controlChanged();
}

} // namespace platform
