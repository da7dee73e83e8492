// Length-prefixed strings of a fixed capacity (at most 255 bytes), the
// string type of the whole program. A value longer than the capacity is
// cut silently: what goes past the capacity is dropped. Bytes are CP437.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kamrel {

template <std::size_t Capacity>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }
  template <std::size_t Other>
  constexpr ShortString(const ShortString<Other>& other) {
    Assign(other.View());
  }

  constexpr ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  template <std::size_t Other>
  constexpr ShortString& operator=(const ShortString<Other>& other) {
    Assign(other.View());
    return *this;
  }

  static constexpr std::size_t MaxLength() { return Capacity; }
  constexpr std::size_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }

  constexpr std::string_view View() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return View(); }

  // 0-based access; the byte as an unsigned code.
  constexpr std::uint8_t operator[](std::size_t index) const {
    return static_cast<std::uint8_t>(chars_[index]);
  }
  constexpr void Set(std::size_t index, std::uint8_t code) {
    chars_[index] = static_cast<char>(code);
  }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
    std::copy_n(text.data(), length_, chars_.data());
  }

  constexpr ShortString& Append(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity - length_);
    std::copy_n(text.data(), n, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  constexpr ShortString& Append(std::uint8_t code) {
    if (length_ < Capacity) chars_[length_++] = static_cast<char>(code);
    return *this;
  }

  // Inserts at a 0-based index (at most Length()); the end is cut at the
  // capacity.
  constexpr void Insert(std::size_t index, std::string_view text) {
    index = std::min<std::size_t>(index, length_);
    const std::size_t total = std::min(length_ + text.size(), Capacity);
    const std::size_t inserted = std::min(text.size(), total - index);
    const std::size_t kept_tail = total - index - inserted;
    std::copy_backward(chars_.data() + index, chars_.data() + index + kept_tail,
                       chars_.data() + index + inserted + kept_tail);
    std::copy_n(text.data(), inserted, chars_.data() + index);
    length_ = static_cast<std::uint8_t>(total);
  }

  // Removes up to `count` bytes from a 0-based index.
  constexpr void Erase(std::size_t index, std::size_t count) {
    if (index >= length_) return;
    count = std::min<std::size_t>(count, length_ - index);
    std::copy(chars_.data() + index + count, chars_.data() + length_, chars_.data() + index);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }

  constexpr void Truncate(std::size_t length) {
    if (length < length_) length_ = static_cast<std::uint8_t>(length);
  }
  constexpr void Clear() { length_ = 0; }

  friend constexpr bool operator==(const ShortString& a, std::string_view b) {
    return a.View() == b;
  }
  template <std::size_t Other>
  friend constexpr bool operator==(const ShortString& a, const ShortString<Other>& b) {
    return a.View() == b.View();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, Capacity> chars_{};
};

using String255 = ShortString<255>;

}  // namespace kamrel
