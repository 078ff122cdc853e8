// One unpacker on whatever bytes it is given, as the loader hands it a file
// its signature names; built once for each wrapper, which FUZZ_PACKING
// names. Each input is unpacked, as preparing unpacks it, into a buffer under
// two capacities, a fixed one and a smaller one that the last bytes choose,
// so that the cut at the image's end is met at every size. Anything the
// sanitizers report, and any broken promise below, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/depack.h"
#include "tests/fuzz/fuzz_image.h"

namespace {

constexpr Packing PACKING = Packing::FUZZ_PACKING;
// Beyond a deflate window and a module's header and patterns, small enough
// that a bomb costs little: the capacities only bound what is kept.
constexpr std::size_t LIMIT = 64 * 1024;
// PowerPacker inputs declaring more than this are passed over
// (tests/fuzz/fuzz_image.h): it covers the capacity and twice the window
// that keeps the bytes above it, and a longer length only repeats the same
// steps.
constexpr std::size_t PPLENGTHS = 4 * LIMIT;
// Bytes past the capacity that must stay as they were: the decoding
// libraries are not instrumented, so a write past the end would go unseen.
constexpr std::size_t GUARD = 64;
constexpr std::uint8_t GUARDBYTE = 0xA5;

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

std::uint8_t Whole[LIMIT + GUARD];
std::uint8_t Part[LIMIT + GUARD];

UnpackResult UnpackGuarded(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    std::memset(out + capacity, GUARDBYTE, GUARD);
    const UnpackResult r = UnpackInto(PACKING, data, size, out, capacity);
    for (std::size_t i = 0; i < GUARD; i++)
        Require(out[capacity + i] == GUARDBYTE, "nothing is written past the capacity");
    Require(r.Size <= capacity, "no more than the capacity is kept");
    Require(r.Ok || !r.Cut, "damaged data is never a cut");
    Require(!r.Cut || r.Size == capacity, "a cut fills the capacity");
    Require(!r.EndsEarly || !r.Ok, "a stream that ends early is not whole");
    return r;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The xz and bzip2 decoders take megabytes of working memory per stream
// (dictionary, block sort), which the sanitizer would poison and unpoison on
// every input: nine tenths of the time. No instrumented code reads that
// memory, so poisoning the heap guards nothing here; the guard bytes watch
// the output instead.
extern "C" const char* __asan_default_options()
{
    return PACKING == Packing::Xz || PACKING == Packing::Bzip2 ? "poison_heap=0" : "";
}
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (PACKING == Packing::PowerPacker && PowerPackerLength(data, size) > PPLENGTHS)
        return 0;
    const UnpackResult whole = UnpackGuarded(data, size, Whole, LIMIT);
    const std::size_t limit = size >= 2 ? (std::size_t{data[size - 2]} << 8 | data[size - 1]) % LIMIT : 1;
    const UnpackResult part = UnpackGuarded(data, size, Part, limit);
    if (whole.Ok && part.Ok) {
        const std::size_t kept = whole.Size < limit ? whole.Size : limit;
        Require(part.Size == kept, "a smaller capacity keeps the start of the same bytes");
        Require(kept == 0 || std::memcmp(Part, Whole, kept) == 0, "the same bytes under any capacity");
        Require(part.Cut == (whole.Cut || whole.Size > limit), "a cut exactly where there is more");
    }
    return 0;
}
