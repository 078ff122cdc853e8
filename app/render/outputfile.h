// A file that appears under its name only when it is complete: the sound goes
// to a hidden temporary file beside it, renamed into place at the end. On
// failure, or when the process is interrupted, the temporary file is removed.
#pragma once

#include <string>

struct PendingFile {
    std::string Path;   // the final name
    std::string Temp;   // the temporary name, in the same directory
    int Fd = -1;        // open for writing until Publish or Discard
};

// Creates the temporary file for path; false with the reason in error.
bool CreatePending(const std::string& path, PendingFile& file, std::string& error);
// Flushes the file to disk and gives it its name; without overwrite, a file
// that has meanwhile appeared under that name is kept and the call fails.
bool Publish(PendingFile& file, bool overwrite, std::string& error);
// Closes and removes the temporary file, if there is one.
void Discard(PendingFile& file);
