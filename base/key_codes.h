// The keys as the keyboard BIOS reports them. A key word holds the scan
// code in its high byte and the ASCII code in its low byte; a key without an
// ASCII code (ASCII 0) is an extended key, known by its scan code alone.
// Every layer names keys from here.
#pragma once

#include <cstdint>

namespace kamrel::keys {

// ---- ASCII codes of keys ----
inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kCtrlC = 0x03;  // also what Ctrl-Break reads as
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;  // Ctrl+Enter
inline constexpr std::uint8_t kEnter = 0x0D;
inline constexpr std::uint8_t kCtrlZ = 0x1A;
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kDelete = 0x7F;  // what most terminals send for Backspace

// Ctrl with a letter: the letter's position in the alphabet.
constexpr std::uint8_t Ctrl(char letter) { return static_cast<std::uint8_t>(letter & 0x1F); }

// The German letters of code page 437 that are keys of their own.
inline constexpr std::uint8_t kLowerAUmlaut = 0x84;  // ä
inline constexpr std::uint8_t kLowerOUmlaut = 0x94;  // ö
inline constexpr std::uint8_t kLowerUUmlaut = 0x81;  // ü
inline constexpr std::uint8_t kUpperAUmlaut = 0x8E;  // Ä
inline constexpr std::uint8_t kUpperOUmlaut = 0x99;  // Ö
inline constexpr std::uint8_t kUpperUUmlaut = 0x9A;  // Ü
inline constexpr std::uint8_t kSharpS = 0xE1;        // ß

// ---- Shift-state bits of the keyboard BIOS ----
inline constexpr std::uint8_t kShiftRight = 0x01;
inline constexpr std::uint8_t kShiftLeft = 0x02;
inline constexpr std::uint8_t kShiftCtrl = 0x04;
inline constexpr std::uint8_t kShiftAlt = 0x08;
inline constexpr std::uint8_t kShiftNumLock = 0x20;
inline constexpr std::uint8_t kShiftCapsLock = 0x40;

}  // namespace kamrel::keys

// ---- Scan codes ----
// Alt with a letter reads as the letter's scan code; Alt with a digit and
// the function keys with Shift, Ctrl or Alt have codes of their own.
namespace kamrel::keys::scan {

inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t k1 = 0x02;  // the digit row starts here
inline constexpr std::uint8_t k2 = 0x03;  // also Ctrl+2, which types NUL
inline constexpr std::uint8_t k6 = 0x07;
inline constexpr std::uint8_t kMinus = 0x0C;
inline constexpr std::uint8_t kEquals = 0x0D;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;  // extended: Shift+Tab
inline constexpr std::uint8_t kQ = 0x10;    // the row Q to ]
inline constexpr std::uint8_t kU = 0x16;
inline constexpr std::uint8_t kRightBracket = 0x1B;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kA = 0x1E;  // the row A to `
inline constexpr std::uint8_t kS = 0x1F;
inline constexpr std::uint8_t kF = 0x21;
inline constexpr std::uint8_t kK = 0x25;
inline constexpr std::uint8_t kL = 0x26;
inline constexpr std::uint8_t kBackslash = 0x2B;  // the row \ to /
inline constexpr std::uint8_t kZ = 0x2C;
inline constexpr std::uint8_t kM = 0x32;
inline constexpr std::uint8_t kSlash = 0x35;
inline constexpr std::uint8_t kKeypadStar = 0x37;
inline constexpr std::uint8_t kSpace = 0x39;
// The key left of Z on ISO keyboards (< > on a German one); as an extended
// code the same value is Shift+F3.
inline constexpr std::uint8_t kNonUsBackslash = 0x56;

inline constexpr std::uint8_t kF1 = 0x3B;  // F1 to F10 follow one another
inline constexpr std::uint8_t kF2 = 0x3C;
inline constexpr std::uint8_t kF7 = 0x41;
inline constexpr std::uint8_t kF8 = 0x42;
inline constexpr std::uint8_t kF9 = 0x43;
inline constexpr std::uint8_t kF10 = 0x44;

// The cursor block and the keypad without NumLock.
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kKeypadMinus = 0x4A;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kKeypad5 = 0x4C;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kKeypadPlus = 0x4E;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;

inline constexpr std::uint8_t kShiftF1 = 0x54;  // Shift+F1 to Shift+F10
inline constexpr std::uint8_t kCtrlF1 = 0x5E;   // Ctrl+F1 to Ctrl+F10
inline constexpr std::uint8_t kAltF1 = 0x68;    // Alt+F1 to Alt+F10
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPgDn = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kAlt1 = 0x78;  // Alt+1 to Alt+9
inline constexpr std::uint8_t kAlt0 = 0x81;
inline constexpr std::uint8_t kAltMinus = 0x82;
inline constexpr std::uint8_t kAltEquals = 0x83;
inline constexpr std::uint8_t kCtrlPgUp = 0x84;
// What the keyboard layer makes of Up and Down with Ctrl held.
inline constexpr std::uint8_t kCtrlUp = 0x85;
inline constexpr std::uint8_t kCtrlDown = 0x86;

// A mouse event read as a key: extended code 0.
inline constexpr std::uint8_t kMouse = 0x00;

}  // namespace kamrel::keys::scan
