// The terminal while quarnel-play runs: standard input in raw mode for single
// keys, the cursor hidden under the status line, and both given back on every
// way out: a normal end, exit(), and the signals that end or stop the program.
#pragma once

#include <cstddef>

// Puts standard input (when it is a terminal) into raw mode: keys arrive one
// by one without echo; Ctrl-C, Ctrl-Z and Ctrl-\ still raise their signals.
// hideCursor hides standard output's cursor (when that is a terminal). Sets
// up the signal handlers and an exit hook that undo both. False when standard
// input is no terminal (nothing changes then but the handlers).
bool EnterKeyMode(bool hideCursor);

// Gives the terminal back its settings and cursor; safe to call at any time,
// also more than once, and from a signal handler.
void RestoreTerminal();

// True once Ctrl-C (SIGINT) has come: the program is to end with status 130.
bool Interrupted();

// Waits up to timeoutMs for bytes on standard input and reads what is there,
// at most cap bytes; 0 when none came (or on a signal), -1 at end of input.
long ReadInput(unsigned char* bytes, std::size_t cap, int timeoutMs);

// Columns of standard output's terminal; 80 when it cannot be asked.
std::size_t TerminalWidth();
