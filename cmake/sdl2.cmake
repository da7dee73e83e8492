# SDL2, through its CMake package or pkg-config. The program loads the
# library at run time and takes only its headers from here: the target
# kamrel_sdl2_headers. KAMREL_SDL2 names the target that links it, for the
# tests that call SDL themselves; both are missing where SDL2 is not installed.
set(KAMREL_SDL2 "")
find_package(SDL2 CONFIG QUIET)
if(TARGET SDL2::SDL2)
  set(KAMREL_SDL2 SDL2::SDL2)
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(SDL2 QUIET IMPORTED_TARGET GLOBAL sdl2)
    if(SDL2_FOUND)
      set(KAMREL_SDL2 PkgConfig::SDL2)
    endif()
  endif()
endif()
if(NOT KAMREL_SDL2)
  kamrel_left_out("the window and the sound" "libsdl2-dev" "")
else()
  add_library(kamrel_sdl2_headers INTERFACE)
  target_include_directories(kamrel_sdl2_headers INTERFACE
    $<TARGET_PROPERTY:${KAMREL_SDL2},INTERFACE_INCLUDE_DIRECTORIES>)
endif()
