/*
 * Runs a private X server and the programs under test as child processes, and looks at their
 * windows through Xlib. VirtualDisplay starts Xvfb, learns its display number through a pipe and
 * puts it into DISPLAY; programs and xdotool started afterwards inherit it from there, so the
 * display has to come up before any BackgroundProgram. FindWindow turns a title into a window id,
 * which the calls for size, capture and closing then take. Failures come back as 0, false or an
 * empty image, because Xlib's errors are silenced for the whole process.
 */
#include "tests/xvfb/virtual_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/tmux/tmux_session.h"
#include "tools/build/png_file.h"

// Handed to the spawned children, so that they see the DISPLAY set by setenv.
extern char** environ;

namespace kamrel::platform::testing {

namespace {

// Where the server tells the display number it took.
std::string ReadDisplayNumber(int fd, int timeout_ms) {
  std::string number;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The timeout applies to each byte, not to the whole number. A timeout or an error gives the
    // empty string.
    if (poll(&ready, 1, timeout_ms) <= 0) return "";
    char c = 0;
    // End of file before the newline means the server has gone; the digits read so far are
    // dropped, as they may be only part of the number.
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return number;
    number += c;
  }
}

// A window partly off the screen cannot be read; that is a failed capture,
// not the end of the test program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Counts the zero bits below a colour mask: FF0000h gives 16, FF00h gives 8, FFh gives 0. The test
// for 0 keeps an empty mask from looping forever.
int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::string& directory, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they are added: standard error copies the output file opened just
  // before, and the directory changes only afterwards, so a relative output path counts from the
  // caller's directory.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() {
  // WaitForExit(0) collects a child that has already ended. One still running is killed and then
  // waited for, so that no zombie stays behind.
  if (pid_ > 0 && WaitForExit(0) < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Gives the exit code, or 128 plus the signal's number, so SIGTERM (15) gives 143; -1 means the
// child was still running at the timeout. Later calls return the remembered result.
int BackgroundProgram::WaitForExit(int timeout_ms) {
  if (pid_ <= 0) return status_;
  for (int waited = 0;; waited += 10) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Once collected, the process number may be given to another process, so it must not be
      // waited for or signalled again.
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after the first look at the child, so a timeout of 0 still asks once without
    // sleeping.
    if (waited >= timeout_ms) return -1;
    usleep(10'000);
  }
}

bool WritePng(const std::string& path, const Image& image) {
  return tools::WritePng(path, image.Width, image.Height, false, image.Rgb);
}

VirtualDisplay::VirtualDisplay(int width, int height) {
  int channel[2];
  if (pipe(channel) != 0) return;
  // Only the reading end is closed in the server; the writing end has to be inherited, as the
  // server gets its number on the command line.
  fcntl(channel[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string fd = std::to_string(channel[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -displayfd the server picks a free display number itself and writes it to the pipe.
  // -noreset keeps it from resetting when its last client disconnects.
  const char* args[] = {"Xvfb",      "-displayfd", fd.c_str(), "-screen",   "0",    screen.c_str(),
                        "-nolisten", "tcp",        "-noreset", "-nocursor", nullptr};
  const int failed =
      posix_spawnp(&server_, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the writing end stayed open, a server that died early would never show as
  // end of file, and the read would wait for its full timeout.
  close(channel[1]);
  if (failed != 0) {
    server_ = -1;
    close(channel[0]);
    return;
  }
  const std::string number = ReadDisplayNumber(channel[0], 20'000);
  close(channel[0]);
  // The server's process number stays set here, so the destructor still ends a server that never
  // reported its display.
  if (number.empty()) return;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
  display_ = XOpenDisplay(name_.c_str());
  // Xlib's default handler would end the test program on the first error, such as a query for a
  // window that has just closed.
  XSetErrorHandler(IgnoreError);
}

VirtualDisplay::~VirtualDisplay() {
  // The connection is closed while the server still runs; Xlib treats a connection lost from the
  // other side as fatal.
  if (display_ != nullptr) XCloseDisplay(display_);
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

// Looks only at direct children of the root, where a program's window stays as long as no window
// manager puts a frame around it. The title must match exactly, and windows not yet mapped do not
// count, so callers poll until the result is no longer 0.
unsigned long VirtualDisplay::FindWindow(std::string_view title) const {
  if (display_ == nullptr) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    return 0;
  }
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    if (XGetWindowAttributes(display_, children[i], &attributes) &&
        attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) &&
        name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool VirtualDisplay::WindowSize(unsigned long window, int& width, int& height) const {
  XWindowAttributes attributes{};
  if (display_ == nullptr || !XGetWindowAttributes(display_, window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

Image VirtualDisplay::Capture(unsigned long window) const {
  int width = 0, height = 0;
  if (!WindowSize(window, width, height)) return {};
  return Capture(window, 0, 0, width, height);
}

Image VirtualDisplay::Capture(unsigned long window, int x0, int y0, int width, int height) const {
  Image image;
  if (display_ == nullptr) return image;
  // Has the server handle everything sent before on this connection, so that the capture is not
  // taken ahead of it.
  XSync(display_, False);
  XImage* shot = XGetImage(display_, window, x0, y0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (shot == nullptr) return image;
  image.Width = width;
  image.Height = height;
  image.Rgb.resize(static_cast<std::size_t>(width) * height * 3);
  // The server's masks tell where each colour lies in the pixel. With a red mask of FF0000h, pixel
  // 123456h gives 12h for red.
  const int rs = Shift(shot->red_mask), gs = Shift(shot->green_mask), bs = Shift(shot->blue_mask);
  std::uint8_t* out = image.Rgb.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      *out++ = static_cast<std::uint8_t>((pixel & shot->red_mask) >> rs);
      *out++ = static_cast<std::uint8_t>((pixel & shot->green_mask) >> gs);
      *out++ = static_cast<std::uint8_t>((pixel & shot->blue_mask) >> bs);
    }
  }
  XDestroyImage(shot);
  return image;
}

// Asks as a window manager does when the close button is clicked: the program gets a message and
// can end in its own way, whereas destroying the window would leave it no choice.
void VirtualDisplay::RequestClose(unsigned long window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  // No reply is awaited, so without the flush the message could stay in Xlib's buffer.
  XFlush(display_);
}

int VirtualDisplay::Xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  // Stays -1 unless RunProgram stores a status.
  int status = -1;
  RunProgram(command, &status);
  return status;
}

}  // namespace kamrel::platform::testing
