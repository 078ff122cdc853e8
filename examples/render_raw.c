/* Renders one playthrough of a module to standard output as raw interleaved
 * stereo 32-bit floats at 48000 frames per second:
 *
 *     render_raw song.mod | sox -t f32 -r 48000 -c 2 - song.wav
 */
#include <stdio.h>
#include <stdlib.h>

#include <quarnel/quarnel.h>

enum { BLOCKFRAMES = 4096 };

/* The whole file in memory; NULL when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    size_t used = 0, room = 0, got;
    if (!f)
        return NULL;
    do {
        if (used == room) {
            unsigned char *more = realloc(data, room = room ? 2 * room : 65536);
            if (!more) {
                free(data);
                fclose(f);
                return NULL;
            }
            data = more;
        }
        got = fread(data + used, 1, room - used, f);
        used += got;
    } while (got > 0);
    if (ferror(f)) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = used;
    return data;
}

int main(int argc, char **argv)
{
    static float frames[2 * BLOCKFRAMES];
    char error[256];
    size_t size = 0, n;
    unsigned char *data;
    quarnel_module *m;

    if (argc != 2) {
        fprintf(stderr, "usage: %s MODULE > OUTPUT.raw\n", argv[0]);
        return 1;
    }
    data = read_file(argv[1], &size);
    if (!data) {
        perror(argv[1]);
        return 1;
    }
    m = quarnel_open(data, size, NULL, error, sizeof error);
    free(data);
    if (!m) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 1;
    }
    while ((n = quarnel_render(m, frames, BLOCKFRAMES)) > 0)
        if (fwrite(frames, 2 * sizeof frames[0], n, stdout) != n) {
            quarnel_close(m);
            return 1;
        }
    quarnel_close(m);
    return 0;
}
