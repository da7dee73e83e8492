// A virtual X server of its own (Xvfb) for the tests and benchmarks of the
// window: finds windows by title, reads back the pixels the server shows,
// and drives keys and the mouse through xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace kamrel::platform::testing {

struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;  // three bytes a pixel, row by row
  bool operator==(const Image&) const = default;
};

// A program started in the background, ended when the object goes if it
// has not ended by itself.
class BackgroundProgram {
 public:
  // Runs `argv` in `directory` with its output in `output` (stdout and stderr).
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& directory,
                    const std::string& output);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit code once it has ended within `timeout_ms`, 128 + the signal
  // if one ended it, -1 if it is still running.
  int WaitForExit(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// For a look at what a failed test saw.
bool WritePng(const std::string& path, const Image& image);

class VirtualDisplay {
 public:
  // Starts Xvfb on a display number it finds free, and makes it the
  // DISPLAY of this process and the programs it starts.
  explicit VirtualDisplay(int width = 1600, int height = 1000);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False when Xvfb is not installed or did not start.
  bool Running() const { return display_ != nullptr; }
  const std::string& Name() const { return name_; }

  // The mapped top-level window of that title; 0 when there is none.
  unsigned long FindWindow(std::string_view title) const;
  bool WindowSize(unsigned long window, int& width, int& height) const;
  // The window's pixels as the server holds them, all or a part.
  Image Capture(unsigned long window) const;
  Image Capture(unsigned long window, int x, int y, int width, int height) const;

  // What a window manager sends when the window's close button is pressed.
  void RequestClose(unsigned long window) const;

  // xdotool on this display; its exit status (0 on success).
  int Xdotool(const std::vector<std::string>& args) const;

 private:
  pid_t server_ = -1;
  std::string name_;
  _XDisplay* display_ = nullptr;
};

}  // namespace kamrel::platform::testing
