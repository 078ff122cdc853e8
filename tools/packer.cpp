/*
 * Compresses byte vectors into complete gzip, xz, bzip2 and PP20 files in memory. The first three
 * size a buffer for the worst case, make one library call and trim the result. CrunchPowerPacker
 * works from the last byte to the first, gathers literals until a match ends the run, and collects
 * bits in reading order. Only when their number is known does it pad them and lay them out
 * backwards between header and trailer.
 */
#include "tools/packer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>

std::vector<std::uint8_t> GzipBytes(const std::vector<std::uint8_t>& data)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, and its room lets a single Z_FINISH call
    // complete.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> XzBytes(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out(lzma_stream_buffer_bound(data.size()));
    // liblzma writes from this position and advances it, so it must start at 0.
    std::size_t written = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &written, out.size());
    out.resize(written);
    return out;
}

std::vector<std::uint8_t> Bzip2Bytes(const std::vector<std::uint8_t>& data)
{
    // The documented bound: 1 % more than the input and 600 bytes.
    unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::vector<std::uint8_t> out(size);
    // libbz2 takes no null source, even for no bytes.
    std::vector<char> in(data.begin(), data.end());
    in.reserve(1);
    // size goes in as the room available and comes back as the bytes written.
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, in.data(), static_cast<unsigned>(data.size()), 9, 0, 0);
    out.resize(size);
    return out;
}

namespace {

// The bits in the order the decruncher reads them; it reads the stream from
// its end, each byte from its lowest bit.
struct BitWriter {
    std::vector<bool> Bits;
    // Puts the highest of the n bits first: Put(5, 3) appends 1, 0, 1.
    void Put(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            Bits.push_back((value >> i) & 1u);
    }
};

}  // namespace

std::vector<std::uint8_t> CrunchPowerPacker(const std::vector<std::uint8_t>& data, std::array<std::uint8_t, 4> widths)
{
    constexpr int NEARWIDTH = 7;
    constexpr std::size_t MAXMATCH = 512;
    BitWriter w;
    const long n = static_cast<long>(data.size());
    // The decruncher writes from the end down: position p is the next byte
    // it writes, and a match at distance d copies data[p + d] to data[p].
    std::vector<std::uint8_t> literals;
    // One bit tells whether literals come before a match: 1 for none, 0 for a run. At the end of
    // the data no match follows, so an empty run writes nothing.
    const auto flushLiterals = [&](bool beforeMatch) {
        if (literals.empty()) {
            if (beforeMatch)
                w.Put(1, 1);
            return;
        }
        w.Put(0, 1);
        // The count less one goes in 2-bit groups, where 3 means another follows: 8 literals give
        // 3, 3, 1, and 4 give 3, 0.
        std::size_t rest = literals.size() - 1;
        for (; rest >= 3; rest -= 3)
            w.Put(3, 2);
        w.Put(static_cast<std::uint32_t>(rest), 2);
        for (std::uint8_t b : literals)
            w.Put(b, 8);
        literals.clear();
    };
    long p = n - 1;
    while (p >= 0) {
        long bestLength = 0, bestDistance = 0;
        // The source must lie in bytes already written, and d - 1 must fit widths[3]. At the last
        // byte this is 0, so the stream starts with a literal.
        const long farthest = std::min<long>(n - 1 - p, 1L << widths[3]);
        for (long d = 1; d <= farthest; d++) {
            long length = 0;
            // A match may overlap its own output: five equal bytes become one literal and a match
            // of length 4 at distance 1.
            while (length < static_cast<long>(MAXMATCH) && p - length >= 0 && data[p - length] == data[p - length + d])
                length++;
            // A short match needs its offset to fit the width of its length.
            while (length >= 2 && length <= 4 && d - 1 >= (1L << widths[length - 2]))
                length--;
            // With the default widths, length 3 at distance 1500 has offset 1499, which fits
            // neither 10 nor 9 bits, so it drops out here. Equal lengths keep the nearest
            // distance.
            if (length >= 2 && length > bestLength) {
                bestLength = length;
                bestDistance = d;
            }
        }
        if (bestLength < 2) {
            literals.push_back(data[p--]);
            continue;
        }
        flushLiterals(true);
        const std::uint32_t offset = static_cast<std::uint32_t>(bestDistance - 1);
        // Codes 0 to 2 stand for lengths 2 to 4 and also select the offset width.
        if (bestLength < 5) {
            w.Put(static_cast<std::uint32_t>(bestLength - 2), 2);
            w.Put(offset, widths[bestLength - 2]);
        } else {
            w.Put(3, 2);
            const bool near = offset < (1u << NEARWIDTH);
            w.Put(near ? 0 : 1, 1);
            w.Put(offset, near ? NEARWIDTH : widths[3]);
            // Groups of 3 bits, where 7 means another follows: length 20 leaves 15, written as 7,
            // 7, 1.
            long rest = bestLength - 5;
            for (; rest >= 7; rest -= 7)
                w.Put(7, 3);
            w.Put(static_cast<std::uint32_t>(rest), 3);
        }
        p -= bestLength;
    }
    flushLiterals(false);

    // Junk bits first, read and skipped, make the stream whole longwords.
    const std::size_t skip = (32 - w.Bits.size() % 32) % 32;
    std::vector<bool> bits(skip, true);
    bits.insert(bits.end(), w.Bits.begin(), w.Bits.end());
    std::vector<std::uint8_t> stream(bits.size() / 8, 0);
    // Bit 0 lands in the lowest bit of the last byte, where the decruncher starts.
    for (std::size_t i = 0; i < bits.size(); i++)
        if (bits[i])
            stream[stream.size() - 1 - i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));

    std::vector<std::uint8_t> out;
    out.reserve(8 + stream.size() + 4);
    for (char c : {'P', 'P', '2', '0'})
        out.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t width : widths)
        out.push_back(width);
    for (std::uint8_t b : stream)
        out.push_back(b);
    // The unpacked size takes three bytes, high first: 70000 is 0x01 0x11 0x70. The skip count
    // after it tells how many junk bits to drop.
    out.push_back(static_cast<std::uint8_t>(data.size() >> 16));
    out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.push_back(static_cast<std::uint8_t>(skip));
    return out;
}
