// Variables of the environment that name files for the program to use.
#pragma once

#include <cstdlib>

namespace kamrel::platform {

// The variable `name`; null where the program runs with rights its user
// lacks (set-user-ID), whose environment is not the user's to choose. The
// page's runtime has no such programs, nor secure_getenv.
inline const char* TrustedVariable(const char* name) {
#ifdef __EMSCRIPTEN__
  return std::getenv(name);
#else
  return secure_getenv(name);
#endif
}

}  // namespace kamrel::platform
