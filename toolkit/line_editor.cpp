/*
 * Edits one line of text in place, in a one-row field that scrolls sideways when the text is
 * longer than the field. EditLine sets the field up at the cursor, then repeats a cycle: show the
 * text, read a key, and either stop or run the command bound to it. Commands change only the text
 * and the view; the next ShowField scrolls and redraws. On leaving, EndEdit pushes the ending key
 * back into the keyboard queue, so the caller must read it from there. The text pointer is valid
 * only between BeginEdit and EndEdit, and the clipboard outlives a single edit.
 */
#include "toolkit/line_editor.h"

#include <algorithm>

#include "base/key_codes.h"
#include "screen/formatting.h"

namespace kamrel::toolkit {

namespace {

constexpr std::uint8_t kLeftArrow = 27;  // ← and →, the glyphs of the marks
constexpr std::uint8_t kRightArrow = 26;
// Fields this narrow show no arrow marks.
constexpr int kMarkMinWidth = 5;

bool IsWordChar(std::uint8_t c) { return screen::IsAlnumChar(c); }

}  // namespace

LineEditor::LineEditor(screen::ScreenModule& screen, windows::TextWriter& writer,
                       Keyboard& keyboard)
    : screen_(screen), writer_(writer), keyboard_(keyboard) {}

void LineEditor::SetEditCursor() {
  const std::uint8_t bottom = screen_.display_state.CellBottom;
  const std::uint8_t top = InsertMode ? 0 : static_cast<std::uint8_t>(bottom / 2 + 1);
  screen_.text.SetCursorShape(top, bottom);
  screen_.text.CursorVisible = 1;
}

// True once a key other than an exit key was handled, even if it only moved the cursor; it does
// not say that the text changed.
bool LineEditor::EditLine(String255& s, const Options& options) {
  BeginEdit(s, options);
  std::optional<screen::MouseDialog> mouse_dialog;
  SaveMouse(mouse_dialog);
  bool edited = false;
  do {
    ShowField();
    ReadKey();
    // After the Literal command a plain exit character is typed instead of ending the edit;
    // extended exit keys still end it.
    if ((extended_ == 0 && !literal_next_ && options.ExitAscii[key_]) ||
        (extended_ == 1 && options.ExitExtended[key_])) {
      exit_now_ = true;
    } else {
      edited = true;
      EditCommand command = LookUpCommand();
      // Only typing as the very first action may replace the whole text; a cursor move or other
      // command before it keeps the old text.
      if (command != EditCommand::TypeChar) replace_on_type_ = false;
      if (literal_next_ && extended_ == 0) command = EditCommand::TypeChar;
      RunCommand(command);
    }
    // The mouse hot key can switch the mouse on during a read, so this is tried again after each
    // key; it does nothing once a dialog exists.
    SaveMouse(mouse_dialog);
  } while (!exit_now_ && !(options.AutoExit && view_.Pos > max_len_));
  EndEdit();
  mouse_dialog.reset();
  return edited;
}

void LineEditor::BeginEdit(String255& s, const Options& options) {
  screen::TextScreen& out = screen_.text;
  const screen::ScreenInfo& info = screen_.info;
  SetEditCursor();
  saved_control_chars_ = writer_.ControlChars;
  writer_.ControlChars = 0;  // backspace and line feed in the text show as symbols

  text_ = &s;
  upper_only_ = options.UpperOnly;
  literal_next_ = false;
  exit_now_ = false;
  max_len_ = std::max<int>(options.MaxLen, 1);
  // The caller's string is cut to the limit at once, before a key is read.
  s.Truncate(static_cast<std::size_t>(max_len_));
  const int start = std::clamp<int>(options.StartPos, 1, Length() + 1);

  // A cursor outside the window would put the field off the window, or off the page.
  std::uint8_t field_col = 0;
  std::uint8_t field_row = 0;
  out.GetCursorPos(field_col, field_row);
  field_col = std::clamp<std::uint8_t>(field_col, 1, info.WinWidth);
  field_row = std::clamp<std::uint8_t>(field_row, 1, info.WinHeight);
  // The field ends at the window's right edge at the latest: column 71 in a window 80 wide leaves
  // 10 cells. These positions must be worked out before ApplyFieldWindow, which replaces the
  // window they refer to.
  field_width_ =
      std::min<int>(options.Width == 0 ? max_len_ : options.Width, info.WinWidth - field_col + 1);
  field_x_ = info.WinLeft + field_col;
  field_y_ = info.WinTop + field_row;

  out.PushScreenState();
  out.AttrMode(options.Mode);
  // Taken after AttrMode, so that ApplyFieldWindow can return to the field's colour after drawing
  // marks in the low one.
  field_attr_ = out.CurAttr();
  view_ = View{start, 1, field_width_, field_width_, false, false};
  ApplyFieldWindow();
  last_undo_kind_ = UndoKind::None;
  // Starting at the first position or behind the text makes the first typed character replace
  // everything; starting inside the text keeps it.
  replace_on_type_ = start == 1 || start > Length();
  allowed_ = options.Allowed.none() ? DefaultAllowed : options.Allowed;
  // SaveUndo reads command_ and last_undo_kind_, so both are reset first: a Backspace left from an
  // earlier edit would shift the saved cursor, and an equal kind would skip the snapshot.
  command_ = EditCommand::TypeChar;
  SaveUndo(UndoKind::Start);
  entry_text_ = s;
}

void LineEditor::EndEdit() {
  writer_.ControlChars = saved_control_chars_;
  screen_.text.PopScreenState();
  // A full field under AutoExit ends as if Enter had been pressed.
  const std::uint8_t end_key = exit_now_ ? key_ : keys::kEnter;
  const std::uint8_t end_extended = exit_now_ ? extended_ : 0;
  keyboard_.PutBackKey(end_key, end_extended == 1);
  // Enter makes a later edit start at the front; other keys keep the cursor's place. Behind a text
  // of 255 characters Pos is 256, which a byte cannot hold, hence the cap.
  ResumePos = end_extended == 0 && end_key == keys::kEnter
                  ? 1
                  : static_cast<std::uint8_t>(std::min(view_.Pos, 255));
  text_ = nullptr;
}

void LineEditor::SaveMouse(std::optional<screen::MouseDialog>& dialog) {
  if (dialog || !screen_.switches.MouseEnabled) return;
  dialog.emplace(screen_.mouse, false, true);
}

void LineEditor::ReadKey() {
  screen::Mouse& mouse = screen_.mouse;
  // Discarding the buttons before each read keeps a lone release from
  // ending every wait at once.
  for (;;) {
    mouse.ResetMouseButtons();
    keyboard_.WaitKey(key_);
    extended_ = keyboard_.ExtendedKey();
    // Code 0 with the extended flag is the mouse pseudo key. It counts only while a button is
    // reported; otherwise the wait goes on.
    if (key_ != 0 || extended_ != 1 || mouse.MouseButton() != 0) return;
  }
}

// The first matching table entry wins. Unbound keys come back as TypeChar, extended ones too, and
// TypeKey then ignores those.
EditCommand LineEditor::LookUpCommand() const {
  for (const EditKeyBinding& binding : EditKeyTable) {
    if (binding.Key.Extended == extended_ && binding.Key.Code == key_) return binding.Command;
  }
  return EditCommand::TypeChar;
}

void LineEditor::RunCommand(EditCommand command) {
  // Set before the command runs, because SaveUndo looks at it.
  command_ = command;
  switch (command) {
    case EditCommand::CursorLeft: CursorLeft(); break;
    case EditCommand::CursorRight: CursorRight(); break;
    case EditCommand::WordLeft: WordLeft(); break;
    case EditCommand::WordRight: WordRight(); break;
    case EditCommand::MatchBracket: MatchBracket(); break;
    case EditCommand::NextTab: NextTab(); break;
    case EditCommand::PreviousTab: PreviousTab(); break;
    case EditCommand::Home: view_.Pos = 1; break;
    case EditCommand::End: view_.Pos = Length() + 1; break;
    case EditCommand::ToggleInsert: ToggleInsert(); break;
    case EditCommand::Backspace: Backspace(); break;
    case EditCommand::DeleteChar: DeleteChar(); break;
    case EditCommand::DeleteWord: DeleteWord(); break;
    case EditCommand::DeleteToEnd: DeleteToEnd(); break;
    case EditCommand::CutLine: CutLine(); break;
    case EditCommand::Undo: Undo(); break;
    case EditCommand::RestoreEntry: RestoreEntry(); break;
    case EditCommand::UndoPoint: SaveUndo(UndoKind::Point); break;
    case EditCommand::Paste: Paste(); break;
    case EditCommand::Literal: literal_next_ = true; break;
    case EditCommand::FlipCase:
    case EditCommand::UpperCaseText:
    case EditCommand::LowerCaseText: ChangeCase(command); break;
    case EditCommand::MouseClick: ClickField(); break;
    case EditCommand::TypeChar: TypeKey(); break;
  }
}

// ---- Display ----

void LineEditor::ApplyFieldWindow() {
  screen::TextScreen& out = screen_.text;
  const auto x1 = static_cast<std::uint8_t>(field_x_);
  const auto x2 = static_cast<std::uint8_t>(field_x_ + field_width_ - 1);
  const auto y = static_cast<std::uint8_t>(field_y_);
  out.SetWindow(x1, y, x2, y);
  if (view_.LeftMark || view_.RightMark) {
    out.AttrLow();
    if (view_.LeftMark) {
      out.SetCursorPos(1, 1);
      writer_.WriteChar(kLeftArrow);
    }
    if (view_.RightMark) {
      out.SetCursorPos(static_cast<std::uint8_t>(field_width_), 1);
      writer_.WriteChar(kRightArrow);
    }
    out.SetCurAttr(field_attr_);
  }
  out.SetWindow(static_cast<std::uint8_t>(x1 + (view_.LeftMark ? 1 : 0)), y,
                static_cast<std::uint8_t>(x2 - (view_.RightMark ? 1 : 0)), y);
}

// Brings the cursor into view and decides on the marks, keeping Last equal to First + VisWidth -
// 1. In a field of 10 with 20 characters, Pos 1 shows 1 to 9 and a right mark. End moves Pos to
// 21: the window scrolls to 13 to 21, the left mark takes a cell, and the right mark goes, leaving
// 14 to 22.
void LineEditor::ScrollAndMark() {
  View& v = view_;
  const int length = Length();
  if (v.Pos < v.First) {
    v.First = std::max(v.Pos, 1);
    v.Last = v.First + v.VisWidth - 1;
  } else if (v.Pos >= v.Last) {
    v.Last = v.Pos;
    v.First = v.Last - v.VisWidth + 1;
  }
  // A mark is shown only while the field keeps more than four text cells,
  // but taken away whenever it no longer holds, so none stays behind.
  if (v.LeftMark && v.First <= 2) {
    v.LeftMark = false;
    ++v.VisWidth;
    v.First = 1;
    v.Last = v.VisWidth;
  } else if (!v.LeftMark && v.VisWidth >= kMarkMinWidth && v.First > 1) {
    v.LeftMark = true;
    ++v.First;
    --v.VisWidth;
  }
  if (v.RightMark && (length <= v.Pos || v.Last + 1 >= length)) {
    v.RightMark = false;
    ++v.VisWidth;
    ++v.Last;
  } else if (!v.RightMark && v.VisWidth >= kMarkMinWidth && length > v.Last) {
    v.RightMark = true;
    --v.Last;
    --v.VisWidth;
  }
}

void LineEditor::ShowField() {
  View& v = view_;
  const bool left_mark = v.LeftMark;
  const bool right_mark = v.RightMark;
  // A right mark that takes the cursor's own cell scrolls the text once more.
  do {
    ScrollAndMark();
  } while (v.Pos > v.Last);
  if (v.LeftMark != left_mark || v.RightMark != right_mark) ApplyFieldWindow();

  screen::TextScreen& out = screen_.text;
  out.SetCursorPos(1, 1);
  // Zero or less when the cursor stands so far behind the text that none of it is in view; then
  // the field is only cleared.
  const int count = std::min(Length(), v.Last) - v.First + 1;
  if (count > 0) {
    writer_.WriteSub(*text_, static_cast<std::uint8_t>(v.First), static_cast<std::uint8_t>(count));
  }
  out.ClearToEol();
  out.SetCursorPos(static_cast<std::uint8_t>(v.Pos - v.First + 1), 1);
}

// ---- Undo ----

void LineEditor::SaveUndo(UndoKind kind) {
  if (kind == last_undo_kind_) return;
  if (kind != UndoKind::Point) last_undo_kind_ = kind;
  UndoText = *text_;
  saved_view_ = view_;
  // Undo then puts the cursor back where it stood before the Backspace.
  if (command_ == EditCommand::Backspace) ++saved_view_.Pos;
}

// The marks come back with the view, so that the field window and the
// text cells agree again.
void LineEditor::RestoreView(const View& view) {
  const bool marks_changed = view.LeftMark != view_.LeftMark || view.RightMark != view_.RightMark;
  view_ = view;
  if (marks_changed) ApplyFieldWindow();
}

// ---- Text ----

std::uint8_t LineEditor::CharAt(int pos) const {
  return pos >= 1 && pos <= Length() ? (*text_)[static_cast<std::size_t>(pos - 1)] : ' ';
}

// Tabs in overwrite mode can leave the cursor behind the text; the gap is filled with blanks
// before anything is inserted there.
void LineEditor::FillToCursor() {
  while (Length() < view_.Pos - 1) text_->Append(' ');
}

void LineEditor::TypeKey() {
  String255& text = *text_;
  View& v = view_;
  if (extended_) return;
  const std::uint8_t c = upper_only_ ? screen::UpCaseChar(key_) : key_;
  // Tested after the change to upper case, so the allowed set must hold the capitals when
  // upper_only_ is on. A refused key leaves literal_next_ set for the next one.
  if (!allowed_[c]) return;
  if (replace_on_type_) {
    SaveUndo(UndoKind::Delete);
    text.Clear();
    v.Pos = 1;
    replace_on_type_ = false;
  }
  literal_next_ = false;
  const char typed = static_cast<char>(c);
  if (InsertMode == 1 || v.Pos > Length()) {
    SaveUndo(UndoKind::Insert);
    if (v.Pos <= max_len_) {
      // Makes room first, so a full line loses its last character: with a limit of 5, X typed at
      // position 2 turns "abcde" into "aXbcd". At position 6 nothing is inserted.
      text.Truncate(static_cast<std::size_t>(max_len_ - 1));
      FillToCursor();
      text.Insert(static_cast<std::size_t>(v.Pos - 1), std::string_view(&typed, 1));
      ++v.Pos;
    }
  } else {
    SaveUndo(UndoKind::Overwrite);
    text.Set(static_cast<std::size_t>(v.Pos - 1), c);
    ++v.Pos;
  }
}

void LineEditor::DeleteChar() {
  if (view_.Pos > Length()) return;
  SaveUndo(UndoKind::Delete);
  text_->Erase(static_cast<std::size_t>(view_.Pos - 1), 1);
}

void LineEditor::DeleteWord() {
  const int pos = view_.Pos;
  const int length = Length();
  if (pos > length) return;
  SaveUndo(UndoKind::Delete);
  int t = pos;
  const auto skip = [&](auto&& test) {
    while (t <= length && test(CharAt(t))) ++t;
  };
  // A word goes together with the blanks after it: at the start of "foo bar" t stops at 5, so four
  // characters go. From a blank only the blanks go, and from other signs everything up to the next
  // word.
  if (IsWordChar(CharAt(pos))) {
    skip(IsWordChar);
    skip(screen::IsBlankChar);
  } else if (screen::IsBlankChar(CharAt(pos))) {
    skip(screen::IsBlankChar);
  } else {
    skip([](std::uint8_t c) { return !IsWordChar(c); });
  }
  const int n = t - pos;
  if (max_len_ > length + n) {
    text_->Erase(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(n));
  } else {
    for (int i = pos; i < t; ++i) text_->Set(static_cast<std::size_t>(i - 1), ' ');
  }
}

void LineEditor::Paste() {
  String255& text = *text_;
  View& v = view_;
  SaveUndo(UndoKind::Paste);
  if (InsertMode) {
    // Only what fits between the cursor and the limit is pasted: limit 10, position 8 and a
    // clipboard of 5 give 3. The old text is cut to 7 characters to make room, and the cursor
    // stays in front of the pasted part.
    const int n = std::clamp<int>(static_cast<int>(Clipboard.Length()), 0, max_len_ - v.Pos + 1);
    text.Truncate(static_cast<std::size_t>(max_len_ - n));
    FillToCursor();
    text.Insert(static_cast<std::size_t>(v.Pos - 1),
                Clipboard.View().substr(0, static_cast<std::size_t>(n)));
  } else {
    // In overwrite mode the clipboard replaces the whole line, and the cursor is pulled back if
    // the new text is shorter.
    text = Clipboard.View().substr(0, static_cast<std::size_t>(max_len_));
    v.Pos = std::min(v.Pos, Length() + 1);
  }
}

// ---- Cursor movement ----

void LineEditor::CursorLeft() {
  if (view_.Pos == 1) {
    // Leaving the text sideways ends the edit with the arrow as its ending key, so the caller can
    // decide where to go next.
    exit_now_ = true;
  } else {
    --view_.Pos;
  }
}

void LineEditor::CursorRight() {
  if (view_.Pos > Length()) {
    exit_now_ = true;
  } else {
    ++view_.Pos;
  }
}

void LineEditor::ToggleInsert() {
  InsertMode = InsertMode ? 0 : 1;
  SetEditCursor();
}

void LineEditor::Backspace() {
  if (view_.Pos == 1) return;
  // Moving first turns this into a DeleteChar at the new place; behind the end of the text only
  // the cursor moves.
  --view_.Pos;
  DeleteChar();
}

void LineEditor::DeleteToEnd() {
  if (view_.Pos > Length()) return;
  SaveUndo(UndoKind::Delete);
  text_->Truncate(static_cast<std::size_t>(view_.Pos - 1));
}

void LineEditor::CutLine() {
  // An empty line returns early, which keeps the clipboard's content.
  if (text_->Empty()) return;
  Clipboard = *text_;
  SaveUndo(UndoKind::Delete);
  text_->Clear();
  view_.Pos = 1;
}

void LineEditor::Undo() {
  *text_ = UndoText;
  // The snapshot stays as it is, so a second Undo brings back the same state rather than redoing
  // the edit.
  RestoreView(saved_view_);
}

void LineEditor::RestoreEntry() {
  *text_ = entry_text_;
  // Goes back to the left end by hand but keeps VisWidth and the marks as they are; the next
  // ShowField removes the left mark.
  view_.Pos = 1;
  view_.First = 1;
  view_.Last = view_.VisWidth;
}

void LineEditor::ChangeCase(EditCommand command) {
  if (upper_only_) return;
  SaveUndo(UndoKind::Case);
  String255& text = *text_;
  if (command == EditCommand::UpperCaseText) {
    screen::UpperCase(text);
  } else if (command == EditCommand::LowerCaseText) {
    screen::LowerCase(text);
  } else {
    for (std::size_t i = 0; i < text.Length(); ++i) {
      const std::uint8_t c = text[i];
      text.Set(i, screen::IsUpperChar(c) ? screen::LoCaseChar(c) : screen::UpCaseChar(c));
    }
  }
}

void LineEditor::WordLeft() {
  if (view_.Pos <= 1) return;
  int t = view_.Pos - 1;
  while (t > 1 && !IsWordChar(CharAt(t))) --t;
  while (t > 1 && IsWordChar(CharAt(t))) --t;
  // The scan stops on the separator before a word, or at position 1. From the end of "foo bar" it
  // stops at 4 and steps to 5; where position 1 is itself a word character it stays.
  if (!IsWordChar(CharAt(t)) && IsWordChar(CharAt(t + 1))) ++t;
  view_.Pos = t;
}

void LineEditor::WordRight() {
  int t = view_.Pos;
  while (t <= Length() && IsWordChar(CharAt(t))) ++t;
  while (t <= Length() && !IsWordChar(CharAt(t))) ++t;
  view_.Pos = t;
}

void LineEditor::MatchBracket() {
  static constexpr std::string_view kOpening = "([{";
  static constexpr std::string_view kClosing = ")]}";
  const int pos = view_.Pos;
  if (pos > Length()) return;
  const char bracket = static_cast<char>(CharAt(pos));
  int step = 0;
  char partner = 0;
  if (const auto i = kOpening.find(bracket); i != std::string_view::npos) {
    step = 1;
    partner = kClosing[i];
  } else if (const auto j = kClosing.find(bracket); j != std::string_view::npos) {
    step = -1;
    partner = kOpening[j];
  } else {
    return;
  }
  // Counts only the bracket under the cursor and its partner, starting with that bracket itself.
  // In "(a(b))" from position 1 the depth goes 1, 2, 1, 0 and the cursor lands on 6. Without a
  // partner it does not move.
  int depth = 0;
  for (int t = pos; t >= 1 && t <= Length(); t += step) {
    const char c = static_cast<char>(CharAt(t));
    if (c == bracket) ++depth;
    if (c == partner) --depth;
    if (depth == 0) {
      view_.Pos = t;
      return;
    }
  }
}

void LineEditor::NextTab() {
  const auto width = static_cast<std::uint16_t>(std::max<int>(EditTabWidth, 1));
  View& v = view_;
  const int target =
      std::min<int>(screen::NextTabStop(static_cast<std::uint16_t>(v.Pos), width), max_len_ + 1);
  if (InsertMode) {
    SaveUndo(UndoKind::Insert);
    const int n = target - v.Pos;
    // Drops what the blanks would push over the limit: with a limit of 10 and n of 3, positions 8
    // to 10 go. In overwrite mode the text stays and only the cursor moves.
    text_->Erase(static_cast<std::size_t>(max_len_ - n), static_cast<std::size_t>(n));
    FillToCursor();
    const String255 blanks = screen::PadRightStr({}, ' ', static_cast<std::uint8_t>(n));
    text_->Insert(static_cast<std::size_t>(v.Pos - 1), blanks);
  }
  v.Pos = target;
}

void LineEditor::PreviousTab() {
  const auto width = static_cast<std::uint16_t>(std::max<int>(EditTabWidth, 1));
  view_.Pos = screen::PrevTabStop(static_cast<std::uint16_t>(view_.Pos), width);
}

void LineEditor::ClickField() {
  if (screen_.mouse.PointerInWindow()) {
    // MouseWinX counts from the first visible cell: with First 14, column 3 is position 16. A
    // click behind the text goes to its end.
    view_.Pos = std::min(view_.First + screen_.mouse.MouseWinX - 1, Length() + 1);
  } else {
    exit_now_ = true;  // a click outside the field ends editing
  }
}

}  // namespace kamrel::toolkit
