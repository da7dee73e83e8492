#include "toolkit/markup.h"

#include <algorithm>

#include "base/clamp.h"
#include "screen/formatting.h"

namespace kamrel::toolkit {

namespace {

constexpr std::string_view kCodeAlphabet = "chubrlwag+-";
constexpr MarkupMode kBlanks = {' ', ' ', ' ', ' ', ' ', ' '};
constexpr MarkupMode kBaseStart = {' ', 'l', ' ', ' ', ' ', ' '};
constexpr MarkupMode kAllLetters = {'c', 'h', 'u', 'b', 'r', 'w'};
constexpr std::size_t kWordFlag = 5;

bool IsSign(char c) { return c == '+' || c == '-'; }
bool InAlphabet(char c) { return kCodeAlphabet.find(c) != std::string_view::npos; }

bool IsWordChar(std::string_view s, std::size_t i) {
  return i < s.size() && screen::IsAlnumChar(static_cast<std::uint8_t>(s[i]));
}

void FillBlanks(const MarkupMode& from, MarkupMode& into) {
  for (std::size_t i = 0; i < into.size(); ++i) {
    if (into[i] == ' ') into[i] = from[i];
  }
}

void OverlayLetters(const MarkupMode& from, MarkupMode& into) {
  for (std::size_t i = 0; i < into.size(); ++i) {
    if (from[i] != ' ') into[i] = from[i];
  }
}

// One WriteMarkup call: the text, where the output stands and the five
// layers of modes, none of which outlive the call.
class MarkupRun {
 public:
  MarkupRun(screen::TextScreen& text, windows::TextWriter& writer, std::string_view s,
            std::uint8_t col, std::uint8_t row)
      : text_(text), writer_(writer), s_(s), col_(col), row_(row) {}

  void Write() {
    Apply(cur_);
    std::size_t i = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      const bool doubled = i + 1 < s_.size() && s_[i + 1] == c;
      if ((c == '/' || IsSign(c)) && doubled) {
        WritePlain(i + 1);
        i += 2;
      } else if (c == '/') {
        i = PositionCode(i);
      } else if (IsSign(c)) {
        i = HighlightCode(i);
      } else {
        WritePlain(i);
        ++i;
      }
    }
  }

 private:
  void Apply(const MarkupMode& mode) { text_.AttrMode(std::string_view(mode.data(), mode.size())); }

  // Writes one plain character and settles the attribute for the next one.
  void WritePlain(std::size_t i) {
    writer_.WriteChar(static_cast<std::uint8_t>(s_[i]));
    const bool next_is_word = IsWordChar(s_, i + 1);
    if (next_is_word && word_[kWordFlag] != 'w') {
      word_ = every_word_;
      changed_ = true;
    } else if (!next_is_word && word_[kWordFlag] == 'w') {
      word_ = kBlanks;
      cur_ = base_;
      changed_ = true;
    }
    if (changed_) {
      cur_ = base_;
      if (next_is_word) OverlayLetters(word_, cur_);
      Apply(cur_);
      changed_ = false;
    }
  }

  // A slash and a column, optionally a comma and a row, then one swallowed
  // character. Gives the index after the code.
  std::size_t PositionCode(std::size_t slash) {
    const screen::ScreenInfo& info = text_.Info();
    screen::NumStatus status = screen::NumStatus::Ok;
    auto pos = static_cast<std::uint16_t>(slash + 2);  // 1-based, after the slash
    const std::int32_t new_col =
        screen::ParseNumber(s_, pos, 10, 1, info.WinWidth, screen::NumKind::Unsigned16, status);
    if (status == screen::NumStatus::Ok) col_ = static_cast<std::uint8_t>(new_col);
    if (pos == 0) pos = static_cast<std::uint16_t>(s_.size() + 1);
    if (pos <= s_.size() && s_[pos - 1] == ',') {
      ++pos;
      const std::int32_t new_row =
          screen::ParseNumber(s_, pos, 10, 1, info.WinHeight, screen::NumKind::Unsigned16, status);
      if (pos == 0) pos = static_cast<std::uint16_t>(s_.size() + 1);
      row_ = status == screen::NumStatus::Ok ? new_row : row_ + 2;
    } else {
      ++row_;
    }
    // Below the window the text goes on on its last row.
    row_ = Clamp(row_, 1, info.WinHeight);
    text_.SetCursorPos(col_, static_cast<std::uint8_t>(row_));
    return pos;  // the closing character is swallowed
  }

  // A sign and the letters after it, then one swallowed character. Gives
  // the index after the code, or the end when the code runs into it (which
  // ends the output).
  std::size_t HighlightCode(std::size_t sign_at) {
    next_char_ = kBlanks;
    target_ = &next_char_;
    sign_ = s_[sign_at];
    char previous = sign_;
    std::size_t i = sign_at + 1;
    for (; i < s_.size() && InAlphabet(s_[i]); previous = s_[i], ++i) CodeLetter(s_[i], previous);
    if (i >= s_.size()) return s_.size();
    cur_ = next_char_;
    if (every_word_[kWordFlag] == 'w') FillBlanks(every_word_, word_);
    if (word_[kWordFlag] == 'w') FillBlanks(word_, cur_);
    FillBlanks(base_, cur_);
    Apply(cur_);
    changed_ = true;
    return i + 1;
  }

  // One letter of a code, applied to the layer the code is aimed at.
  void CodeLetter(char letter, char previous) {
    MarkupMode& target = *target_;
    const bool word_target = target_ == &word_ || target_ == &every_word_;
    if (word_target) target[kWordFlag] = 'w';
    const bool plus = sign_ == '+';
    switch (letter) {
      case 'c': target[0] = plus ? 'c' : 'x'; break;
      case 'h': target[1] = plus ? 'h' : ' '; break;
      case 'l': target[1] = plus ? 'l' : ' '; break;
      case 'u': target[2] = plus ? 'u' : 'x'; break;
      case 'b': target[3] = plus ? 'b' : 'x'; break;
      case 'r': target[4] = plus ? 'r' : 'x'; break;
      case 'a': target = plus ? kAllLetters : kBlanks; break;
      case 'w':
        if (target_ == &next_char_)
          target_ = &word_;
        else if (target_ == &base_)
          target_ = &every_word_;
        break;
      case 'g':
        if (target_ == &next_char_ || target_ == &word_) target_ = &base_;
        break;
      default: {  // a new sign
        const bool clears =
            (word_target && previous == 'w') || (target_ == &base_ && previous == 'g');
        if (clears && sign_ == '-') target = kBlanks;
        target_ = &next_char_;
        sign_ = letter;
        break;
      }
    }
  }

  screen::TextScreen& text_;
  windows::TextWriter& writer_;
  std::string_view s_;
  std::uint8_t col_;
  int row_;
  MarkupMode cur_ = kBaseStart;
  MarkupMode base_ = kBaseStart;
  MarkupMode word_ = kBlanks;
  MarkupMode every_word_ = kBlanks;
  MarkupMode next_char_ = kBlanks;
  bool changed_ = false;
  // Inside a code: the layer its letters go to and the sign in force.
  MarkupMode* target_ = &next_char_;
  char sign_ = '+';
};

}  // namespace

Markup::Markup(screen::ScreenModule& screen, windows::TextWriter& writer)
    : screen_(screen), writer_(writer) {}

int Markup::MarkupCodeLength(std::string_view s) {
  int count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (IsSign(c)) {
      if (i + 1 < s.size() && s[i + 1] == c) {
        ++count;
        i += 2;
        continue;
      }
      ++count;
      ++i;
      while (i < s.size() && InAlphabet(s[i])) {
        ++count;
        ++i;
      }
      if (i >= s.size()) return count;
      ++count;  // the swallowed ending character
      ++i;
    } else if (c == '/') {
      if (i + 1 < s.size() && s[i + 1] == '/') {
        ++count;
        i += 2;
        continue;
      }
      // Centred on what follows a position code.
      return static_cast<int>(i) + 2 + count;
    } else {
      ++i;
    }
  }
  return count;
}

void Markup::WriteMarkup(std::uint8_t col, std::uint8_t row, std::string_view s) {
  screen::TextScreen& text = screen_.text;
  const bool pointer_shown = screen_.mouse.PointerDrawn;
  if (pointer_shown) screen_.mouse.HidePointer();

  if (row == 0) {
    text.GetCursorPos(col, row);
  } else {
    if (col == 0) {
      const int visible = static_cast<int>(s.size()) - MarkupCodeLength(s);
      col = static_cast<std::uint8_t>(
          std::min((std::max(screen_.info.WinWidth - visible, 1) + 2) / 2, 255));
    }
    text.SetCursorPos(col, row);
  }
  MarkupRun(text, writer_, s, col, row).Write();

  if (pointer_shown) screen_.mouse.ShowPointer();
}

}  // namespace kamrel::toolkit
