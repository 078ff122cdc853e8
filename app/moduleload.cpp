#include "app/moduleload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "player/image.h"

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
