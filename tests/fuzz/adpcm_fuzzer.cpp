// The decoding of a sample packed as 4-bit ADPCM, on whatever bytes follow
// the mark: the table and the nibbles. The first two bytes choose how many
// sample bytes are asked for, up to twice the nibbles and more, into an
// array of exactly that size. Anything the sanitizers report, and any broken
// promise below, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/depack.h"

namespace {

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t count = std::size_t{data[0]} << 8 | data[1];
    const std::uint8_t* packed = data + 2;
    const std::size_t bytes = size - 2;
    std::vector<std::int8_t> whole(count), part(count / 2);
    const std::size_t got = DecodeAdpcm(packed, bytes, whole.data(), count);
    Require(got <= count, "no more bytes than asked for");
    const std::size_t nibbles = bytes > ADPCMTABLEBYTES ? 2 * (bytes - ADPCMTABLEBYTES) : 0;
    Require(got == (count < nibbles ? count : nibbles), "a byte for each nibble there is, as many as asked for");
    const std::size_t fewer = DecodeAdpcm(packed, bytes, part.data(), part.size());
    Require(fewer <= part.size() && fewer <= got, "fewer asked, fewer given");
    Require(fewer == 0 || std::memcmp(part.data(), whole.data(), fewer) == 0, "the same start whatever is asked for");
    return 0;
}
