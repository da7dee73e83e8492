#include "platform/machine/runtime_text_files.h"

namespace kamrel::platform {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

}  // namespace

void RuntimeTextFiles::Assign(TextFile& f, std::string_view name) {
  if (f.Mode != TextFile::State::Closed) files_.Close(f.Handle);
  f = TextFile{};
  f.Name = name;
}

void RuntimeTextFiles::Reset(TextFile& f) { Open(f, TextFile::State::Input); }

void RuntimeTextFiles::Rewrite(TextFile& f) { Open(f, TextFile::State::Output); }

void RuntimeTextFiles::Open(TextFile& f, TextFile::State mode) {
  if (pending_ != 0) return;
  if (f.Mode != TextFile::State::Closed) Close(f);
  if (f.Name.empty()) {
    pending_ = io_result::kFileNotAssigned;
    return;
  }
  const std::uint16_t code = mode == TextFile::State::Input
                                 ? files_.Open(f.Name, DosAccess::Read, f.Handle)
                                 : files_.Create(f.Name, 0, f.Handle);
  if (code != 0) {
    pending_ = code;
    return;
  }
  f.Mode = mode;
  f.Buffer.clear();
  f.Next = 0;
}

void RuntimeTextFiles::Close(TextFile& f) {
  if (pending_ != 0) return;
  if (f.Mode == TextFile::State::Closed) {
    pending_ = io_result::kFileNotOpen;
    return;
  }
  f.Mode = TextFile::State::Closed;
  f.Buffer = {};
  f.Next = 0;
  if (const std::uint16_t code = files_.Close(f.Handle)) pending_ = code;
}

bool RuntimeTextFiles::Refill(TextFile& f) {
  f.Buffer.resize(kBufferBytes);
  std::uint16_t count = 0;
  const std::uint16_t code = files_.Read(f.Handle, f.Buffer, count);
  f.Buffer.resize(count);
  f.Next = 0;
  if (code != 0) pending_ = io_result::kDiskReadError;
  return count > 0;
}

int RuntimeTextFiles::Peek(TextFile& f) {
  if (f.Next == f.Buffer.size() && (pending_ != 0 || !Refill(f))) return -1;
  return f.Buffer[f.Next];
}

bool RuntimeTextFiles::Ready(TextFile& f, TextFile::State wanted) {
  if (pending_ != 0) return false;
  if (f.Mode == wanted) return true;
  if (f.Mode == TextFile::State::Closed) {
    pending_ = io_result::kFileNotOpen;
  } else {
    pending_ = wanted == TextFile::State::Input ? io_result::kNotOpenForInput
                                                : io_result::kNotOpenForOutput;
  }
  return false;
}

void RuntimeTextFiles::Read(TextFile& f, ShortString<255>& s) {
  s.Clear();
  if (!Ready(f, TextFile::State::Input)) return;
  while (s.Length() < s.MaxLength()) {
    const int c = Peek(f);
    if (c < 0 || c == kCr || c == kLf) return;
    s.Append(static_cast<std::uint8_t>(c));
    ++f.Next;
  }
}

void RuntimeTextFiles::ReadLn(TextFile& f) {
  if (!Ready(f, TextFile::State::Input)) return;
  int c = Peek(f);
  while (c >= 0 && c != kCr && c != kLf) {
    ++f.Next;
    c = Peek(f);
  }
  if (c < 0) return;
  ++f.Next;
  if (c == kCr && Peek(f) == kLf) ++f.Next;
}

void RuntimeTextFiles::Write(TextFile& f, std::string_view s) {
  if (!Ready(f, TextFile::State::Output)) return;
  // Written through at once: a failure belongs to the line that caused it.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  if (files_.WriteAll(f.Handle, {bytes, s.size()}) != 0) pending_ = io_result::kDiskWriteError;
}

void RuntimeTextFiles::WriteLn(TextFile& f) {
  const char end = static_cast<char>(kLf);
  Write(f, std::string_view(&end, 1));
}

bool RuntimeTextFiles::Eof(TextFile& f) {
  if (pending_ != 0) return false;
  if (f.Mode != TextFile::State::Input) return true;
  const int c = Peek(f);
  return c < 0 && pending_ == 0;
}

std::uint16_t RuntimeTextFiles::IOResult() {
  const std::uint16_t result = pending_;
  pending_ = 0;
  return result;
}

}  // namespace kamrel::platform
