// The one-line field editor of the dialogs and the name entry: it edits a
// string in place in a field that scrolls sideways behind arrow marks,
// keeps an undo copy and a clipboard, and returns on one of the caller's
// exit keys, which it puts back into the key queue for the caller to read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/char_set.h"
#include "base/key_codes.h"
#include "base/short_string.h"
#include "screen/screen_module.h"
#include "toolkit/keyboard.h"
#include "windows/text_writer.h"

namespace kamrel::toolkit {

// A key as the keyboard layer delivers it: the ExtendedKey flag and the code.
struct EditKey {
  std::uint8_t Extended;
  std::uint8_t Code;
};

// What the editor does with a key; TypeChar is every key of no command.
enum class EditCommand : std::uint8_t {
  CursorLeft,
  CursorRight,
  WordLeft,
  WordRight,
  MatchBracket,
  NextTab,
  PreviousTab,
  Home,
  End,
  ToggleInsert,
  Backspace,
  DeleteChar,
  DeleteWord,
  DeleteToEnd,
  CutLine,
  Undo,
  RestoreEntry,
  UndoPoint,
  Paste,
  Literal,
  FlipCase,
  UpperCaseText,
  LowerCaseText,
  MouseClick,
  TypeChar,
};

struct EditKeyBinding {
  EditKey Key;
  EditCommand Command;
};

inline constexpr std::array<EditKeyBinding, 24> EditKeyTable = [] {
  using namespace keys;
  using enum EditCommand;
  constexpr std::uint8_t kAscii = 0, kExtended = 1;
  return std::array<EditKeyBinding, 24>{{
      {{kExtended, scan::kLeft}, CursorLeft},
      {{kExtended, scan::kRight}, CursorRight},
      {{kExtended, scan::kCtrlLeft}, WordLeft},
      {{kExtended, scan::kCtrlRight}, WordRight},
      {{kExtended, scan::kK}, MatchBracket},  // Alt+K
      {{kAscii, kTab}, NextTab},
      {{kExtended, scan::kTab}, PreviousTab},  // Shift+Tab
      {{kExtended, scan::kHome}, Home},
      {{kExtended, scan::kEnd}, End},
      {{kExtended, scan::kIns}, ToggleInsert},
      {{kAscii, kBackspace}, Backspace},
      {{kExtended, scan::kDel}, DeleteChar},
      {{kAscii, Ctrl('T')}, DeleteWord},
      {{kAscii, Ctrl('E')}, DeleteToEnd},
      {{kAscii, Ctrl('Y')}, CutLine},
      {{kAscii, Ctrl('U')}, Undo},
      {{kAscii, Ctrl('S')}, RestoreEntry},
      {{kAscii, Ctrl('B')}, UndoPoint},
      {{kAscii, Ctrl('P')}, Paste},
      {{kAscii, Ctrl('L')}, Literal},
      {{kExtended, scan::kF}, FlipCase},       // Alt+F
      {{kExtended, scan::kU}, UpperCaseText},  // Alt+U
      {{kExtended, scan::kL}, LowerCaseText},  // Alt+L
      {{kExtended, scan::kMouse}, MouseClick},
  }};
}();

// What an empty Allowed set stands for: the space to 254, no control characters.
inline const CharSet DefaultAllowed = CharRange(32, 254);

class LineEditor {
 public:
  LineEditor(screen::ScreenModule& screen, windows::TextWriter& writer, Keyboard& keyboard);

  struct Options {
    std::uint8_t StartPos = 1;  // the cursor's first text position
    std::uint8_t MaxLen = 255;
    std::uint8_t Width = 0;  // cells of the field, marks included; 0: MaxLen
    CharSet Allowed;         // what may be typed; none: DefaultAllowed
    CharSet ExitAscii;       // keys that end the edit
    CharSet ExitExtended;
    bool UpperOnly = false;       // typed letters upper-cased, no case commands
    bool AutoExit = false;        // typing past the last position ends as Enter
    std::string_view Mode = "R";  // the field's attribute mode
  };

  // Edits `s` in a field that begins at the cursor. Returns whether any key
  // other than an exit key was handled; the ending key is in the key queue.
  bool EditLine(String255& s, const Options& options);

  // A full block in insert mode, the lower half in overwrite mode; visible.
  void SetEditCursor();

  std::uint8_t InsertMode = 0;
  std::uint8_t EditTabWidth = 4;
  String255 Clipboard;
  String255 UndoText;
  std::uint8_t ResumePos = 1;

 private:
  // Positions are 1-based text positions.
  struct View {
    int Pos = 1;
    int First = 1;
    int Last = 1;
    int VisWidth = 1;  // cells showing text: the field less its arrow marks
    bool LeftMark = false;
    bool RightMark = false;
  };

  // What the last undo copy was saved for: a run of like edits saves once.
  enum class UndoKind : std::uint8_t {
    None,
    Start,
    Insert,
    Overwrite,
    Delete,
    Paste,
    Case,
    Point,
  };

  // Takes over the field at the cursor and the text; gives them back.
  void BeginEdit(String255& s, const Options& options);
  void EndEdit();
  void ReadKey();
  EditCommand LookUpCommand() const;
  void RunCommand(EditCommand command);

  void ShowField();
  void ScrollAndMark();
  // The window of the text cells, with the arrow marks drawn beside it.
  void ApplyFieldWindow();
  // The mouse is taken once it is switched on, even in the middle of editing.
  void SaveMouse(std::optional<screen::MouseDialog>& dialog);

  void SaveUndo(UndoKind kind);
  void RestoreView(const View& view);

  // The character at a text position; behind the end a blank.
  std::uint8_t CharAt(int pos) const;
  int Length() const { return static_cast<int>(text_->Length()); }
  // Blanks up to the cursor, so that what is typed behind the end lands
  // under the cursor.
  void FillToCursor();

  // The commands; a cursor move against the end of the text ends the edit.
  void TypeKey();
  void CursorLeft();
  void CursorRight();
  void ToggleInsert();
  void Backspace();
  void DeleteToEnd();
  void CutLine();
  void Undo();
  void RestoreEntry();
  void ChangeCase(EditCommand command);
  void WordLeft();
  void WordRight();
  void MatchBracket();
  void NextTab();
  void PreviousTab();
  void DeleteChar();
  void DeleteWord();
  void Paste();
  void ClickField();

  screen::ScreenModule& screen_;
  windows::TextWriter& writer_;
  Keyboard& keyboard_;

  // ---- One call ----
  String255* text_ = nullptr;
  int max_len_ = 1;
  View view_;
  View saved_view_;
  std::uint8_t key_ = 0;
  std::uint8_t extended_ = 0;
  EditCommand command_ = EditCommand::TypeChar;
  bool exit_now_ = false;
  bool literal_next_ = false;
  bool replace_on_type_ = false;
  bool upper_only_ = false;
  std::uint8_t saved_control_chars_ = 0;
  UndoKind last_undo_kind_ = UndoKind::None;
  String255 entry_text_;
  CharSet allowed_;
  // The field in 1-based screen coordinates, marks included.
  int field_x_ = 1;
  int field_y_ = 1;
  int field_width_ = 1;
  std::uint8_t field_attr_ = 0x07;
};

}  // namespace kamrel::toolkit
