#include "platform/devices/sdl/sdl_library.h"

#include <cstdlib>

#include "platform/host/shared_library.h"

namespace kamrel::platform {

std::shared_ptr<const SdlLibrary> LoadSdl(std::string& error) {
  const char* other = secure_getenv("KAMREL_SDL2_LIBRARY");
  const std::string file = other != nullptr && *other != 0 ? other : kSdlLibraryFile;
  std::string why;  // the loader's own words, in English: not for the player
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(file, why);
  if (!library) {
    error = file + " lässt sich nicht laden; es kommt aus dem Paket " + kSdlPackage;
    return nullptr;
  }
  auto sdl = std::make_shared<SdlLibrary>();
#define KAMREL_SDL_FIND(name)                          \
  if (!library->Find(sdl->name, "SDL_" #name)) {       \
    error = file + " ist zu alt (ohne SDL_" #name ")"; \
    return nullptr;                                    \
  }
  KAMREL_SDL_FUNCTIONS(KAMREL_SDL_FIND)
#undef KAMREL_SDL_FIND
  return sdl;
}

}  // namespace kamrel::platform
