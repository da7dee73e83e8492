// Two machines in one test process: each runs the whole program on a
// thread of its own, on one virtual clock, joined by a link in memory with
// a seeded delay, jitter and loss. Only one of them runs at a time and the
// clock moves only when both wait, so a run comes out the same every time.
//
// The host plays from the start; the guest joins once the host's program
// waits for it and the join time has come, as over the network. Every wait
// of each program is logged with its time and a hash of its page, and the
// host's game is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/lockstep/lockstep_backend.h"
#include "platform/machine/platform.h"

namespace kamrel::testing {

class TwinMachines {
 public:
  struct Options {
    std::int64_t DelayMs = 20;  // one way
    std::int64_t JitterMs = 5;
    double Loss = 0.02;  // of the inputs; the other messages always arrive
    std::uint32_t Seed = 1;
    std::int64_t InputDelayMs = 50;  // D
    std::int64_t JoinAtMs = 2'000;   // when the guest comes, if the host waits by then
    bool GuestPlays = true;          // false: the test itself speaks for the guest
    // The host's program, when it is not the game alone (with a partner, say).
    std::function<void(platform::Platform&)> HostProgram = {};
  };
  // One wait of a program: its time and page.
  struct Step {
    std::int64_t AtNs;
    std::uint64_t Page;
    bool operator==(const Step&) const = default;
  };
  struct Result {
    int ExitCode = -1;
    std::vector<Step> Steps;
    std::vector<std::uint8_t> LastPage;
    platform::net::LockstepBackend::Outcome Outcome =
        platform::net::LockstepBackend::Outcome::Alone;
    std::string Report;
    platform::net::LockstepBackend::Stats Stats;
  };

  explicit TwinMachines(Options options);
  ~TwinMachines();

  // What each player types, at virtual milliseconds since the host started.
  void HostKey(std::int64_t at_ms, std::uint16_t word);
  void GuestKey(std::int64_t at_ms, std::uint16_t word);
  // Runs `look` on the host's or the guest's machine at that moment, while it waits.
  void AtHost(std::int64_t at_ms, std::function<void(platform::Platform&)> look);
  void AtGuest(std::int64_t at_ms, std::function<void(platform::Platform&)> look);
  // From then on nothing gets through, either way: the guest is gone.
  void CutAt(std::int64_t at_ms);
  // A message from the guest's end that no program sent, made when it goes
  // from what the host told the guest.
  void SendToHost(std::int64_t at_ms,
                  std::function<platform::net::Message(const platform::net::Welcome&)> make);

  // Until both programs have ended; fails the test on a deadlock.
  void Run();
  const Result& Host() const { return results_[0]; }
  const Result& Guest() const { return results_[1]; }
  bool GuestJoined() const;
  // The host's recording of the game, and the files it left.
  const std::string& HostRecording() const { return recording_; }
  const std::vector<std::string>& HostFiles() const { return host_files_; }

  // The hash a step logs: page and cursor.
  static std::uint64_t PageHash(const platform::Platform& machine);

 private:
  class Scheduler;
  class Wire;
  class Door;
  class DoorLine;
  class SimBackend;
  class Probe;
  struct Machine;

  void StartHost();
  void StartGuest();

  Options options_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<Wire> wire_;
  std::unique_ptr<Door> door_;
  std::unique_ptr<DoorLine> door_line_;
  std::unique_ptr<Machine> machines_[2];
  std::multimap<std::int64_t, std::function<void(platform::Platform&)>> scripts_[2];
  Result results_[2];
  std::string recording_;
  std::vector<std::string> host_files_;
};

}  // namespace kamrel::testing
