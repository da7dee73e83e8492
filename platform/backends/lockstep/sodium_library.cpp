/*
 * Keeps one table of libsodium functions in a local static, filled on the first call and held with
 * its error text until the process ends. LoadSodium triggers that load and reports its result;
 * Sodium hands out the table, and turns to UsedWithoutItsLibrary if the load left an error.
 */
#include "platform/backends/lockstep/sodium_library.h"

namespace kamrel::platform::net {

namespace {

#ifdef __EMSCRIPTEN__
// The page has libsodium linked in: its table is the linked functions.
const LoadedLibrary<SodiumLibrary>& Loaded() {
  static const LoadedLibrary<SodiumLibrary> linked = [] {
    LoadedLibrary<SodiumLibrary> table;
#define KAMREL_SODIUM_LINKED(name) table.Functions.name = &::name;
    KAMREL_SODIUM_FUNCTIONS(KAMREL_SODIUM_LINKED)
#undef KAMREL_SODIUM_LINKED
    return table;
  }();
  return linked;
}
#else
const LoadedLibrary<SodiumLibrary>& Loaded() {
  static const LoadedLibrary<SodiumLibrary> loaded = LoadLibrary<SodiumLibrary>(
      kSodiumLibrary, [](const SharedLibrary& library, SodiumLibrary& sodium, std::string& error) {
// The first name that cannot be taken leaves the lambda with false, so true means a full table.
#define KAMREL_SODIUM_TAKE(name) \
  if (!library.Take(sodium.name, #name, error)) return false;
        KAMREL_SODIUM_FUNCTIONS(KAMREL_SODIUM_TAKE)
#undef KAMREL_SODIUM_TAKE
        return true;
      });
  return loaded;
}
#endif

}  // namespace

bool LoadSodium(std::string& error) {
  error = Loaded().Error;
  return error.empty();
}

const SodiumLibrary& Sodium() {
  if (!Loaded().Error.empty()) UsedWithoutItsLibrary(Loaded().Error);
  return Loaded().Functions;
}

}  // namespace kamrel::platform::net
