/*
 * Lets mouse events pass through to the parent and announces visibility changes.
 */
#include "Control.h"

#include "Accessible.h"

namespace platform {

Control::Control(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    announceShowAndHide(*this);
}

} // namespace platform
