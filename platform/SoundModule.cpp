#include "SoundModule.h"

#include <dlfcn.h>
#include <filesystem>

namespace platform {

SoundModule *soundModule()
{
    // The module lies at SOUND_MODULE from the program's folder, in the build
    // tree and where the game is installed alike.
    static SoundModule *const module = []() -> SoundModule * {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        void *library = dlopen((program.parent_path() / SOUND_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        auto *entry = reinterpret_cast<SoundModule *(*)()>(dlsym(library, "pelmoraSoundModule"));
        return entry != nullptr ? entry() : nullptr;
    }();
    return module;
}

} // namespace platform
