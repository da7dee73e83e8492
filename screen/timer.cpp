#include "screen/timer.h"

#include "base/round_even.h"

namespace kamrel::screen {

Timer::Timer(platform::Platform& machine) : machine_(machine) {
  channels_[1].Mode2x = 0;  // channel 1 is never accepted
}

void Timer::InitTimer() {
  previous_vector_ = machine_.TimerVector();
  MinimumFrequency = kPitInputHz / 65536.0;
  ComputeControlWord(0);
  ComputeControlWord(2);
}

void Timer::ComputeControlWord(std::uint8_t channel) {
  channels_[channel].ControlWord =
      static_cast<std::uint8_t>(channel * 64 | 0x30 | channels_[channel].Mode2x);
}

void Timer::StartTimerChannel(std::uint8_t channel) {
  if (!Accepted(channel)) return;
  channels_[channel].Started = true;
  if (channel == 0) {
    machine_.SetTimerVector(this);
  } else {
    machine_.WriteSpeakerPort(static_cast<std::uint8_t>((machine_.SpeakerPort() & 0xFD) | 0x01));
  }
}

void Timer::StopTimerChannel(std::uint8_t channel) {
  if (!Accepted(channel) || !channels_[channel].Started) return;
  channels_[channel].Started = false;
  if (channel == 0) {
    machine_.SetTimerVector(previous_vector_);
    SetTimerFrequency(0, MinimumFrequency);
    ProgramTimerChannel(0);
  } else {
    machine_.WriteSpeakerPort(static_cast<std::uint8_t>(machine_.SpeakerPort() & 0xFD));
  }
}

void Timer::SetTimerFrequency(std::uint8_t channel, double hz) {
  if (!Accepted(channel) || !(hz >= MinimumFrequency && hz <= kPitInputHz)) return;
  const double period = kPitInputHz / hz;
  // Ties round to even. Both counts can come out as 65536, which 16 bits
  // hold as 0 and count as 65536.
  const auto word = [](double count) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(RoundHalfEven(count)) & 0xFFFF);
  };
  channels_[channel].Divisor = word(period);
  if (channel == 0) ChainDivider = word(65536.0 / period);
}

void Timer::SetTimerMode(std::uint8_t channel, std::uint8_t mode) {
  if (!Accepted(channel) || (mode != 2 && mode != 3)) return;
  channels_[channel].Mode2x = static_cast<std::uint8_t>(mode * 2);
  ComputeControlWord(channel);
}

void Timer::SetTickDivider(std::uint16_t n) {
  TickDivider = n;
  tick_countdown_ = n;
  TickFlag = 0;
}

void Timer::ProgramTimerChannel(std::uint8_t channel) {
  if (!Accepted(channel)) return;
  if (channel == 0) {
    chain_countdown_ = ChainDivider;
    tick_countdown_ = TickDivider;
  }
  machine_.ProgramTimer(channel, channels_[channel].ControlWord, channels_[channel].Divisor);
}

void Timer::ShutdownTimer() {
  StopTimerChannel(2);
  SetTimerMode(0, 3);
  StopTimerChannel(0);
}

void Timer::TimerTickHandler() {
  if (--tick_countdown_ == 0) {
    tick_countdown_ = TickDivider;
    TickFlag = 1;
  }
  if (--chain_countdown_ == 0) {
    chain_countdown_ = ChainDivider;
    if (previous_vector_ != nullptr) previous_vector_->Interrupt();
  }
}

std::uint32_t Timer::InterruptsUntilWake() const {
  // A raised flag stays raised until the main line takes it: the ticks that
  // follow change nothing it could be waiting for, so a wait for a key
  // after a game sleeps through them.
  if (TickFlag) return UINT32_MAX;
  // A countdown of 0 first wraps to 65535.
  return tick_countdown_ == 0 ? 65536 : tick_countdown_;
}

}  // namespace kamrel::screen
