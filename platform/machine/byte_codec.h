// Little-endian numbers, unsigned LEB128 and length-prefixed texts: the
// pieces of the program's own binary formats (recordings, the messages of
// two machines), written onto a string and read back by a cursor that
// never reads past the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kamrel::platform {

inline void PutU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

// Low byte first: 0x1234 goes out as 34 12. The wider numbers are built on this order.
inline void PutU16(std::string& out, std::uint16_t value) {
  PutU8(out, static_cast<std::uint8_t>(value));
  PutU8(out, static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void PutU64(std::string& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// Seven bits to a byte, lowest first, the high bit saying that more follow: 300 goes out as AC 02.
// Varint reads back only values below 2^63.
inline void PutVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    PutU8(out, static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  PutU8(out, static_cast<std::uint8_t>(value));
}

// At most 255 bytes; a longer text is cut.
inline void PutText(std::string& out, std::string_view text) {
  // The length has to fit the one byte before the text. The cut counts bytes, so it can split a
  // UTF-8 character.
  text = text.substr(0, 255);
  PutU8(out, static_cast<std::uint8_t>(text.size()));
  out.append(text);
}

// Views the bytes without owning them, so they must outlive the cursor. A read that returns false
// may already have moved on: U32 with three bytes left uses up all three and leaves `value` as it
// was.
class ByteCursor {
 public:
  ByteCursor(std::string_view bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

  bool U8(std::uint8_t& value) {
    if (pos_ >= bytes_.size()) return false;
    value = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U16(std::uint16_t& value) {
    std::uint8_t low = 0, high = 0;
    if (!U8(low) || !U8(high)) return false;
    value = static_cast<std::uint16_t>(high << 8 | low);
    return true;
  }
  bool U32(std::uint32_t& value) {
    std::uint16_t low = 0, high = 0;
    if (!U16(low) || !U16(high)) return false;
    value = static_cast<std::uint32_t>(high) << 16 | low;
    return true;
  }
  bool U64(std::uint64_t& value) {
    std::uint32_t low = 0, high = 0;
    if (!U32(low) || !U32(high)) return false;
    value = static_cast<std::uint64_t>(high) << 32 | low;
    return true;
  }
  // At most nine bytes: 63 bits.
  bool Varint(std::uint64_t& value) {
    // Cleared at the start and filled as bytes arrive, so after a failure `value` may hold part of
    // a number.
    value = 0;
    // Shifts run from 0 to 56; a ninth byte that still announces another ends in false.
    for (int shift = 0; shift < 63; shift += 7) {
      std::uint8_t byte = 0;
      if (!U8(byte)) return false;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  }
  bool Bytes(std::size_t count, std::string& out) {
    // Comparing with what is left, rather than adding `count` to the position, cannot overflow for
    // a huge count. It relies on a start position no greater than the size.
    if (bytes_.size() - pos_ < count) return false;
    out.assign(bytes_.substr(pos_, count));
    pos_ += count;
    return true;
  }
  bool Text(std::string& out) {
    std::uint8_t length = 0;
    return U8(length) && Bytes(length, out);
  }
  std::size_t Pos() const { return pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_;
};

}  // namespace kamrel::platform
