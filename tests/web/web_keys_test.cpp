// The browser's keyboard events through the PC keyboard's table: what a
// German or US layout in Chromium sends for the keys the game reads.
#include "platform/backends/web/web_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/key_codes.h"
#include "tests/support/typed_key_printer.h"

namespace kamrel::platform {

namespace {

using namespace keys;

struct Event {
  const char* Code;
  const char* Key;
  KeyModifiers Mods = {};
};

struct Case {
  const char* Name;
  std::vector<Event> Events;
  std::vector<MachineInput> Expected;
};

MachineInput Key(std::uint16_t word, std::uint8_t shift = 0) {
  return {MachineInput::Kind::Key, word, shift};
}

constexpr KeyModifiers kShift{.LeftShift = true};
constexpr KeyModifiers kCtrl{.Ctrl = true};
constexpr KeyModifiers kAlt{.LeftAlt = true};
constexpr KeyModifiers kAltGr{.AltGr = true};

TEST(WebKeys, KeyboardEventsBecomeTheWordsOfTheKeyboardBios) {
  const Case cases[] = {
      {"letters and digits by the text they type",
       {{"KeyA", "a"}, {"KeyA", "A", kShift}, {"Digit1", "1"}, {"Space", " "}},
       {Key(0x1E61), Key(0x1E41, kShiftLeft), Key(0x0231), Key(0x3920)}},
      {"a German layout's umlauts, ß and Z",
       {{"Semicolon", "ö"},
        {"Quote", "Ä", kShift},
        {"BracketLeft", "ü"},
        {"Minus", "ß"},
        {"KeyY", "z"}},
       {Key(0x2794), Key(0x288E, kShiftLeft), Key(0x1A81), Key(0x0CE1), Key(0x157A)}},
      {"AltGr types its text; Alt goes by the layout's letter",
       {{"KeyQ", "@", kAltGr}, {"KeyY", "z", kAlt}, {"KeyS", "s", kAlt}},
       {Key(0x1040), Key(0x2C00, kShiftAlt), Key(0x1F00, kShiftAlt)}},
      {"Ctrl with a letter; Ctrl+C is Ctrl-Break",
       {{"KeyA", "a", kCtrl}, {"KeyC", "c", kCtrl}, {"Enter", "Enter", kCtrl}},
       {Key(0x1E01, kShiftCtrl), MachineInput{MachineInput::Kind::Break}, Key(0x1C0A, kShiftCtrl)}},
      {"the keypad with NumLock on and off, as the key it typed tells",
       {{"Numpad7", "7"},
        {"Numpad7", "Home"},
        {"Numpad8", "ArrowUp"},
        {"Numpad5", "Clear"},
        {"NumpadDecimal", ","}},
       {Key(0x4737, kShiftNumLock), Key(0x4700), Key(0x4800), Key(0x532E, kShiftNumLock)}},
      {"function keys, the cursor block, Esc; F11, F12 and dead keys give nothing",
       {{"F1", "F1"},
        {"F10", "F10", kShift},
        {"ArrowLeft", "ArrowLeft", kCtrl},
        {"Escape", "Escape"},
        {"F11", "F11"},
        {"F12", "F12"},
        {"Backquote", "Dead"},
        {"ShiftLeft", "Shift", kShift}},
       {Key(0x3B00), Key(0x5D00, kShiftLeft), Key(0x7300, kShiftCtrl), Key(0x011B)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WebKeys keys;
    std::vector<MachineInput> out;
    for (const Event& event : c.Events) keys.KeyDown({event.Code, event.Key, event.Mods}, out);
    EXPECT_EQ(out, c.Expected);
  }
}

TEST(WebKeys, CodesNameThePlacesOfTheUsBoard) {
  EXPECT_EQ(PlaceOfCode("KeyZ").Us, 'z');
  EXPECT_EQ(PlaceOfCode("Digit0").Us, '0');
  EXPECT_EQ(PlaceOfCode("IntlBackslash").Scan, scan::kNonUsBackslash);
  EXPECT_EQ(PlaceOfCode("Numpad9").What, KeyPlace::Kind::Keypad);
  EXPECT_EQ(PlaceOfCode("F13").What, KeyPlace::Kind::Other);
  EXPECT_EQ(PlaceOfCode("Numpad").What, KeyPlace::Kind::Other);
  EXPECT_EQ(PlaceOfCode("").What, KeyPlace::Kind::Other);
  EXPECT_EQ(PlaceOfCode("AltRight").What, KeyPlace::Kind::Modifier);
}

}  // namespace
}  // namespace kamrel::platform
