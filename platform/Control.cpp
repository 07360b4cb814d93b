/*
 * A widget that the mouse passes through to its parent window.
 */
#include "Control.h"

namespace platform {

Control::Control(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace platform
