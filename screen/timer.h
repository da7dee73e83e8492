// The fast timer tick: channel 0 of the interval timer reprogrammed to a
// high rate, its interrupt divided down to the game tick that sets TickFlag,
// and the previous handler (the system clock) still called at close to its
// standard rate. Channel 2, the speaker's, is known for starting and
// stopping. Everything is put back at exit.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/platform.h"

namespace kamrel::screen {

class Timer final : public platform::TimerInterruptHandler {
 public:
  static constexpr double kPitInputHz = 1193182.0;

  explicit Timer(platform::Platform& machine);

  void InitTimer();
  void StartTimerChannel(std::uint8_t channel);
  void StopTimerChannel(std::uint8_t channel);
  void SetTimerFrequency(std::uint8_t channel, double hz);
  void SetTimerMode(std::uint8_t channel, std::uint8_t mode);
  void SetTickDivider(std::uint16_t n);
  void ProgramTimerChannel(std::uint8_t channel);
  void ShutdownTimer();

  // The timer interrupt: two countdowns, one store.
  void TimerTickHandler();

  std::uint8_t TickFlag = 0;
  std::uint16_t TickDivider = 0;
  std::uint16_t ChainDivider = 0;
  double MinimumFrequency = 0.0;

  struct Channel {
    std::uint8_t Mode2x = 4;  // mode x 2, the mode field of the control word
    std::uint16_t Divisor = 0;
    bool Started = false;
    std::uint8_t ControlWord = 0;
  };
  const Channel& ChannelState(std::uint8_t channel) const { return channels_[channel]; }

  // ---- TimerInterruptHandler ----
  void Interrupt() override { TimerTickHandler(); }
  std::uint32_t InterruptsUntilWake() const override;

 private:
  static bool Accepted(std::uint8_t channel) { return channel == 0 || channel == 2; }
  void ComputeControlWord(std::uint8_t channel);

  platform::Platform& machine_;
  std::array<Channel, 3> channels_;
  std::uint16_t chain_countdown_ = 0;
  std::uint16_t tick_countdown_ = 0;
  platform::TimerInterruptHandler* previous_vector_ = nullptr;
};

}  // namespace kamrel::screen
