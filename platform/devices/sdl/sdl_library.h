// platform/devices/sdl/: SDL2's table, for the sound device and the desktop window.
//
// SDL2 as the program uses it: loaded when the sound device is looked for
// or the window opens, not linked, so that the terminal program starts with
// the C and C++ runtime alone and runs on without SDL2. One table of the
// functions called, each under its SDL name without the "SDL_".
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/host/shared_library.h"

struct SDL_SysWMinfo;

namespace kamrel::platform {

// KAMREL_SDL2_LIBRARY in the environment names another file.
inline constexpr LibraryName kSdlLibrary = {"libSDL2-2.0.so.0", "KAMREL_SDL2_LIBRARY",
                                            "libsdl2-2.0-0"};

// clang-format off
#define KAMREL_SDL_FUNCTIONS(X)                                                \
  X(CloseAudioDevice) X(CreateWindow) X(DestroyWindow) X(FillRect)             \
  X(GetCurrentAudioDriver) X(GetCurrentVideoDriver) X(GetDesktopDisplayMode)   \
  X(GetDisplayUsableBounds) X(GetError) X(GetNumVideoDrivers)                 \
  X(GetVideoDriver) X(GetWindowDisplayIndex)                                   \
  X(GetWindowID) X(GetWindowSurface) X(HideWindow) X(InitSubSystem)            \
  X(LockSurface) X(LogSetOutputFunction) X(MapRGB) X(OpenAudioDevice)          \
  X(PauseAudioDevice) X(PeepEvents) X(PollEvent) X(PushEvent) X(Quit)          \
  X(QuitSubSystem)                                                             \
  X(RegisterEvents) X(SetHint) X(SetWindowFullscreen) X(SetWindowMinimumSize)  \
  X(ShowCursor) X(ShowWindow) X(StartTextInput) X(TLSCleanup)                  \
  X(UnlockSurface) X(UpdateWindowSurface) X(UpdateWindowSurfaceRects)          \
  X(WaitEvent) X(WaitEventTimeout) X(WasInit)
// clang-format on

struct SdlLibrary {
#define KAMREL_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
  KAMREL_SDL_FUNCTIONS(KAMREL_SDL_MEMBER)
#undef KAMREL_SDL_MEMBER
  // (SDL_syswm.h, which declares it, brings all of Xlib's names along)
  SDL_bool (*GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// Loads SDL2; null, with `error` saying in German what is missing, where it
// is not installed or lacks a function of the table.
std::shared_ptr<const SdlLibrary> LoadSdl(std::string& error);

}  // namespace kamrel::platform
