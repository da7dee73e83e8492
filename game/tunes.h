// The two tunes played after a game.
#pragma once

#include <array>
#include <cstdint>

namespace kamrel::game {

struct TuneNote {
  std::uint8_t Octave;
  std::uint8_t Note;       // 1 = C ... 12 = H; 0 with a duration is a rest
  std::uint16_t Duration;  // milliseconds
};

inline constexpr std::array<TuneNote, 31> Fanfare = {{
    {3, 12, 250},  {0, 0, 83},  {4, 3, 250},  {0, 0, 83}, {4, 12, 750}, {0, 0, 250},
    {3, 12, 250},  {0, 0, 83},  {4, 12, 250}, {0, 0, 83}, {4, 10, 750}, {0, 0, 250},
    {5, 2, 750},   {0, 0, 83},  {4, 10, 750}, {0, 0, 83}, {4, 5, 750},  {0, 0, 83},
    {3, 12, 1250}, {0, 0, 500}, {5, 2, 750},  {0, 0, 83}, {5, 5, 750},  {0, 0, 83},
    {5, 4, 750},   {0, 0, 83},  {4, 12, 750}, {0, 0, 83}, {4, 9, 750},  {0, 0, 83},
    {4, 5, 1250},
}};

inline constexpr std::array<TuneNote, 20> FuneralMarch = {{
    {3, 12, 750}, {0, 0, 0},    {3, 12, 250}, {0, 0, 500},  {3, 12, 250},
    {0, 0, 0},    {3, 12, 750}, {0, 0, 150},  {4, 3, 750},  {0, 0, 0},
    {4, 2, 250},  {0, 0, 0},    {4, 2, 750},  {3, 12, 250}, {0, 0, 0},
    {3, 12, 250}, {0, 0, 500},  {3, 11, 250}, {0, 0, 0},    {3, 12, 750},
}};

}  // namespace kamrel::game
