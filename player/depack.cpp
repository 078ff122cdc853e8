#include "player/depack.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The widest offset a PowerPacker table can give: the bit reader holds 16
// bits and a byte more.
constexpr int PPMAXWIDTH = 16;
// Offset width of a long match whose flag bit says "near".
constexpr int PPNEARWIDTH = 7;
// Bytes of unpacked gzip data asked of zlib at a time.
constexpr std::size_t GZIPCHUNK = 64 * 1024;
// zlib's window bits, plus 16 for a gzip header and trailer.
constexpr int GZIPWINDOW = 15 + 16;

// PowerPacker's bit stream is read from its end towards its start, a byte at
// a time, each byte from its lowest bit up; a value of n bits comes highest
// bit first.
class BackwardBits {
public:
    BackwardBits(const std::uint8_t* data, std::size_t size) : Data(data), Left(size) {}

    // False when the stream has no bits left.
    bool Read(int n, std::uint32_t& value)
    {
        while (Held < n) {
            if (Left == 0)
                return false;
            Buffer |= static_cast<std::uint32_t>(Data[--Left]) << Held;
            Held += 8;
        }
        value = 0;
        for (int i = 0; i < n; i++) {
            value = (value << 1) | (Buffer & 1u);
            Buffer >>= 1;
        }
        Held -= n;
        return true;
    }

private:
    const std::uint8_t* Data;
    std::size_t Left;          // bytes not yet taken, Data[0 .. Left - 1]
    std::uint32_t Buffer = 0;  // bits taken and not yet read, the next in bit 0
    int Held = 0;              // bits in Buffer, 0 .. PPMAXWIDTH + 7
};

// The decruncher writes the output from its end towards its start: literal
// runs, and matches that copy bytes already written, at a distance of
// offset + 1 above each byte they write. Every read and write is checked.
bool UnpackPowerPacker(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out)
{
    if (size < PPMAGICBYTES + PPWIDTHS + PPTRAILERBYTES)
        return false;
    const std::uint8_t* widths = bytes + PPMAGICBYTES;
    for (std::size_t i = 0; i < PPWIDTHS; i++)
        if (widths[i] > PPMAXWIDTH)
            return false;
    const std::uint8_t* trailer = bytes + size - PPTRAILERBYTES;
    const std::size_t length = static_cast<std::size_t>(trailer[0]) << 16 | static_cast<std::size_t>(trailer[1]) << 8 | trailer[2];
    const int skip = trailer[3];
    out.assign(length, 0);
    BackwardBits bits(bytes + PPMAGICBYTES + PPWIDTHS, size - PPMAGICBYTES - PPWIDTHS - PPTRAILERBYTES);
    std::uint32_t x = 0;
    for (int s = skip; s > 0; s -= PPMAXWIDTH)
        if (!bits.Read(std::min(s, PPMAXWIDTH), x))
            return false;
    std::size_t w = length;  // out[w .. length - 1] are written
    while (w > 0) {
        if (!bits.Read(1, x))
            return false;
        if (x == 0) {
            std::size_t run = 1;
            do {
                if (!bits.Read(2, x))
                    return false;
                run += x;
            } while (x == 3);
            for (; run > 0; run--) {
                if (w == 0 || !bits.Read(8, x))
                    return false;
                out[--w] = static_cast<std::uint8_t>(x);
            }
            if (w == 0)
                break;
        }
        std::uint32_t kind = 0, offset = 0;
        if (!bits.Read(2, kind))
            return false;
        int width = widths[kind];
        std::size_t count = kind + 2;
        if (kind == 3) {
            if (!bits.Read(1, x))
                return false;
            if (x == 0)
                width = PPNEARWIDTH;
            if (!bits.Read(width, offset))
                return false;
            do {
                if (!bits.Read(3, x))
                    return false;
                count += x;
            } while (x == 7);
        } else if (!bits.Read(width, offset)) {
            return false;
        }
        // The first byte copied must be one already written.
        if (offset >= length - w)
            return false;
        for (; count > 0; count--) {
            if (w == 0)
                return false;
            out[w - 1] = out[w + offset];
            w--;
        }
    }
    return true;
}

bool UnpackGzip(const std::uint8_t* bytes, std::size_t size, std::size_t limit, Unpacked& result)
{
    z_stream z{};
    if (inflateInit2(&z, GZIPWINDOW) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    std::vector<std::uint8_t>& out = result.Bytes;
    int status = Z_OK;
    // One byte past the limit tells a module that fills it from one that is
    // larger. Input that ends before the stream does stops the loop short of
    // its end (Z_BUF_ERROR): damaged.
    while (status == Z_OK && out.size() <= limit) {
        const std::size_t have = out.size();
        out.resize(have + std::min(GZIPCHUNK, limit + 1 - have));
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    result.Cut = out.size() > limit;
    if (result.Cut) {
        out.resize(limit);
        return true;
    }
    return status == Z_STREAM_END;
}

}  // namespace

Unpacked Unpack(Packing packing, const std::uint8_t* bytes, std::size_t size, std::size_t limit)
{
    Unpacked result;
    switch (packing) {
    case Packing::Gzip:
        result.Ok = UnpackGzip(bytes, size, limit, result);
        break;
    case Packing::PowerPacker:
        result.Ok = UnpackPowerPacker(bytes, size, result.Bytes);
        if (result.Ok && result.Bytes.size() > limit) {
            result.Bytes.resize(limit);
            result.Cut = true;
        }
        break;
    case Packing::None:
        break;
    }
    if (!result.Ok)
        result.Bytes.clear();
    return result;
}
