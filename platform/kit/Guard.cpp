/*
 * Runs handlers inside a try block and passes the exceptions it catches to one shared, replaceable
 * reporter.
 */
#include "Guard.h"

#include <cstdio>

namespace platform {

namespace {
std::function<void(const std::exception &)> &failureReport()
{
    // Built on first use, so it is ready even during static initialisation.
    static std::function<void(const std::exception &)> report;
    return report;
}
} // namespace

void guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &failure) {
        if (failureReport())
            failureReport()(failure);
        else
            std::fprintf(stderr, "%s\n", failure.what());
    }
}

void reportFailuresWith(std::function<void(const std::exception &)> report)
{
    failureReport() = std::move(report);
}

} // namespace platform
