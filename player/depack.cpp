#include "player/depack.h"

#include <zlib.h>
#ifndef QUARNEL_ZLIB_ONLY
#include <bzlib.h>
#include <lzma.h>
#endif

#include <algorithm>

namespace {

// The widest offset a PowerPacker table can give: the bit reader holds 16
// bits and a byte more.
constexpr int PPMAXWIDTH = 16;
// Offset width of a long match whose flag bit says "near".
constexpr int PPNEARWIDTH = 7;
// zlib's window bits, plus 16 for a gzip header and trailer.
constexpr int GZIPWINDOW = 15 + 16;
#ifndef QUARNEL_ZLIB_ONLY
// The most memory the xz decoder may take: enough for the dictionary of
// xz -9 (64 MiB) and its tables.
constexpr std::uint64_t XZMEMORY = 96u << 20;
#endif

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
// offset + 1 above each byte they write. Only the first capacity bytes are
// kept; the ones above them live on in a window as long as a match can
// still reach them. Every read and write is checked.
class BackwardOutput {
public:
    BackwardOutput(std::uint8_t* out, std::size_t capacity, std::size_t length)
        : Out(out), Capacity(capacity), Written(length)
    {
        if (length > capacity)
            Window.assign(PPWINDOW, 0);
    }
    // Bytes still to write below those written.
    std::size_t Left() const { return Written; }
    void Put(std::uint8_t byte) { Slot(--Written) = byte; }
    // Copies the byte distance + 1 above the next one down; false when that
    // lies past what is written.
    bool Copy(std::size_t distance, std::size_t length)
    {
        if (Written == 0 || distance >= length - Written)
            return false;
        const std::uint8_t byte = Slot(Written + distance);
        Put(byte);
        return true;
    }

private:
    // Matches reach at most 2^16 bytes up: a window of twice that holds them.
    static constexpr std::size_t PPWINDOW = std::size_t{1} << 17;
    std::uint8_t& Slot(std::size_t at) { return at < Capacity ? Out[at] : Window[at & (PPWINDOW - 1)]; }

    std::uint8_t* Out;
    std::size_t Capacity;
    std::size_t Written;  // the bytes from Written up are written
    std::vector<std::uint8_t> Window;
};

UnpackResult UnpackPowerPacker(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    UnpackResult r;
    if (size < PPMAGICBYTES + PPWIDTHS + PPTRAILERBYTES)
        return r;
    const std::uint8_t* widths = bytes + PPMAGICBYTES;
    for (std::size_t i = 0; i < PPWIDTHS; i++)
        if (widths[i] > PPMAXWIDTH)
            return r;
    const std::uint8_t* trailer = bytes + size - PPTRAILERBYTES;
    const std::size_t length = static_cast<std::size_t>(trailer[0]) << 16 | static_cast<std::size_t>(trailer[1]) << 8 | trailer[2];
    const int skip = trailer[3];
    r.Size = std::min(length, capacity);
    BackwardOutput o(out, capacity, length);
    BackwardBits bits(bytes + PPMAGICBYTES + PPWIDTHS, size - PPMAGICBYTES - PPWIDTHS - PPTRAILERBYTES);
    std::uint32_t x = 0;
    for (int s = skip; s > 0; s -= PPMAXWIDTH)
        if (!bits.Read(std::min(s, PPMAXWIDTH), x))
            return r;
    while (o.Left() > 0) {
        if (!bits.Read(1, x))
            return r;
        if (x == 0) {
            std::size_t run = 1;
            do {
                if (!bits.Read(2, x))
                    return r;
                run += x;
            } while (x == 3);
            for (; run > 0; run--) {
                if (o.Left() == 0 || !bits.Read(8, x))
                    return r;
                o.Put(static_cast<std::uint8_t>(x));
            }
            if (o.Left() == 0)
                break;
        }
        std::uint32_t kind = 0, offset = 0;
        if (!bits.Read(2, kind))
            return r;
        int width = widths[kind];
        std::size_t count = kind + 2;
        if (kind == 3) {
            if (!bits.Read(1, x))
                return r;
            if (x == 0)
                width = PPNEARWIDTH;
            if (!bits.Read(width, offset))
                return r;
            do {
                if (!bits.Read(3, x))
                    return r;
                count += x;
            } while (x == 7);
        } else if (!bits.Read(width, offset)) {
            return r;
        }
        for (; count > 0; count--)
            if (!o.Copy(offset, length))
                return r;
    }
    r.Ok = true;
    r.Cut = length > capacity;
    return r;
}

// The three stream libraries are driven alike: all the input at once, the
// output into out, then one byte more to tell a stream that fills out from
// one that is larger. Step(dest, room) runs the decoder on dest and gives
// its state: More while it moves on, End at the stream's end, Stuck when
// the input ran out first, Broken for damaged data.
enum class Flow { More, End, Stuck, Broken };

template <class Step>
UnpackResult Drain(std::uint8_t* out, std::size_t capacity, Step&& step)
{
    UnpackResult r;
    Flow flow = Flow::More;
    while (flow == Flow::More && r.Size < capacity) {
        std::size_t made = 0;
        flow = step(out + r.Size, capacity - r.Size, made);
        r.Size += made;
    }
    if (flow == Flow::More) {
        std::uint8_t extra = 0;
        std::size_t made = 0;
        do
            flow = step(&extra, 1, made);
        while (flow == Flow::More && made == 0);
        r.Cut = made > 0;
    }
    r.Ok = r.Cut || flow == Flow::End;
    r.EndsEarly = !r.Ok && flow == Flow::Stuck;
    return r;
}

UnpackResult UnpackGzip(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    z_stream z{};
    if (inflateInit2(&z, GZIPWINDOW) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    const UnpackResult r = Drain(out, capacity, [&z](std::uint8_t* dest, std::size_t room, std::size_t& made) {
        z.next_out = dest;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
        const int status = inflate(&z, Z_NO_FLUSH);
        made = static_cast<std::size_t>(z.next_out - dest);
        if (status == Z_STREAM_END)
            return Flow::End;
        if (status == Z_OK)
            return Flow::More;
        // No progress: with all the input given, it has run out.
        return status == Z_BUF_ERROR && z.avail_in == 0 ? Flow::Stuck : Flow::Broken;
    });
    inflateEnd(&z);
    return r;
}

#ifndef QUARNEL_ZLIB_ONLY
UnpackResult UnpackXz(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, XZMEMORY, LZMA_CONCATENATED) != LZMA_OK)
        return {};
    s.next_in = bytes;
    s.avail_in = size;
    const UnpackResult r = Drain(out, capacity, [&s](std::uint8_t* dest, std::size_t room, std::size_t& made) {
        s.next_out = dest;
        s.avail_out = room;
        const lzma_ret status = lzma_code(&s, LZMA_FINISH);
        made = static_cast<std::size_t>(s.next_out - dest);
        if (status == LZMA_STREAM_END)
            return Flow::End;
        if (status == LZMA_OK)
            return Flow::More;
        return status == LZMA_BUF_ERROR && s.avail_in == 0 ? Flow::Stuck : Flow::Broken;
    });
    lzma_end(&s);
    return r;
}

UnpackResult UnpackBzip2(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out, std::size_t capacity)
{
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return {};
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    s.avail_in = static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX));
    const UnpackResult r = Drain(out, capacity, [&s](std::uint8_t* dest, std::size_t room, std::size_t& made) {
        char* const start = reinterpret_cast<char*>(dest);
        s.next_out = start;
        s.avail_out = static_cast<unsigned>(std::min<std::size_t>(room, UINT32_MAX));
        const int status = BZ2_bzDecompress(&s);
        made = static_cast<std::size_t>(s.next_out - start);
        if (status == BZ_STREAM_END)
            return Flow::End;
        if (status != BZ_OK)
            return Flow::Broken;
        // libbz2 says BZ_OK without moving once the input is spent.
        return made == 0 && s.avail_in == 0 ? Flow::Stuck : Flow::More;
    });
    BZ2_bzDecompressEnd(&s);
    return r;
}
#endif

}  // namespace

UnpackResult UnpackInto(Packing packing, const std::uint8_t* bytes, std::size_t size, std::uint8_t* out,
                        std::size_t capacity)
{
    switch (packing) {
    case Packing::Gzip:
        return UnpackGzip(bytes, size, out, capacity);
#ifndef QUARNEL_ZLIB_ONLY
    case Packing::Xz:
        return UnpackXz(bytes, size, out, capacity);
    case Packing::Bzip2:
        return UnpackBzip2(bytes, size, out, capacity);
#endif
    case Packing::PowerPacker:
        return UnpackPowerPacker(bytes, size, out, capacity);
#ifdef QUARNEL_ZLIB_ONLY
    case Packing::Xz:
    case Packing::Bzip2:
#endif
    case Packing::None:
        break;
    }
    return {};
}

Unpacked Unpack(Packing packing, const std::uint8_t* bytes, std::size_t size, std::size_t limit)
{
    Unpacked result;
    result.Bytes.resize(limit);
    const UnpackResult r = UnpackInto(packing, bytes, size, result.Bytes.data(), limit);
    result.Ok = r.Ok;
    result.Cut = r.Ok && r.Cut;
    result.Bytes.resize(r.Ok ? r.Size : 0);
    result.Bytes.shrink_to_fit();
    return result;
}

std::size_t DecodeAdpcm(const std::uint8_t* packed, std::size_t size, std::int8_t* out, std::size_t count)
{
    if (size < ADPCMTABLEBYTES)
        return 0;
    const std::uint8_t* table = packed;
    const std::size_t nibbles = 2 * (size - ADPCMTABLEBYTES);
    const std::size_t n = std::min(count, nibbles);
    std::uint8_t sum = 0;  // wraps as the 8-bit sum it is
    for (std::size_t i = 0; i < n; i++) {
        const std::uint8_t byte = packed[ADPCMTABLEBYTES + i / 2];
        sum = static_cast<std::uint8_t>(sum + table[i % 2 == 0 ? byte & 15 : byte >> 4]);
        out[i] = static_cast<std::int8_t>(sum);
    }
    return n;
}
