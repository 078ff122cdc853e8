/* Renders a module through the library's C API with the settings named on
 * the command line, muting the channels of a mask and seeking once on the
 * way, and writes the raw stereo floats to standard output: the same program
 * built against two builds of the library shows whether a change moved a
 * float (scripts/compare-builds.sh).
 *
 *   compare_client MODULE CLOCK FILTER LED RATE THREADS MUTEMASK FRAMES [SEEKPOS]
 *
 * CLOCK, FILTER and LED are the numbers of the header's enumerations; FRAMES
 * frames are asked for in requests of varied lengths, some long enough for
 * the threaded path; with SEEKPOS, a seek to that position and row 0 falls
 * after the first third.
 */
#include <stdio.h>
#include <stdlib.h>

#include <quarnel/quarnel.h>

enum { MOSTFRAMES = 200000 };

static unsigned char *read_file(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *data;
    if (!f)
        return NULL;
    data = malloc(QUARNEL_MAX_MODULE_BYTES);
    *size = data ? fread(data, 1, QUARNEL_MAX_MODULE_BYTES, f) : 0;
    fclose(f);
    return data;
}

int main(int argc, char **argv)
{
    static float frames[2 * MOSTFRAMES];
    /* Request lengths in turn: short ones, one inside a tick, and long ones for the threads. */
    static const long requests[] = {1000, 7, 199999, 4096, 150001, 333, 120000};
    char error[256];
    size_t size = 0;
    unsigned char *data;
    quarnel_settings s;
    quarnel_module *m;
    long want, done = 0, seekAt = -1;
    unsigned long mask;
    int c, r = 0;

    if (argc != 9 && argc != 10) {
        fprintf(stderr, "usage: %s MODULE CLOCK FILTER LED RATE THREADS MUTEMASK FRAMES [SEEKPOS]\n", argv[0]);
        return 1;
    }
    data = read_file(argv[1], &size);
    if (!data) {
        perror(argv[1]);
        return 1;
    }
    quarnel_default_settings(&s);
    s.loops = 0;
    s.clock = atoi(argv[2]);
    s.filter = atoi(argv[3]);
    s.led = atoi(argv[4]);
    s.rate = atoi(argv[5]);
    s.threads = atoi(argv[6]);
    mask = strtoul(argv[7], NULL, 0);
    want = atol(argv[8]);
    if (argc == 10)
        seekAt = want / 3;
    m = quarnel_open(data, size, &s, error, sizeof error);
    free(data);
    if (!m) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 1;
    }
    for (c = 0; c < quarnel_channel_count(m) && c < 32; c++)
        if (mask >> c & 1)
            quarnel_mute(m, c, 1);
    while (done < want) {
        long n = requests[r++ % (sizeof requests / sizeof requests[0])];
        size_t got;
        if (n > want - done)
            n = want - done;
        if (seekAt >= 0 && done >= seekAt) {
            const int positions = quarnel_song_length(m) > 0 ? quarnel_song_length(m) : 1;
            quarnel_seek(m, atoi(argv[9]) % positions, 0);
            seekAt = -1;
        }
        got = quarnel_render(m, frames, (size_t)n);
        if (fwrite(frames, 2 * sizeof frames[0], got, stdout) != got)
            return 1;
        done += (long)got;
        if (got == 0)
            break;
    }
    quarnel_close(m);
    return 0;
}
