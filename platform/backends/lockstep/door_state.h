// What the host's door has to show its player while the program waits for
// a guest, as the door reports it; the screen that shows it is drawn above
// the machine, beside the guest's code box.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kamrel::platform::net {

// A notice over the program's page: reverse video, which every display has.
inline constexpr std::uint8_t kNoticeAttr = 0x70;

struct DoorState {
  // Why the last guest was turned away.
  enum class Turned : std::uint8_t {
    WrongCode,  // a seal that does not open: a key from another code
    NewCode,    // the fifth wrong code: a new one is shown
    Barred,     // too many wrong codes from one address
    Version,    // another version or build
    Forged,     // a message in the name of the wrong player
    Garbled,    // sealed, but no message of this program
    Second,     // another guest while one is let in
  };
  std::string Address;  // where a guest on the same network reaches this machine
  std::uint16_t Port = 0;
  // Where a guest with only a browser opens the page ("http://…:6437/"),
  // "" where this host has no page to serve.
  std::string PageAddress;
  std::string Code;  // the join code as the host reads it out
  // The watch code, for those who only watch ("" where nobody may), and
  // how many watch now.
  std::string WatchCode;
  int Watching = 0;
  int Typing = 0;  // guests there who type the code
  std::optional<Turned> TurnedAway;
  bool operator==(const DoorState&) const = default;
};

// Draws the door over the program's page.
class DoorScreen {
 public:
  // The page shown in place of the program's `page` (`cols` × `rows` cells
  // of character and attribute).
  virtual std::vector<std::uint8_t> Over(std::span<const std::uint8_t> page, int cols, int rows,
                                         const DoorState& door) const = 0;

 protected:
  ~DoorScreen() = default;
};

}  // namespace kamrel::platform::net
