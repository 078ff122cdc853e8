#include "lib/recognise.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "player/image.h"
#include "player/moduleimage.h"
#include "util/text.h"

std::string ModuleRefusal(const PreparedModule& module)
{
    const ModuleFormat& f = module.Format;
    if (f.Playable)
        return "";
    if (f.What == "empty")
        return "the file is empty";
    if (f.NoPatterns)
        return "not a MOD module (it holds no pattern data)";
    return "not a MOD module" + (f.What.empty() ? std::string() : " (it is " + f.What + ")");
}

std::string FormatName(const PreparedModule& module) { return module.Format.Tracker; }

int RefusalKind(const PreparedModule& module)
{
    if (module.Format.Playable)
        return QUARNEL_OK;
    return module.Damaged ? QUARNEL_ERROR_DAMAGED : QUARNEL_ERROR_NOT_A_MODULE;
}

namespace {

// The identity tells no timing: no song is played to find it.
constexpr TimingLimits UNTIMED = {0, 1};

// Every field of the identity belongs to its first version.
constexpr std::size_t FIRSTIDENTITY = offsetof(quarnel_identity, reason) + sizeof(quarnel_identity::reason);

template <std::size_t N>
void Put(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// What the prepared bytes are, into id; PrepareModule's own words for what
// they are where they are no module.
void Describe(const PreparedModule& prepared, quarnel_identity& id)
{
    const ModuleFormat& f = prepared.Format;
    id.kind = RefusalKind(prepared);
    if (id.kind == QUARNEL_OK) {
        id.channels = f.Channels;
        id.samples = f.Samples;
        Put(id.format, FormatName(prepared));
        Put(id.tag, SanitizeText(f.Tag.data(), f.Tag.size()));
        return;
    }
    // "empty" and "too short" say why the bytes are nothing, not what they are.
    if (f.What != "empty" && f.What != "too short")
        Put(id.what, f.What);
    Put(id.reason, ModuleRefusal(prepared));
}

}  // namespace

extern "C" int quarnel_identify(const void* bytes, size_t size, quarnel_identity* out)
{
    if (!out || out->size < FIRSTIDENTITY)
        return QUARNEL_ERROR_SETTINGS;
    quarnel_identity id;
    std::memset(&id, 0, sizeof id);
    id.size = out->size;
    if (!bytes && size > 0) {
        id.kind = QUARNEL_ERROR_SETTINGS;
        Put(id.reason, "no module data: a null pointer with a size");
    } else {
        size = std::min<std::size_t>(size, IMAGESIZE);
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        PreparedModule prepared;
        prepared.Format = RecogniseModule(data, size);
        const Packing packing = prepared.Format.Packed;
        id.packing = packing == Packing::Gzip ? QUARNEL_PACKING_GZIP
                     : packing == Packing::PowerPacker ? QUARNEL_PACKING_POWERPACKER
                     : packing == Packing::Xz ? QUARNEL_PACKING_XZ
                     : packing == Packing::Bzip2 ? QUARNEL_PACKING_BZIP2
                                                       : QUARNEL_PACKING_NONE;
        try {
            // Only a packed file costs an image: what it holds is told once
            // unpacked. The image's zeros are untouched pages, as an open's are.
            if (packing != Packing::None) {
                const ModuleImage image(data, size);
                if (!image.Bytes)
                    throw std::bad_alloc();
                prepared = PrepareModule(image.Bytes, image.Stored, UNTIMED);
            }
            Describe(prepared, id);
        } catch (const std::bad_alloc&) {
            std::memset(id.what, 0, sizeof id.what);
            id.kind = QUARNEL_ERROR_MEMORY;
            Put(id.reason, "not enough memory to unpack the file");
        }
    }
    std::memcpy(out, &id, std::min(out->size, sizeof id));
    return id.kind;
}

namespace {

const quarnel_extension EXTENSIONS[] = {
    {"mod", "ProTracker, NoiseTracker, Startrekker and multichannel MOD modules"},
    {"nst", "NoiseTracker modules"},
    {"stk", "Soundtracker modules of 15 samples"},
    {"m15", "Soundtracker modules of 15 samples"},
    {"mgz", "gzip-packed MOD modules"},
    {nullptr, nullptr},
};

}  // namespace

extern "C" const quarnel_extension* quarnel_get_extensions(void) { return EXTENSIONS; }
