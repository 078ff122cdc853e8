// A file that appears under its name only when it is complete. The sound goes
// to a file without a name in the target directory (the kernel's O_TMPFILE),
// which nothing, not even SIGKILL, can leave behind; it gets its name at the
// end. Where the filesystem cannot make such a file, a hidden file with a
// short temporary name stands in, removed on failure and on every fatal
// signal the process can catch: one thread receives those signals, stops
// any new name from being armed, removes every pending one, and only then
// ends the process by the signal.
#pragma once

#include <string>

// Files that may be pending at the same time, from any threads.
constexpr int PENDINGFILES = 64;

struct PendingFile {
    std::string Path;   // the final name, as given
    std::string Base;   // its last component, the name inside Dir
    std::string Temp;   // a temporary name inside Dir; empty while the file has none
    int Dir = -1;       // the directory the file goes in
    int Fd = -1;        // open for reading and writing until Publish or Discard
    bool Unnamed = false;  // made with O_TMPFILE
    int Slot = -1;      // its place among the names the signal handler removes, 0 .. PENDINGFILES - 1
};

// Sets up the clean-up on fatal signals that the caller did not ignore:
// blocks those from outside in the calling thread, so in every thread it
// starts later, and starts the thread that receives them. Call it before
// starting threads that create files; CreatePending calls it too. Returns
// false when that thread could not be started: the handlers then clean up
// on whichever thread a signal reaches, which leaves nothing behind only
// while one thread at a time creates files.
bool WatchFatalSignals();

// Creates the file for path, and the clean-up on fatal signals that the
// caller did not ignore; false with the reason in error. Several threads may
// each create and publish files at once.
bool CreatePending(const std::string& path, PendingFile& file, std::string& error);
// Flushes the file to disk, gives it its name and flushes the directory; without
// overwrite, a file that has meanwhile appeared under that name is kept and the
// call fails.
bool Publish(PendingFile& file, bool overwrite, std::string& error);
// Closes the file and removes its temporary name, if it has one.
void Discard(PendingFile& file);
