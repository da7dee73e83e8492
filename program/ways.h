// program/: the program's entry -- the command line chooses which backends
// are put together, each way to run a function of its own here; the one
// room that knows them all.
//
// The ways to run, each as the command line asks for it; each gives the
// process's exit code.
#pragma once

#include "game/command_line.h"

namespace kamrel::program {

// On the terminal, the way the program always ran.
int PlayInTerminal(const game::CommandLine& line);
// The report of /ShowAdapter, on standard output and with no terminal.
int PrintAdapterReport(const game::CommandLine& line);
// In a desktop window of its own.
int PlayInWindow(const game::CommandLine& line);
// On the terminal, every input written down (--record).
int Record(const game::CommandLine& line);
// A recorded game played again on the terminal (--replay).
int Replay(const game::CommandLine& line);
// A game on two machines: the host waits for its guest at the code box
// after the title; the guest asks for the code and joins the host's program.
int Host(const game::CommandLine& line);
int Join(const game::CommandLine& line);
// Watching a host's game: the watch code asked for, then the game as it goes.
int Watch(const game::CommandLine& line);
// In the browser: what the page's address asks for.
int PlayInPage();

}  // namespace kamrel::program
