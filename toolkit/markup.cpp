#include "toolkit/markup.h"

#include <algorithm>

#include "screen/formatting.h"

namespace kamrel::toolkit {

namespace {

constexpr std::string_view kCodeAlphabet = "chubrlwag+-";
constexpr MarkupMode kBlanks = {' ', ' ', ' ', ' ', ' ', ' '};
constexpr MarkupMode kBaseStart = {' ', 'l', ' ', ' ', ' ', ' '};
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

}  // namespace

Markup::Markup(screen::ScreenModule& screen, windows::TextWriter& writer)
    : screen_(screen), writer_(writer) {}

void Markup::Apply(const MarkupMode& mode) {
  screen_.text.AttrMode(std::string_view(mode.data(), mode.size()));
}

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
  const screen::ScreenInfo& info = screen_.info;
  const bool pointer_shown = screen_.mouse.PointerDrawn;
  if (pointer_shown) screen_.mouse.HidePointer();

  if (row == 0) {
    text.GetCursorPos(col, row);
  } else {
    if (col == 0) {
      const int visible = static_cast<int>(s.size()) - MarkupCodeLength(s);
      col = static_cast<std::uint8_t>((std::max(info.WinWidth - visible, 1) + 2) / 2);
    }
    text.SetCursorPos(col, row);
  }

  MarkupMode cur = kBaseStart;
  MarkupMode base = kBaseStart;
  MarkupMode word = kBlanks;
  MarkupMode every_word = kBlanks;
  MarkupMode next_char = kBlanks;
  bool changed = false;
  Apply(cur);

  // Writes one plain character and settles the attribute for the next one.
  const auto write_plain = [&](std::size_t i) {
    writer_.WriteChar(static_cast<std::uint8_t>(s[i]));
    const bool next_is_word = IsWordChar(s, i + 1);
    if (next_is_word && word[kWordFlag] != 'w') {
      word = every_word;
      changed = true;
    } else if (!next_is_word && word[kWordFlag] == 'w') {
      word = kBlanks;
      cur = base;
      changed = true;
    }
    if (changed) {
      cur = base;
      if (next_is_word) OverlayLetters(word, cur);
      Apply(cur);
      changed = false;
    }
  };

  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '/') {
      if (i + 1 < s.size() && s[i + 1] == '/') {
        write_plain(i + 1);
        i += 2;
        continue;
      }
      screen::NumStatus status = screen::NumStatus::Ok;
      auto pos = static_cast<std::uint16_t>(i + 2);  // 1-based, after the slash
      const std::int32_t new_col =
          screen::ParseNumber(s, pos, 10, 1, info.WinWidth, screen::NumKind::Unsigned16, status);
      if (status == screen::NumStatus::Ok) col = static_cast<std::uint8_t>(new_col);
      if (pos == 0) pos = static_cast<std::uint16_t>(s.size() + 1);
      if (pos <= s.size() && s[pos - 1] == ',') {
        ++pos;
        const std::int32_t new_row =
            screen::ParseNumber(s, pos, 10, 1, info.WinHeight, screen::NumKind::Unsigned16, status);
        if (pos == 0) pos = static_cast<std::uint16_t>(s.size() + 1);
        row = status == screen::NumStatus::Ok ? static_cast<std::uint8_t>(new_row)
                                              : static_cast<std::uint8_t>(row + 2);
      } else {
        ++row;
      }
      i = pos;  // the closing character is swallowed
      text.SetCursorPos(col, row);
      continue;
    }
    if (IsSign(c)) {
      if (i + 1 < s.size() && s[i + 1] == c) {
        write_plain(i + 1);
        i += 2;
        continue;
      }
      next_char = kBlanks;
      MarkupMode* target = &next_char;
      char sign = c;
      char previous = c;
      ++i;
      for (; i < s.size() && InAlphabet(s[i]); previous = s[i], ++i) {
        const char letter = s[i];
        const bool word_target = target == &word || target == &every_word;
        if (word_target) (*target)[kWordFlag] = 'w';
        const bool plus = sign == '+';
        switch (letter) {
          case 'c': (*target)[0] = plus ? 'c' : 'x'; break;
          case 'h': (*target)[1] = plus ? 'h' : ' '; break;
          case 'l': (*target)[1] = plus ? 'l' : ' '; break;
          case 'u': (*target)[2] = plus ? 'u' : 'x'; break;
          case 'b': (*target)[3] = plus ? 'b' : 'x'; break;
          case 'r': (*target)[4] = plus ? 'r' : 'x'; break;
          case 'a': *target = plus ? MarkupMode{'c', 'h', 'u', 'b', 'r', 'w'} : kBlanks; break;
          case 'w':
            if (target == &next_char)
              target = &word;
            else if (target == &base)
              target = &every_word;
            break;
          case 'g':
            if (target == &next_char || target == &word) target = &base;
            break;
          default: {  // a new sign
            const bool clears =
                (word_target && previous == 'w') || (target == &base && previous == 'g');
            if (clears && sign == '-') *target = kBlanks;
            target = &next_char;
            sign = letter;
            break;
          }
        }
      }
      if (i >= s.size()) break;  // a code that runs into the end ends the output
      cur = next_char;
      if (every_word[kWordFlag] == 'w') FillBlanks(every_word, word);
      if (word[kWordFlag] == 'w') FillBlanks(word, cur);
      FillBlanks(base, cur);
      Apply(cur);
      changed = true;
      ++i;  // the ending character is swallowed
      continue;
    }
    write_plain(i);
    ++i;
  }

  if (pointer_shown) screen_.mouse.ShowPointer();
}

}  // namespace kamrel::toolkit
