#include "tests/net/twin_machines.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "game/command_line.h"
#include "game/program.h"
#include "platform/machine/run_program.h"
#include "platform/recording/recording_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_machine.h"

namespace kamrel::testing {

using platform::Platform;
using platform::PlatformBackend;
using namespace platform::net;

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNever = Platform::kNever;
// A run of the test's programs never takes an hour of their time.
constexpr std::int64_t kGiveUpNs = 3600LL * 1'000'000'000;
}  // namespace

// Hands the one turn to run between the test's thread and the two machines.
class TwinMachines::Scheduler {
 public:
  std::int64_t now = 0;

  // From a machine: its turn is over until the scheduler gives it the next.
  void Yield(int who) {
    std::unique_lock lock(mutex_);
    running_ = -1;
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ == who; });
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    running_ = -1;
    changed_.notify_all();
  }
  void WaitForTurn(int who) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == who; });
  }
  // From the test's thread: `who` runs until it yields or finishes.
  void Give(int who) {
    std::unique_lock lock(mutex_);
    running_ = who;
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ == -1; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = -1;
};

// The link in memory: each message encoded, and decoded where it arrives.
class TwinMachines::Wire {
 public:
  class End final : public PeerLink {
   public:
    End(Wire& wire, int side) : wire_(wire), side_(side) {}
    void Send(const Message& message) override { wire_.Send(side_, message); }
    std::optional<Message> Receive() override { return wire_.Receive(side_); }
    const std::string& Failure() const override { return failure_; }
    int WakeFd() const override { return -1; }
    void Close() override {}

   private:
    Wire& wire_;
    int side_;
    std::string failure_;
  };

  Wire(Scheduler& scheduler, const Options& options)
      : scheduler_(scheduler), options_(options), random_(options.Seed) {}

  End& EndOf(int side) { return ends_[side]; }
  void Cut() {
    cut_ = true;
    for (auto& queue : in_flight_) queue.clear();
  }
  // When the next message reaches `side`.
  std::int64_t NextArrival(int side) const {
    return in_flight_[side].empty() ? kNever : in_flight_[side].front().AtNs;
  }

 private:
  struct InFlight {
    std::int64_t AtNs;
    std::string Bytes;
  };

  void Send(int from, const Message& message) {
    if (cut_) return;
    const bool lossy = std::holds_alternative<Inputs>(message);
    if (lossy && std::uniform_real_distribution<double>(0, 1)(random_) < options_.Loss) return;
    std::int64_t at =
        scheduler_.now + options_.DelayMs * kNsPerMs +
        std::uniform_int_distribution<std::int64_t>(0, options_.JitterMs * kNsPerMs)(random_);
    const int to = 1 - from;
    // Certain messages keep their order; the inputs may overtake each other.
    if (!lossy) at = last_ordered_[to] = std::max(at, last_ordered_[to]);
    auto& queue = in_flight_[to];
    auto place = queue.end();
    while (place != queue.begin() && std::prev(place)->AtNs > at) --place;
    queue.insert(place, {at, EncodeMessage(message)});
  }

  std::optional<Message> Receive(int side) {
    auto& queue = in_flight_[side];
    if (queue.empty() || queue.front().AtNs > scheduler_.now) return std::nullopt;
    const std::string bytes = std::move(queue.front().Bytes);
    queue.pop_front();
    std::string error;
    std::optional<Message> message =
        DecodeMessage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, error);
    EXPECT_TRUE(message) << error;
    return message;
  }

  Scheduler& scheduler_;
  Options options_;
  std::mt19937 random_;
  std::deque<InFlight> in_flight_[2];
  std::int64_t last_ordered_[2] = {0, 0};
  bool cut_ = false;
  End ends_[2] = {End(*this, 0), End(*this, 1)};
};

// Where the host waits: the guest comes at the join time.
class TwinMachines::Door final : public GuestDoor {
 public:
  Door(Scheduler& scheduler, Wire& wire, const Options& options)
      : scheduler_(scheduler), wire_(wire), options_(options) {}

  bool Service() override { return scheduler_.now >= options_.JoinAtMs * kNsPerMs; }
  int WakeFd() const override { return -1; }
  DoorState State() const override { return {}; }
  std::int64_t DelayNs() const override { return options_.InputDelayMs * kNsPerMs; }
  std::int64_t OneWayNs() const override { return options_.DelayMs * kNsPerMs; }
  PeerLink& Admit(const Welcome& welcome, const std::string& recording) override {
    welcome_ = welcome;
    recording_ = recording;
    return wire_.EndOf(0);
  }
  void Shut() override {}

  std::optional<Welcome> welcome_;
  std::string recording_;

 private:
  Scheduler& scheduler_;
  Wire& wire_;
  const Options& options_;
};

// What the host shows at the door: one line in the middle of its page.
class TwinMachines::DoorLine final : public DoorScreen {
 public:
  std::vector<std::uint8_t> Over(std::span<const std::uint8_t> page, int cols, int rows,
                                 const DoorState&) const override {
    std::vector<std::uint8_t> cells(page.begin(), page.end());
    const std::string_view text = "Warte auf den Gast";
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(cols); ++i) {
      cells[(static_cast<std::size_t>(rows / 2) * cols + i) * 2] = text[i];
    }
    return cells;
  }
};

// The machine under a program's lockstep layer: the virtual clock and
// the player's keys.
class TwinMachines::SimBackend final : public PlatformBackend {
 public:
  SimBackend(Scheduler& scheduler, int who,
             std::multimap<std::int64_t, std::function<void(Platform&)>>& script)
      : scheduler_(scheduler), who_(who), script_(script) {}

  std::int64_t Deadline() const { return deadline_; }
  std::int64_t NextEvent() const { return script_.empty() ? kNever : script_.begin()->first; }

  void Attach(Platform& platform) override { platform_ = &platform; }
  platform::DisplayConfig Display() const override { return {}; }
  bool MousePresent() const override { return false; }
  std::int64_t NowNs() override { return scheduler_.now; }
  platform::CivilTime LocalTime(std::int64_t now_ns) override {
    return platform::CivilTimeAfter({{1994, 3, 1}, {20, 15, 0, 0}}, now_ns);
  }
  void Wait(std::int64_t deadline_ns, bool) override {
    deadline_ = deadline_ns;
    scheduler_.Yield(who_);
    deadline_ = kNever;
    Poll();
  }
  void Poll() override {
    while (!script_.empty() && script_.begin()->first <= scheduler_.now) {
      auto action = std::move(script_.begin()->second);
      script_.erase(script_.begin());
      action(*platform_);
    }
  }
  void Present(const platform::ScreenFrame&) override {}
  void Tone(std::uint16_t) override {}
  bool SpeakerAudible() const override { return true; }
  void Ending(const platform::ScreenFrame&, int) override {}

 private:
  Scheduler& scheduler_;
  int who_;
  std::multimap<std::int64_t, std::function<void(Platform&)>>& script_;
  Platform* platform_ = nullptr;
  std::int64_t deadline_ = kNever;
};

// Logs every wait of the program above it with its time and page.
class TwinMachines::Probe final : public PlatformBackend {
 public:
  Probe(PlatformBackend& inner, Result& result) : inner_(inner), result_(result) {}

  void Attach(Platform& platform) override {
    platform_ = &platform;
    inner_.Attach(platform);
  }
  void Detach() override { inner_.Detach(); }
  platform::DisplayConfig Display() const override { return inner_.Display(); }
  bool MousePresent() const override { return inner_.MousePresent(); }
  bool OwnPointer() const override { return inner_.OwnPointer(); }
  std::int64_t NowNs() override { return inner_.NowNs(); }
  platform::CivilTime LocalTime(std::int64_t now_ns) override { return inner_.LocalTime(now_ns); }
  void Wait(std::int64_t deadline_ns, bool timed) override {
    const Step step{inner_.NowNs(), PageHash(*platform_)};
    if (result_.Steps.empty() || !(result_.Steps.back() == step)) result_.Steps.push_back(step);
    inner_.Wait(deadline_ns, timed);
  }
  void Poll() override { inner_.Poll(); }
  void Present(const platform::ScreenFrame& frame) override { inner_.Present(frame); }
  void Tone(std::uint16_t hz) override { inner_.Tone(hz); }
  bool SpeakerAudible() const override { return inner_.SpeakerAudible(); }
  bool WakeOnReadable(int fd) override { return inner_.WakeOnReadable(fd); }
  void EndRequested() override { inner_.EndRequested(); }
  void Ending(const platform::ScreenFrame& last_page, int exit_code) override {
    result_.LastPage.assign(last_page.Cells.begin(), last_page.Cells.end());
    inner_.Ending(last_page, exit_code);
  }

 private:
  PlatformBackend& inner_;
  Result& result_;
  Platform* platform_ = nullptr;
};

struct TwinMachines::Machine {
  std::optional<ScratchDir> directory;
  std::optional<platform::ReplayDirectory> replay_directory;
  std::optional<platform::RecordingReader> reader;
  std::unique_ptr<SimBackend> sim;
  std::unique_ptr<LockstepBackend> lockstep;
  platform::RecordingWriter writer;
  std::unique_ptr<platform::RecordingBackend> recorder;
  std::unique_ptr<Probe> probe;
  std::unique_ptr<Platform> platform;
  std::thread thread;
  bool started = false;
  bool ended = false;
};

TwinMachines::TwinMachines(Options options)
    : options_(options),
      scheduler_(std::make_unique<Scheduler>()),
      wire_(std::make_unique<Wire>(*scheduler_, options_)),
      door_(std::make_unique<Door>(*scheduler_, *wire_, options_)),
      door_line_(std::make_unique<DoorLine>()) {}

TwinMachines::~TwinMachines() {
  for (auto& machine : machines_) {
    if (machine && machine->thread.joinable()) machine->thread.join();
  }
}

std::uint64_t TwinMachines::PageHash(const Platform& machine) {
  std::uint64_t hash = 0xCBF29CE484222325;
  const auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3; };
  for (std::size_t i = 0; i < machine.VideoBytes(); ++i) mix(machine.VideoMemory()[i]);
  std::uint8_t col = 0, row = 0;
  machine.GetCursorPos(col, row);
  mix(col);
  mix(row);
  return hash;
}

void TwinMachines::HostKey(std::int64_t at_ms, std::uint16_t word) {
  AtHost(at_ms, [word](Platform& p) { p.Deliver(platform::MachineInput::Key(word)); });
}

void TwinMachines::GuestKey(std::int64_t at_ms, std::uint16_t word) {
  AtGuest(at_ms, [word](Platform& p) { p.Deliver(platform::MachineInput::Key(word)); });
}

void TwinMachines::AtHost(std::int64_t at_ms, std::function<void(Platform&)> look) {
  scripts_[0].emplace(at_ms * kNsPerMs, std::move(look));
}

void TwinMachines::AtGuest(std::int64_t at_ms, std::function<void(Platform&)> look) {
  scripts_[1].emplace(at_ms * kNsPerMs, std::move(look));
}

void TwinMachines::SendToHost(std::int64_t at_ms, std::function<Message(const Welcome&)> make) {
  AtHost(at_ms, [this, make](Platform&) {
    if (door_->welcome_) wire_->EndOf(1).Send(make(*door_->welcome_));
  });
}

void TwinMachines::CutAt(std::int64_t at_ms) {
  // Through the host's script: it runs inside one of the host's waits.
  AtHost(at_ms, [this](Platform&) { wire_->Cut(); });
}

bool TwinMachines::GuestJoined() const { return machines_[1] != nullptr; }

void TwinMachines::StartHost() {
  auto machine = std::make_unique<Machine>();
  machine->directory.emplace();
  platform::ProcessContext process = ContextIn(*machine->directory);
  machine->sim = std::make_unique<SimBackend>(*scheduler_, 0, scripts_[0]);
  const platform::RecordingHeader header =
      platform::DescribeMachine(*machine->sim, DescribeProcess(process, game::RecordingScope()),
                                std::string(game::ProgramVersion()));
  process.RandomSeed = header.Seed;
  machine->lockstep = std::make_unique<LockstepBackend>(*machine->sim, header, *door_, *door_line_);
  std::string error;
  EXPECT_TRUE(machine->writer.Open(*machine->directory / "gemeinsam.kamrec", error)) << error;
  machine->recorder = std::make_unique<platform::RecordingBackend>(
      *machine->lockstep, machine->writer, DescribeProcess(process, game::RecordingScope()),
      std::string(game::ProgramVersion()));
  machine->probe = std::make_unique<Probe>(*machine->recorder, results_[0]);
  machine->platform = std::make_unique<Platform>(*machine->probe, process);
  machines_[0] = std::move(machine);
}

void TwinMachines::StartGuest() {
  auto machine = std::make_unique<Machine>();
  std::string error;
  machine->reader.emplace();
  ASSERT_TRUE(machine->reader->Open(door_->recording_, game::RecordingScope(), error)) << error;
  machine->replay_directory.emplace();
  ASSERT_TRUE(machine->replay_directory->Make(machine->reader->Header().Files, error)) << error;
  const platform::ProcessContext process =
      ReplayProcess(machine->reader->Header(), DefaultContext(), game::RecordingScope(),
                    machine->replay_directory->Path());
  machine->sim = std::make_unique<SimBackend>(*scheduler_, 1, scripts_[1]);
  machine->lockstep = std::make_unique<LockstepBackend>(*machine->sim, *machine->reader,
                                                        *door_->welcome_, wire_->EndOf(1));
  machine->probe = std::make_unique<Probe>(*machine->lockstep, results_[1]);
  machine->platform = std::make_unique<Platform>(*machine->probe, process);
  machines_[1] = std::move(machine);
}

void TwinMachines::Run() {
  StartHost();
  const auto launch = [this](int who) {
    Machine& machine = *machines_[who];
    machine.thread = std::thread([this, who, &machine] {
      scheduler_->WaitForTurn(who);
      const std::function<void(Platform&)> program = who == 0 && options_.HostProgram
                                                         ? options_.HostProgram
                                                         : [](Platform& p) { game::RunKamrel(p); };
      results_[who].ExitCode = platform::RunProgram(*machine.platform, program);
      machine.ended = true;
      scheduler_->Finish();
    });
  };
  launch(0);
  for (;;) {
    if (!machines_[1] && door_->welcome_ && options_.GuestPlays) {
      StartGuest();
      if (!machines_[1]) return;
      launch(1);
    }
    int next = -1;
    std::int64_t at = kNever;
    for (int who = 0; who < 2; ++who) {
      Machine* machine = machines_[who].get();
      if (machine == nullptr || machine->ended) continue;
      std::int64_t wake = std::min(machine->sim->Deadline(), machine->sim->NextEvent());
      wake = std::min(wake, wire_->NextArrival(who));
      // A program just started runs up to its first wait at once.
      if (!machine->started) wake = scheduler_->now;
      if (wake < at) {
        at = wake;
        next = who;
      }
    }
    if (next < 0) break;
    if (at == kNever || at > kGiveUpNs) {
      ADD_FAILURE() << "both programs wait for ever (host at "
                    << (results_[0].Steps.empty() ? 0 : results_[0].Steps.back().AtNs) << " ns)";
      break;
    }
    scheduler_->now = std::max(scheduler_->now, at);
    machines_[next]->started = true;
    scheduler_->Give(next);
  }
  for (int who = 0; who < 2; ++who) {
    Machine* machine = machines_[who].get();
    if (machine == nullptr) continue;
    if (!machine->ended) {
      // Stuck: the test has failed; let the thread go by ending its program.
      std::abort();
    }
    machine->thread.join();
    results_[who].Outcome = machine->lockstep->Result();
    results_[who].Report = machine->lockstep->Report();
    results_[who].Stats = machine->lockstep->Measured();
  }
  if (machines_[0]) {
    recording_ = machines_[0]->directory->Content("gemeinsam.kamrec");
    host_files_ = machines_[0]->directory->Files();
  }
}

}  // namespace kamrel::testing
