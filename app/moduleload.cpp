#include "app/moduleload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr long IMAGESIZE = QUARNEL_MAX_MODULE_BYTES;

// The library's refusal of bytes that are no module, which a file's name goes in front of.
const char NOTAMODULE[] = "not a MOD module";

// A tag in a note: printable as it is, anything else (and the quotes around
// it) as \xNN.
std::string QuotedTag(const char* tag)
{
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    for (const char* c = tag; *c; c++) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u >= 0x20 && u < 0x7F && *c != '"' && *c != '\\') {
            shown += *c;
        } else {
            shown += "\\x";
            shown += HEX[u >> 4];
            shown += HEX[u & 15];
        }
    }
    return "\"" + shown + "\"";
}

}  // namespace

ModuleLoad LoadModule(const char* path, std::uint8_t* image)
{
    ModuleLoad r{nullptr, 0, 0, false};
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return {"fopen", errno, 0, false};
    struct stat st;
    if (stat(path, &st) == -1) {
        const int e = errno;
        std::fclose(f);
        return {"stat", e, 0, false};
    }
    // A regular file is read up to the size it had; one that shrank meanwhile
    // simply gives fewer bytes. Other files (pipes) are read to their end.
    const bool regular = S_ISREG(st.st_mode);
    const long want = regular && st.st_size < IMAGESIZE ? static_cast<long>(st.st_size) : IMAGESIZE;
    while (r.Bytes < want) {
        const std::size_t got = std::fread(image + r.Bytes, 1, static_cast<std::size_t>(want - r.Bytes), f);
        r.Bytes += static_cast<long>(got);
        if (got == 0)
            break;
    }
    if (std::ferror(f)) {
        const int e = errno;
        std::fclose(f);
        return {"fread", e, r.Bytes, false};
    }
    if (r.Bytes == IMAGESIZE) {
        unsigned char extra;
        r.Cut = regular ? st.st_size > IMAGESIZE : std::fread(&extra, 1, 1, f) == 1;
    }
    std::fclose(f);
    return r;
}

quarnel_module* OpenLoadedModule(const std::string& path, const std::uint8_t* bytes, const ModuleLoad& load,
                                 const quarnel_settings& settings, const char* doing, const SayLine& say,
                                 std::string& error)
{
    const std::string first = std::string("; ") + doing + " its first " + std::to_string(IMAGESIZE) + " bytes";
    // Said of the file, where the library speaks of bytes.
    if (load.Bytes == 0) {
        error = path + " is " + NOTAMODULE + " (it is empty)";
        return nullptr;
    }
    char reason[256] = "";
    quarnel_module* m = quarnel_open(bytes, static_cast<std::size_t>(load.Bytes), &settings, reason, sizeof reason);
    if (!m) {
        error = path + (std::strncmp(reason, NOTAMODULE, sizeof NOTAMODULE - 1) == 0 ? " is " : ": ") + reason;
        return nullptr;
    }
    // Told only of a module: bytes that are none (/dev/zero) get their one line.
    if (load.Cut)
        say(path + " is larger than 4 MiB" + first);
    const int notes = quarnel_notes(m);
    if (notes & QUARNEL_NOTE_UNPACKED_CUT)
        say(path + " unpacks to more than 4 MiB" + first);
    if (notes & QUARNEL_NOTE_UNKNOWN_TAG)
        say(path + " has the unknown tag " + QuotedTag(quarnel_format_tag(m)) + "; playing it as four channels");
    if (notes & QUARNEL_NOTE_SAMPLES_MISSING)
        say(path + ": the last " + std::to_string(quarnel_missing_sample_bytes(m)) +
            " sample bytes are missing; they play as silence");
    return m;
}

quarnel_module* OpenModuleFile(const std::string& path, const quarnel_settings& settings, const char* doing,
                               const SayLine& say, std::string& error)
{
    // Every byte the library may take; what lies past the file is never read.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[IMAGESIZE]);
    const ModuleLoad load = LoadModule(path.c_str(), bytes.get());
    if (load.FailedCall) {
        error = "cannot read " + path + ": " + std::strerror(load.Errno);
        return nullptr;
    }
    return OpenLoadedModule(path, bytes.get(), load, settings, doing, say, error);
}
