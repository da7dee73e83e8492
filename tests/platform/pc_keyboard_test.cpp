// The PC keyboard's table and the machine that pairs a key with its text,
// as every backend that reads keys by their place on the board uses them.
#include "platform/devices/pc_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/key_codes.h"
#include "tests/support/typed_key_printer.h"

namespace kamrel::platform {

namespace {

using namespace keys;

TEST(PcKeyboardTable, GivesTheWordsOfTheKeyboardBios) {
  struct Case {
    const char* Name;
    std::optional<std::uint16_t> Word, Expected;
  };
  const Case cases[] = {
      {"Ctrl+A", CtrlWord('a'), 0x1E01},
      {"Ctrl+[ is Esc", CtrlWord('['), 0x1A1B},
      {"Ctrl+2 is NUL", CtrlWord('2'), 0x0300},
      {"Ctrl with a sign without a control code", CtrlWord(';'), std::nullopt},
      {"Alt+S", AltWord('s'), 0x1F00},
      {"Alt+1", AltWord('1'), 0x7800},
      {"Alt+0", AltWord('0'), 0x8100},
      {"Alt+=", AltWord('='), 0x8300},
      {"Alt with a sign the BIOS has no code for", AltWord('['), std::nullopt},
      {"Home", EditWord(EditKey::Home, false), 0x4700},
      {"Ctrl+Left", EditWord(EditKey::Left, true), 0x7300},
      {"Ctrl+Up is Up", EditWord(EditKey::Up, true), 0x4800},
      {"F1", FunctionWord(0, false, false, false), 0x3B00},
      {"Shift+F10", FunctionWord(9, true, false, false), 0x5D00},
      {"Ctrl before Alt", FunctionWord(6, false, true, true), 0x6400},
      {"Alt+F2", FunctionWord(1, false, false, true), 0x6900},
      {"keypad 7 with NumLock", KeypadWord(7, true, false), 0x4737},
      {"keypad point with NumLock", KeypadWord(10, true, false), 0x532E},
      {"keypad 7 without NumLock is Home", KeypadWord(7, false, false), 0x4700},
      {"keypad 7 with Ctrl is Ctrl+Home", KeypadWord(7, true, true), 0x7700},
      {"keypad 5 without NumLock is nothing", KeypadWord(5, false, false), std::nullopt},
      {"Esc", ControlWord(ControlKey::Esc, false, false), 0x011B},
      {"Shift+Tab", ControlWord(ControlKey::Tab, true, false), 0x0F00},
      {"Ctrl+Enter", ControlWord(ControlKey::KeypadEnter, false, true), 0x1C0A},
      {"Ctrl+Backspace", ControlWord(ControlKey::Backspace, false, true), 0x0E7F},
      {"Ctrl+Tab is nothing", ControlWord(ControlKey::Tab, false, true), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Word, c.Expected) << c.Name;
  EXPECT_EQ(UsScanOf('a'), 0x1E);
  EXPECT_EQ(UsScanOf('A'), 0x1E);
  EXPECT_EQ(UsScanOf('?'), 0x35);
  EXPECT_EQ(UsScanOf(' '), 0x39);
  EXPECT_EQ(UsScanOf('\x84'), 0);
}

KeyPlace Typing(char us) {
  KeyPlace place;
  place.What = KeyPlace::Kind::Typing;
  place.Us = us;
  return place;
}

KeyPlace Place(KeyPlace::Kind kind, int index = 0) {
  KeyPlace place;
  place.What = kind;
  place.Index = index;
  return place;
}

MachineInput Key(std::uint16_t word, std::uint8_t shift = 0) {
  return {MachineInput::Kind::Key, word, shift};
}

class PcKeyboardTest : public ::testing::Test {
 protected:
  // One key, then its text if any, then the end of the batch.
  std::vector<MachineInput> Press(const KeyPlace& place, KeyModifiers mods, char letter,
                                  const char* text = nullptr) {
    std::vector<MachineInput> out;
    keyboard_.KeyDown(place, mods, letter, out);
    if (text != nullptr) keyboard_.Text(text, out);
    keyboard_.Flush(out);
    return out;
  }
  PcKeyboard keyboard_;
};

TEST_F(PcKeyboardTest, TextComesWithTheScanCodeOfTheKeyThatTypedIt) {
  EXPECT_EQ(Press(Typing(';'), {}, 0, "ö"), std::vector{Key(0x2794)});
  KeyModifiers shift;
  shift.RightShift = true;
  EXPECT_EQ(Press(Typing('['), shift, 0, "Ü"), std::vector{Key(0x1A9A, kShiftRight)});
  EXPECT_EQ(Press(Typing('y'), {}, 'z', "z"), std::vector{Key(0x157A)});
  // Text outside code page 437 types nothing; text of no key keeps scan 0.
  EXPECT_EQ(Press(Typing('e'), {}, 'e', "€"), std::vector<MachineInput>{});
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Other), {}, 0, "é"), std::vector{Key(0x0082)});
}

TEST_F(PcKeyboardTest, ModifiersGoByTheLayoutsLetter) {
  KeyModifiers ctrl;
  ctrl.Ctrl = true;
  EXPECT_EQ(Press(Typing('y'), ctrl, 'z'), std::vector{Key(0x2C1A, kShiftCtrl)});
  EXPECT_EQ(Press(Typing('c'), ctrl, 'c'), std::vector{MachineInput{MachineInput::Kind::Break}});
  KeyModifiers alt;
  alt.LeftAlt = true;
  // An umlaut's key with Alt: the US letter there is no letter either.
  EXPECT_EQ(Press(Typing(';'), alt, 0, "ö"), std::vector<MachineInput>{});
  EXPECT_EQ(Press(Typing('s'), alt, 's', "s"), std::vector{Key(0x1F00, kShiftAlt)});
}

TEST_F(PcKeyboardTest, RightAltIsAltOnlyWhereItTypesTheKeysOwnLetterOrNothing) {
  KeyModifiers right_alt;
  right_alt.RightAlt = true;
  EXPECT_EQ(Press(Typing('q'), right_alt, 'q', "@"), std::vector{Key(0x1040, kShiftAlt)});
  EXPECT_EQ(Press(Typing('m'), right_alt, 'm', "m"), std::vector{Key(0x3200, kShiftAlt)});
  EXPECT_EQ(Press(Typing('s'), right_alt, 's'), std::vector{Key(0x1F00, kShiftAlt)});
  KeyModifiers alt_gr;
  alt_gr.AltGr = true;
  EXPECT_EQ(Press(Typing('q'), alt_gr, 'q', "@"), std::vector{Key(0x1040)});
}

TEST_F(PcKeyboardTest, KeysWithoutTextAndTheirModifiers) {
  KeyModifiers numlock;
  numlock.NumLock = true;
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Keypad, 4), numlock, 0, "4"),
            std::vector{Key(0x4B34, kShiftNumLock)});
  KeyModifiers numlock_shift = numlock;
  numlock_shift.LeftShift = true;
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Keypad, 4), numlock_shift, 0),
            std::vector{Key(0x4B00, kShiftNumLock | kShiftLeft)});
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Function, 9), {}, 0), std::vector{Key(0x4400)});
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Function, 11), {}, 0), std::vector<MachineInput>{});
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Modifier), {}, 0), std::vector<MachineInput>{});
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Pause), {}, 0), std::vector<MachineInput>{});
  KeyModifiers ctrl;
  ctrl.Ctrl = true;
  EXPECT_EQ(Press(Place(KeyPlace::Kind::Pause), ctrl, 0),
            std::vector{MachineInput{MachineInput::Kind::Break}});
  KeyModifiers alt;
  alt.LeftAlt = true;
  EXPECT_EQ(Press(Typing(' '), alt, ' ', " "), std::vector{Key(0x3920, kShiftAlt)});
}

}  // namespace
}  // namespace kamrel::platform
