/*
 * Load chooses the file and words the error for the player, Open does the loading, and Symbol
 * serves the header's Find and Take, which treat a null address as a missing function.
 */
#include "platform/host/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/environment.h"

namespace kamrel::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& file, std::string& error) {
  // RTLD_LAZY looks functions up at their first call; RTLD_LOCAL keeps the library's symbols from
  // serving libraries loaded later.
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : file;
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, file));
}

std::unique_ptr<SharedLibrary> SharedLibrary::Load(const LibraryName& name, std::string& error) {
  const char* other = TrustedVariable(name.Variable);
  // A variable set to an empty text counts as not set.
  const std::string file = other != nullptr && *other != 0 ? other : name.File;
  std::string why;  // the loader's own words, in English: not for the player
  std::unique_ptr<SharedLibrary> library = Open(file, why);
  if (!library) {
    error = file + " lässt sich nicht laden; es kommt aus dem Paket " + name.Package;
  }
  return library;
}

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

void UsedWithoutItsLibrary(const std::string& error) {
  std::fprintf(stderr, "kamrel: %s\n", error.c_str());
  std::abort();
}

}  // namespace kamrel::platform
