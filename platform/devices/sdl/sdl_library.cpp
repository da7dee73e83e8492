/*
 * Opens SDL2 at run time and fills a table of function pointers by name; the first function that
 * cannot be taken ends the load with null, so no half-filled table gets out.
 */
#include "platform/devices/sdl/sdl_library.h"

namespace kamrel::platform {

std::shared_ptr<const SdlLibrary> LoadSdl(std::string& error) {
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Load(kSdlLibrary, error);
  if (!library) return nullptr;
  auto sdl = std::make_shared<SdlLibrary>();
#define KAMREL_SDL_TAKE(name) \
  if (!library->Take(sdl->name, "SDL_" #name, error)) return nullptr;
  KAMREL_SDL_FUNCTIONS(KAMREL_SDL_TAKE)
#undef KAMREL_SDL_TAKE
  if (!library->Take(sdl->GetWindowWMInfo, "SDL_GetWindowWMInfo", error)) return nullptr;
  return sdl;
}

}  // namespace kamrel::platform
