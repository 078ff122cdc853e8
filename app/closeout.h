// The end of a program that writes to standard output and standard error:
// every byte written to them must have been taken, and their close must
// succeed, or the program fails.
#pragma once

#include <cstdio>

// Registers the check, run at exit after every other exit handler this
// program registers later: a failure of standard output is one line
// "PROGRAM: cannot write standard output: REASON" on the stream that lines
// returns (standard error when it is null) and status 1; one of standard
// error, or of that stream, is status 1 alone. Standard output, when it is
// no terminal, is given a buffer that holds what the programs write at once
// (help, --info), so that a failure is met at the close with its reason.
// Call it first thing in main.
void CheckOutputAtExit(const char* program, std::FILE* (*lines)() = nullptr);
