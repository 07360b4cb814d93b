// Every handler of the program that a control, a timer or a window calls runs
// through guard(), so that no failure crosses Qt's own code.
#pragma once

#include <exception>
#include <functional>

namespace platform {

// Runs a handler: a failure is reported and skips the handler's remaining
// steps; the program goes on.
void guard(const std::function<void()> &handler);

// What reports a handler's failure: the application sets its error box here.
// Until then a failure is written on stderr.
void reportFailuresWith(std::function<void(const std::exception &)> report);

} // namespace platform
