// One unpacker on whatever bytes it is given, as the loader hands it a file
// its signature names; built once for each wrapper, which FUZZ_PACKING
// names. Each input is unpacked under two limits, a fixed one and a smaller
// one that the first bytes choose, so that the cut at the image's end is
// met at every size. Anything the sanitizers report, and any broken promise
// below, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/depack.h"

namespace {

// Beyond a deflate window and a module's header and patterns, small enough
// that a bomb costs little: the limits only bound what is kept.
constexpr std::size_t LIMIT = 64 * 1024;

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

void CheckOne(const Unpacked& u, std::size_t limit)
{
    Require(u.Bytes.size() <= limit, "no more than the limit is kept");
    Require(u.Ok || (u.Bytes.empty() && !u.Cut), "damaged data gives nothing");
    Require(!u.Cut || u.Bytes.size() == limit, "a cut keeps the limit's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Unpacked whole = Unpack(Packing::FUZZ_PACKING, data, size, LIMIT);
    CheckOne(whole, LIMIT);
    const std::size_t limit = size >= 2 ? (std::size_t{data[size - 2]} << 8 | data[size - 1]) % LIMIT : 1;
    const Unpacked part = Unpack(Packing::FUZZ_PACKING, data, size, limit);
    CheckOne(part, limit);
    if (whole.Ok && part.Ok) {
        const std::size_t kept = whole.Bytes.size() < limit ? whole.Bytes.size() : limit;
        Require(part.Bytes.size() == kept, "a smaller limit keeps the start of the same bytes");
        Require(kept == 0 || std::memcmp(part.Bytes.data(), whole.Bytes.data(), kept) == 0,
                "the same bytes under any limit");
        Require(part.Cut == (whole.Cut || whole.Bytes.size() > limit), "a cut exactly where there is more");
    }
    return 0;
}
