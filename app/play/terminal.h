// The terminal while quarnel-play runs: the keys' terminal in raw mode for
// single keys, the cursor hidden under the status line, and both given back on
// every way out: a normal end, exit(), every signal that ends the program, and
// a stop (Ctrl-Z, SIGSTOP), after which a continue puts key mode back.
#pragma once

#include <cstddef>

// Takes keys from standard input when it is a terminal, else from the
// controlling terminal (/dev/tty) when there is one, and puts that terminal
// into raw mode: keys arrive one by one without echo; Ctrl-C, Ctrl-Z and
// Ctrl-\ still raise their signals. hideCursor hides standard output's cursor
// (when that is a terminal and takes escape sequences). Sets up the signal
// handlers and an exit hook that undo both. False when there are no keys.
bool EnterKeyMode(bool hideCursor);

// Gives the terminal back its settings and cursor; safe to call at any time,
// also more than once, and from a signal handler.
void RestoreTerminal();

// The fatal signal that has come (Ctrl-C is SIGINT), 0 while none has.
int EndingSignal();
// Restores the terminal and ends the process by the signal, with its default
// action, so that a shell sees the signal (status 128 + signal).
[[noreturn]] void EndBySignal(int sig);

// True once after the program has been continued from a stop: the status
// line is to be drawn afresh.
bool TakeContinued();

// Whether standard output is a terminal that takes escape sequences (TERM
// is set and not "dumb").
bool TerminalTakesEscapes();

// Waits up to timeoutMs for bytes from the keys' terminal and reads what is
// there, at most cap bytes; 0 when none came (or on a signal, or while the
// program runs in the background), -1 at end of input.
long ReadInput(unsigned char* bytes, std::size_t cap, int timeoutMs);

// Columns of standard output's terminal; 80 when it cannot be asked.
std::size_t TerminalWidth();

// True when standard output is a pipe or socket whose reader has gone.
bool OutputClosed();
