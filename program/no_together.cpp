// A build without the game on two machines (ENet or libsodium was
// missing): asked for one, it says so.
#include "program/entry.h"
#include "program/ways.h"

namespace kamrel::program {

namespace {

int Missing() {
  Say(stderr, "kamrel: ohne Spiel zu zweit gebaut (ENet oder libsodium fehlte)");
  return 1;
}

}  // namespace

int Host(const game::CommandLine&) { return Missing(); }

int Join(const game::CommandLine&) { return Missing(); }

int Watch(const game::CommandLine&) { return Missing(); }

}  // namespace kamrel::program
