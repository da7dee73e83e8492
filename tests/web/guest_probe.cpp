// A page that meets the host that served it as the guest will: a wrong
// code, then the right one from its address (?code=…), the welcome with the
// host's recording, and a few messages each way over the sealed link. For
// the browser's test of the page's end of the WebSocket
// (browser/guest_link.test.js), beside guest_probe_host.cpp.
#include <emscripten.h>

#include <algorithm>
#include <string>

#include "platform/backends/lockstep/page_guest.h"

namespace {

using namespace kamrel::platform;
using namespace kamrel::platform::net;

// clang-format off
EM_JS(int, probe_code, (char* out, int size), {
  const code = new URLSearchParams(location.search).get("code") || "";
  stringToUTF8(code, out, size);
  return code.length;
});
EM_JS(void, probe_says, (const char* text), {
  window.probeResult = UTF8ToString(text);
  console.log("probe: " + window.probeResult);
});
// clang-format on

std::string Run() {
  char typed[64] = {};
  probe_code(typed, sizeof(typed));
  const std::optional<JoinCode> code = JoinCode::Parse(typed);
  if (!code) return "kein Code in der Adresse";
  // The probe waits in short sleeps; the program waits in its backend.
  const PageGuest::Waiter wait = [](int, std::int64_t ns) {
    emscripten_sleep(static_cast<unsigned>(std::clamp<std::int64_t>(ns / 1'000'000, 1, 5)));
  };
  std::string error;
  std::unique_ptr<PageGuest> guest =
      PageGuest::Connect(PageHostSocket(), {"1.2", "probe"}, wait, error);
  if (!guest) return error;
  const JoinCode wrong =
      *JoinCode::Parse(code->Digits()[0] == '1' ? "222222222222222" : "111111111111111");
  if (guest->TryCode(wrong, error) != PageGuest::Answer::WrongCode) return "wrong: " + error;
  const std::string wrong_said = error;
  if (guest->TryCode(*code, error) != PageGuest::Answer::Welcome) return "right: " + error;
  guest->Send(Ready{});
  Inputs inputs{.Number = 1, .HorizonNs = 300'000'000};
  for (int i = 0; i < 3; ++i) {
    MachineInput key{.What = MachineInput::Kind::Key};
    key.Word = static_cast<std::uint16_t>(0x1E61 + i);
    inputs.List.push_back({.AtNs = 100'000'000 + i, .Input = key});
  }
  guest->Send(inputs);
  for (int i = 0; i < 4000; ++i) {
    while (std::optional<Message> message = guest->Receive()) {
      if (const auto* leave = std::get_if<Leave>(&*message)) {
        guest->Close();
        return "ok " + wrong_said + "; recording " + std::to_string(guest->Recording().size()) +
               " at " + std::to_string(guest->Welcomed().StartNs) + "; leave at " +
               std::to_string(leave->AtNs);
      }
    }
    if (!guest->Failure().empty()) return "link: " + guest->Failure();
    wait(-1, 5'000'000);
  }
  return "no leave";
}

}  // namespace

int main() {
  probe_says(Run().c_str());
  return 0;
}
