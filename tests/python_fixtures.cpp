// python_fixtures DIR: writes the modules the Python package's tests play,
// made by the module writer like every other fixture.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/player_rig.h"

namespace {

// The result is the stream's state after the write: an open that fails, as when the directory does
// not exist, turns the write into a no-op and gives false.
bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: python_fixtures DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    ModWriterSong busy = BusyTune();
    busy.Title = "busy tune";
    busy.Sample(1).Name = "ramp";
    busy.Sample(2).Name = "long ramp";
    // Four positions in all: position 0 loops from row 63, positions 1 and 2 loop from row 15 of
    // position 2 back to 1, and position 3 jumps to itself on the row of its only note.
    ModWriterSong songs = Songs({{1, 63}, {2, 15}, {1, 0}});
    songs.Title = "three songs";
    ModWriterSong eight = SoloChannels(8, "8CHN");
    eight.Title = "eight channels";
    ModWriterSong old = BusyTune();
    // The tune uses samples 1 and 2 alone, so 15 slots hold it.
    old.SampleSlots = 15;
    old.Title = "fifteen samples";
    // The first failure skips the modules after it; those already written stay.
    const bool written = Write(dir + "/busy.mod", WriteMod(busy)) && Write(dir + "/songs.mod", WriteMod(songs)) &&
                         Write(dir + "/eight.mod", WriteMod(eight)) && Write(dir + "/old.mod", WriteMod(old));
    if (!written)
        std::fprintf(stderr, "python_fixtures: cannot write into %s\n", dir.c_str());
    return written ? 0 : 1;
}
