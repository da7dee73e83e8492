/*
 * Loads ENet at run time into a table of function pointers, once, and keeps table and error
 * together for LoadEnet and Enet.
 */
#include "platform/backends/lockstep/enet_library.h"

namespace kamrel::platform::net {

namespace {

const LoadedLibrary<EnetLibrary>& Loaded() {
  static const LoadedLibrary<EnetLibrary> loaded = LoadLibrary<EnetLibrary>(
      kEnetLibrary, [](const SharedLibrary& library, EnetLibrary& enet, std::string& error) {
// Fills the member of each listed name; the first function not found ends the load with its error.
#define KAMREL_ENET_TAKE(name) \
  if (!library.Take(enet.name, "enet_" #name, error)) return false;
        KAMREL_ENET_FUNCTIONS(KAMREL_ENET_TAKE)
#undef KAMREL_ENET_TAKE
        return true;
      });
  return loaded;
}

}  // namespace

bool LoadEnet(std::string& error) {
  error = Loaded().Error;
  return error.empty();
}

const EnetLibrary& Enet() {
  if (!Loaded().Error.empty()) UsedWithoutItsLibrary(Loaded().Error);
  return Loaded().Functions;
}

}  // namespace kamrel::platform::net
