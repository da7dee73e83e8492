// The meeting on any bytes, each input a run of frames (a byte of length,
// then the frame) from one connection: to the host's door (first byte
// even) or to a guest trying a code (odd). Nobody who does not know the
// code becomes the host's guest, and no frames that came without the
// host's key welcome a guest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backends/lockstep/meeting.h"

using namespace kamrel::platform::net;

namespace {

const ProgramIdentity kUs{"1.2", "fuzz"};

struct Deaf final : HostMeeting::Way {
  void Send(HostMeeting::Visitor, const OutFrame&) override {}
  void Part(HostMeeting::Visitor) override {}
  void Drop(HostMeeting::Visitor) override {}
};

// Greeted by a host of its own and trying a code, once: Argon2id is slow.
GuestMeeting& Trying() {
  static GuestMeeting guest = [] {
    GuestMeeting meeting(kUs);
    const std::string hello = ClearFrame(Hello{.Version = kUs.Version, .Build = kUs.Build}).Bytes;
    std::string error;
    meeting.Greeted({reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()}, "fuzz",
                    error);
    OutFrame join;
    meeting.Try(*JoinCode::Parse("123456789012345"), join, error);
    return meeting;
  }();
  return guest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static HostMeeting host(kUs);
  static Deaf way;
  static std::int64_t now_ns = 0;
  const bool to_host = data[0] % 2 == 0;
  const HostMeeting::Visitor visitor = to_host ? host.Arrive(way, "10.0.0.2", now_ns).Id : 0;
  for (std::size_t at = 1; at < size;) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::span<const std::uint8_t> frame(data + at + 1, length);
    at += 1 + length;
    now_ns += 1'000'000;
    if (to_host) {
      host.Take(visitor, frame, now_ns);
      host.Tick(now_ns);
      if (host.Candidate() != 0 || host.Measured()) std::abort();
    } else {
      std::vector<OutFrame> out;
      std::string error;
      if (Trying().Take(frame, true, out, error) == GuestMeeting::Answer::Welcome) std::abort();
    }
  }
  if (to_host) host.Left(visitor);
  return 0;
}
