// A failure raised by our platform layer: what the error boxes report.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class Failure : public std::runtime_error {
public:
    // kind names the failure in the "Application Error" box (e.g. "MediaError");
    // the code address of the throw site is recorded for that box as well.
    Failure(std::string kind, const std::string &text);

    const std::string &kind() const { return kind_; }
    // Address of the code that raised the failure, relative to the start of
    // the loaded module that holds it.
    std::uintptr_t address() const { return address_; }

private:
    std::string kind_;
    std::uintptr_t address_;
};

} // namespace platform
