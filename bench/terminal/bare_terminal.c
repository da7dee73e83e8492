/* The floor beside which terminal_footprint_bench measures the game: a C
 * program that does what the game is measured doing and nothing else.
 * Usage:
 *   bare_terminal --version   prints one line and ends
 *   bare_terminal screen      draws one page on the terminal's alternate
 *                             screen, as the game's first frame, and waits
 *                             for a key
 *   bare_terminal loop MS     wakes every MS milliseconds and writes a frame
 *                             of 150 bytes every other time, as level 9 does
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int Screen(void) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  struct termios saved, raw;
  if (tty < 0 || tcgetattr(tty, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSANOW, &raw);
  static char page[8192];
  size_t length = 0;
  length += (size_t)sprintf(page + length, "\x1b[?1049h\x1b[?2026h\x1b[H");
  for (int row = 0; row < 25; ++row) {
    memset(page + length, 'x', 80);
    length += 80;
    if (row < 24) length += (size_t)sprintf(page + length, "\r\n");
  }
  length += (size_t)sprintf(page + length, "\x1b[?2026l");
  if (write(tty, page, length) < 0) return 1;
  char key;
  while (read(tty, &key, 1) < 0) {
  }
  const char *back = "\x1b[?1049l";
  if (write(tty, back, strlen(back)) < 0) return 1;
  tcsetattr(tty, TCSANOW, &saved);
  return 0;
}

static int Loop(int ms) {
  const int tty = open("/dev/tty", O_WRONLY | O_CLOEXEC);
  char frame[150];
  frame[0] = '\r';
  memset(frame + 1, 'x', sizeof(frame) - 1);
  for (int wake = 0;; ++wake) {
    poll(NULL, 0, ms);
    if (wake % 2 == 0 && write(tty, frame, sizeof(frame)) < 0) return 1;
  }
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    puts("bare_terminal 1");
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "screen") == 0) return Screen();
  if (argc > 2 && strcmp(argv[1], "loop") == 0) return Loop(atoi(argv[2]));
  fputs("usage: bare_terminal --version | screen | loop MS\n", stderr);
  return 2;
}
