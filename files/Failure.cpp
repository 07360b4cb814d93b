#include "Failure.h"

#include <dlfcn.h>

namespace platform {

namespace {
std::uintptr_t moduleRelative(const void *code)
{
    Dl_info info{};
    if (dladdr(code, &info) != 0 && info.dli_fbase != nullptr)
        return reinterpret_cast<std::uintptr_t>(code) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return reinterpret_cast<std::uintptr_t>(code);
}
} // namespace

// Not inlined, so that the return address is the code that threw.
[[gnu::noinline]] Failure::Failure(std::string kind, const std::string &text)
    : std::runtime_error(text), kind_(std::move(kind)),
      address_(moduleRelative(__builtin_return_address(0)))
{
}

} // namespace platform
