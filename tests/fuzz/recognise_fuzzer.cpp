// The recognition of a file from its bytes alone, on exactly the bytes it is
// given: whatever they are, it reads none past their end and tells one thing
// of them. Anything the sanitizers report, and any broken promise below, is
// a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/format.h"
#include "player/image.h"
#include "player/modplayer.h"
#include "player/pattern.h"

namespace {

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool Within(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ModuleFormat f = RecogniseModule(data, size);
    if (f.Playable) {
        Require(Within(f.Channels, 1, MAXCHANNELS), "channels 1..32");
        Require(f.Samples == 15 || f.Samples == 31, "15 or 31 samples");
        Require(Within(f.Patterns, 1, ORDERSLOTS), "patterns 1..128");
        Require(f.Samples == 31 || f.Tag.empty(), "only 31 samples come with a tag");
        Require(f.Packed == Packing::None && f.What.empty(), "a module is nothing else");
        if (f.UnknownTag) {
            PreparedModule m;
            m.Format = f;
            Require(UnknownTagText("x", m).find('\n') == std::string::npos, "the note on the tag is one line");
        }
    } else {
        Require(f.Channels == 0 && f.Samples == 0 && !f.Split && !f.UnknownTag, "no layout for what is no module");
        Require(f.Packed == Packing::None || !f.What.empty(), "a wrapper has a name");
        PreparedModule m;
        m.Format = f;
        const std::string line = RefusalText("x", m);
        Require(line.find('\n') == std::string::npos && (line.rfind("x ", 0) == 0 || line.rfind("x: ", 0) == 0),
                "the refusal is one line that begins with the file's name");
    }
    Require(size > 0 || f.What == "empty", "no bytes are an empty file");
    return 0;
}
