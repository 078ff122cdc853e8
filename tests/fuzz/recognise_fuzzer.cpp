// The recognition of a file from its bytes alone, on exactly the bytes it is
// given: whatever they are, it reads none past their end and tells one thing
// of them. Anything the sanitizers report, and any broken promise below, is
// a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/recognise.h"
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
        // The programs' note shows the tag's four bytes, escaped where they are not printable.
        Require(!f.UnknownTag || f.Tag.size() == 4, "an unknown tag is four bytes");
    } else {
        Require(f.Channels == 0 && f.Samples == 0 && !f.Split && !f.UnknownTag, "no layout for what is no module");
        Require(f.Packed == Packing::None || !f.What.empty(), "a wrapper has a name");
        PreparedModule m;
        m.Format = f;
        const std::string line = ModuleRefusal(m);
        Require(line.find('\n') == std::string::npos && !line.empty(), "the refusal is one line");
    }
    Require(size > 0 || f.What == "empty", "no bytes are an empty file");
    return 0;
}
