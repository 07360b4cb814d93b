#include "SoundModule.h"

#include <dlfcn.h>
#include <filesystem>

namespace sound {

SoundModule *soundModule()
{
    // Where the game is installed, the module lies beside the program; in the
    // build tree, in lib/pelmora beside the programs' folders.
    static SoundModule *const module = []() -> SoundModule * {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        for (const std::filesystem::path &path : {folder / SOUND_MODULE, folder / "../lib/pelmora" / SOUND_MODULE}) {
            if (void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                auto *entry = reinterpret_cast<SoundModule *(*)()>(dlsym(library, "pelmoraSoundModule"));
                return entry != nullptr ? entry() : nullptr;
            }
        }
        return nullptr;
    }();
    return module;
}

} // namespace sound
