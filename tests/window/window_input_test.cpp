// The window backend on SDL's offscreen display: SDL events in, BIOS words,
// mouse events and endings out, through the real platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/key_codes.h"
#include "platform/backends/desktop/window_backend.h"
#include "platform/backends/desktop/window_main.h"
#include "platform/machine/platform.h"
#include "platform/machine/run_program.h"

#include "tests/support/missing_part.h"

namespace kamrel::platform {
namespace {

using namespace keys;

// One SDL event as a test writes it: a key with its keycode and modifiers,
// the text it typed, or both.
struct Press {
  SDL_Scancode Key = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode Sym = 0;
  Uint16 Mod = 0;
  const char* Text = nullptr;
  bool Repeat = false;
};

struct Typed {
  std::uint16_t Word;
  std::uint8_t Shift;
  bool operator==(const Typed&) const = default;
};

void PrintTo(const Typed& t, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04X/%02X", t.Word, t.Shift);
  *os << text;
}

class CountingBreak final : public InterruptHandler {
 public:
  void Interrupt() override { ++Count; }
  int Count = 0;
};

class MouseLog final : public MouseEventHandler {
 public:
  explicit MouseLog(Platform& p) : p_(p) {}
  void MouseEvent(std::uint16_t events) override {
    std::int16_t dx = 0, dy = 0;
    p_.MouseReadMotion(dx, dy);
    Events.push_back({events, dx, dy});
  }
  struct Event {
    std::uint16_t Bits;
    std::int16_t Dx, Dy;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> Events;

 private:
  Platform& p_;
};

class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    WindowOptions options;
    options.Audio = false;
    options.Scale = 2;
    std::string error;
    backend_ = WindowBackend::Open(font_, options, error);
    if (!backend_) KAMREL_MISSING_PART() << "SDL's offscreen display is not there: " << error;
    platform_ = std::make_unique<Platform>(*backend_, ProcessContext{});
  }
  void TearDown() override {
    platform_.reset();
    backend_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  void Push(const Press& press) {
    if (press.Key != SDL_SCANCODE_UNKNOWN) {
      SDL_Event event{};
      event.type = SDL_KEYDOWN;
      event.key.windowID = backend_->WindowId();
      event.key.state = SDL_PRESSED;
      event.key.repeat = press.Repeat;
      event.key.keysym.scancode = press.Key;
      event.key.keysym.sym = press.Sym;
      event.key.keysym.mod = press.Mod;
      SDL_PushEvent(&event);
    }
    if (press.Text != nullptr) {
      SDL_Event event{};
      event.type = SDL_TEXTINPUT;
      event.text.windowID = backend_->WindowId();
      std::snprintf(event.text.text, sizeof(event.text.text), "%s", press.Text);
      SDL_PushEvent(&event);
    }
  }
  std::vector<Typed> Keys() {
    std::vector<Typed> typed;
    while (platform_->KeyWaiting()) {
      const std::uint16_t word = platform_->ReadKey();
      typed.push_back({word, platform_->ShiftState()});
    }
    return typed;
  }
  void PushWindowEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = backend_->WindowId();
    event.window.event = what;
    SDL_PushEvent(&event);
  }
  void PushMouse(Uint32 type, int x, int y, Uint8 button = 0) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
      event.motion.windowID = backend_->WindowId();
      event.motion.x = x;
      event.motion.y = y;
    } else {
      event.button.windowID = backend_->WindowId();
      event.button.button = button;
      event.button.x = x;
      event.button.y = y;
    }
    SDL_PushEvent(&event);
  }
  // Runs `body` until the program ends; its exit code, and whether the exit
  // procedures ran.
  int RunUntilEnd(const std::function<void()>& body, bool& exit_ran) {
    exit_ran = false;
    platform_->ExitProc = [&exit_ran] { exit_ran = true; };
    return platform::RunUntilEnd(*platform_, body).value_or(-1);
  }

  VgaFont font_;
  std::unique_ptr<WindowBackend> backend_;
  std::unique_ptr<Platform> platform_;
};

constexpr Uint16 kNum = KMOD_NUM;

struct KeyCase {
  const char* Name;
  std::vector<Press> Presses;
  std::vector<Typed> Expected;
};

TEST_F(WindowInputTest, KeyEventsBecomeTheWordsOfTheKeyboardBios) {
  const KeyCase cases[] = {
      {"letters by the text they type, with the key's scan code",
       {{SDL_SCANCODE_A, 'a', 0, "a"}, {SDL_SCANCODE_A, 'a', KMOD_LSHIFT, "A"}},
       {{0x1E61, 0}, {0x1E41, kShiftLeft}}},
      {"a German layout's umlauts and ß",
       {{SDL_SCANCODE_SEMICOLON, 0xF6, 0, "ö"},
        {SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_RSHIFT, "Ö"},
        {SDL_SCANCODE_APOSTROPHE, 0xE4, 0, "ä"},
        {SDL_SCANCODE_LEFTBRACKET, 0xFC, KMOD_LSHIFT, "Ü"},
        {SDL_SCANCODE_MINUS, 0xDF, 0, "ß"},
        {SDL_SCANCODE_Y, 'z', 0, "z"}},
       {{0x2794, 0},
        {0x2799, kShiftRight},
        {0x2884, 0},
        {0x1A9A, kShiftLeft},
        {0x0CE1, 0},
        {0x157A, 0}}},
      {"AltGr types its text; right Alt typing the key's own letter is Alt",
       {{SDL_SCANCODE_Q, 'q', KMOD_RALT, "@"},
        {SDL_SCANCODE_M, 'm', KMOD_RALT, "m"},
        {SDL_SCANCODE_S, 's', KMOD_RALT}},
       {{0x1040, kShiftAlt}, {0x3200, kShiftAlt}, {0x1F00, kShiftAlt}}},
      {"Alt with a letter or digit goes by the layout's letter",
       {{SDL_SCANCODE_S, 's', KMOD_LALT, "s"},
        {SDL_SCANCODE_Y, 'z', KMOD_LALT},
        {SDL_SCANCODE_1, '1', KMOD_LALT},
        {SDL_SCANCODE_0, '0', KMOD_LALT},
        {SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_LALT, "ö"}},
       {{0x1F00, kShiftAlt}, {0x2C00, kShiftAlt}, {0x7800, kShiftAlt}, {0x8100, kShiftAlt}}},
      {"Ctrl with a letter, Enter and Backspace",
       {{SDL_SCANCODE_A, 'a', KMOD_LCTRL},
        {SDL_SCANCODE_Y, 'z', KMOD_RCTRL},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL},
        {SDL_SCANCODE_LEFTBRACKET, '[', KMOD_LCTRL}},
       {{0x1E01, kShiftCtrl},
        {0x2C1A, kShiftCtrl},
        {0x1C0A, kShiftCtrl},
        {0x0E7F, kShiftCtrl},
        {0x1A1B, kShiftCtrl}}},
      {"the keypad with NumLock on gives digits",
       {{SDL_SCANCODE_KP_7, SDLK_KP_7, kNum, "7"},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, kNum, "4"},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, kNum, "1"},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kNum, "."}},
       {{0x4737, kShiftNumLock},
        {0x4B34, kShiftNumLock},
        {0x4F31, kShiftNumLock},
        {0x532E, kShiftNumLock}}},
      {"the keypad with NumLock off steers as the cursor keys",
       {{SDL_SCANCODE_KP_7, SDLK_KP_7},
        {SDL_SCANCODE_KP_8, SDLK_KP_8},
        {SDL_SCANCODE_KP_9, SDLK_KP_9},
        {SDL_SCANCODE_KP_4, SDLK_KP_4},
        {SDL_SCANCODE_KP_6, SDLK_KP_6},
        {SDL_SCANCODE_KP_1, SDLK_KP_1},
        {SDL_SCANCODE_KP_5, SDLK_KP_5},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_LCTRL}},
       {{0x4700, 0},
        {0x4800, 0},
        {0x4900, 0},
        {0x4B00, 0},
        {0x4D00, 0},
        {0x4F00, 0},
        {0x7700, kShiftCtrl}}},
      {"Shift turns NumLock round",
       {{SDL_SCANCODE_KP_7, SDLK_KP_7, kNum | KMOD_LSHIFT, "7"},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_LSHIFT}},
       {{0x4700, kShiftNumLock | kShiftLeft}, {0x4939, kShiftLeft}}},
      {"the keypad's other keys",
       {{SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, kNum, "+"},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, "-"},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER}},
       {{0x4E2B, kShiftNumLock}, {0x4A2D, 0}, {0x1C0D, 0}}},
      {"F1 to F10, with Shift, Ctrl and Alt; F11 and F12 not for the program",
       {{SDL_SCANCODE_F1, SDLK_F1},
        {SDL_SCANCODE_F10, SDLK_F10},
        {SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT},
        {SDL_SCANCODE_F7, SDLK_F7, KMOD_LCTRL},
        {SDL_SCANCODE_F2, SDLK_F2, KMOD_LALT},
        {SDL_SCANCODE_F12, SDLK_F12}},
       {{0x3B00, 0}, {0x4400, 0}, {0x5400, kShiftLeft}, {0x6400, kShiftCtrl}, {0x6900, kShiftAlt}}},
      {"the cursor block",
       {{SDL_SCANCODE_HOME, SDLK_HOME},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},
        {SDL_SCANCODE_UP, SDLK_UP},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL},
        {SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL},
        {SDL_SCANCODE_DELETE, SDLK_DELETE}},
       {{0x4700, 0},
        {0x4900, 0},
        {0x4800, 0},
        {0x7300, kShiftCtrl},
        {0x4800, kShiftCtrl},
        {0x5300, 0}}},
      {"Esc, Tab and Shift+Tab, space",
       {{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
        {SDL_SCANCODE_TAB, SDLK_TAB},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT},
        {SDL_SCANCODE_SPACE, ' ', 0, " "}},
       {{0x011B, 0}, {0x0F09, 0}, {0x0F00, kShiftLeft}, {0x3920, 0}}},
      {"every repeat of a held key counts",
       {{SDL_SCANCODE_W, 'w', 0, "w"},
        {SDL_SCANCODE_W, 'w', 0, "w", true},
        {SDL_SCANCODE_W, 'w', 0, "w", true}},
       {{0x1177, 0}, {0x1177, 0}, {0x1177, 0}}},
      {"modifiers alone, text outside code page 437 and dead keys give nothing",
       {{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT},
        {SDL_SCANCODE_E, 'e', KMOD_RALT, "€"},
        {SDL_SCANCODE_GRAVE, '^'}},
       {}},
      {"text without a key of its own (composed, or from an input method)",
       {{SDL_SCANCODE_UNKNOWN, 0, 0, "é"}},
       {{0x0082, 0}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const Press& press : c.Presses) Push(press);
    EXPECT_EQ(Keys(), c.Expected);
  }
}

TEST_F(WindowInputTest, F11SwitchesFullScreenAndTheProgramNeverSeesIt) {
  SDL_Window* window = SDL_GetWindowFromID(backend_->WindowId());
  Push({SDL_SCANCODE_F11, SDLK_F11});
  EXPECT_EQ(Keys(), std::vector<Typed>{});
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  Push({SDL_SCANCODE_F11, SDLK_F11});
  EXPECT_EQ(Keys(), std::vector<Typed>{});
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST_F(WindowInputTest, CtrlCAndCtrlPauseAreCtrlBreak) {
  CountingBreak handler;
  platform_->SetBreakVector(&handler);
  Push({SDL_SCANCODE_C, 'c', KMOD_LCTRL});
  Push({SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL});
  Push({SDL_SCANCODE_PAUSE, SDLK_PAUSE});  // Pause alone is not a key of the BIOS buffer
  EXPECT_EQ(Keys(), (std::vector<Typed>{{0x2E03, kShiftCtrl}, {0x2E03, kShiftCtrl}}));
  EXPECT_EQ(handler.Count, 2);
}

TEST_F(WindowInputTest, ThePointerIsTheCellUnderItOnTheScaledPage) {
  platform_->Delay(1);  // the first page shows, at twice the size
  ASSERT_TRUE(platform_->MouseReset());
  MouseLog log(*platform_);
  platform_->MouseSetEventHandler(0x1F, &log);
  // Column 10, row 5, from the driver's centre (40, 12).
  PushMouse(SDL_MOUSEMOTION, 2 * (9 * 10 + 8), 2 * (16 * 5 + 15) + 1);
  PushMouse(SDL_MOUSEBUTTONDOWN, 2 * (9 * 10 + 8), 2 * (16 * 5 + 15) + 1, SDL_BUTTON_LEFT);
  PushMouse(SDL_MOUSEBUTTONUP, 2 * (9 * 10 + 8), 2 * (16 * 5 + 15) + 1, SDL_BUTTON_LEFT);
  PushMouse(SDL_MOUSEBUTTONDOWN, 2 * (9 * 11), 2 * 16 * 6, SDL_BUTTON_RIGHT);
  PushMouse(SDL_MOUSEBUTTONDOWN, 0, 0, SDL_BUTTON_MIDDLE);
  // Off the page: the nearest cell.
  PushMouse(SDL_MOUSEMOTION, 5000, -30);
  platform_->KeyWaiting();
  EXPECT_EQ(log.Events, (std::vector<MouseLog::Event>{{0x01, -240, -112},
                                                      {0x02, 0, 0},
                                                      {0x04, 0, 0},
                                                      {0x01, 8, 16},
                                                      {0x08, 0, 0},
                                                      {0x01, 68 * 8, -6 * 16}}));
}

TEST_F(WindowInputTest, ClosingTheWindowEndsTheProgramThroughItsExitProcedures) {
  bool exit_ran = false;
  EXPECT_EQ(RunUntilEnd(
                [&] {
                  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
                  platform_->ReadKey();
                },
                exit_ran),
            0);
  EXPECT_TRUE(exit_ran);
}

TEST_F(WindowInputTest, HangUpAndTerminateEndTheProgramAsClosingDoes) {
  for (const int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    TearDown();
    SetUp();
    bool exit_ran = false;
    EXPECT_EQ(RunUntilEnd(
                  [&] {
                    kill(getpid(), signal);
                    platform_->ReadKey();
                  },
                  exit_ran),
              0);
    EXPECT_TRUE(exit_ran);
  }
}

TEST_F(WindowInputTest, AnInterruptSignalIsCtrlBreak) {
  CountingBreak handler;
  platform_->SetBreakVector(&handler);
  kill(getpid(), SIGINT);
  EXPECT_EQ(platform_->ReadKey(), 0x2E03);
  EXPECT_EQ(handler.Count, 1);
}

TEST(RunInWindowTest, FontsWithoutACharacterEndTheProgramWithAGermanLine) {
  WindowOptions options;
  options.Fonts.ConsoleFont = "/nonexistent/default8x16.psf.gz";
  bool ran = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunInWindow(
                {}, [&](Platform&) { ran = true; }, options),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kamrel: die Schrift /nonexistent/default8x16.psf.gz ist nicht lesbar (No such file or "
            "directory); sie kommt aus dem Paket console-data\n");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kamrel::platform
