/*
 * libquarnel: Amiga MOD modules rendered through a model of the Amiga's Paula
 * sound chip, as interleaved stereo 32-bit floats.
 *
 * Usable from C99 and C++. A module is opened from memory, rendered in
 * blocks of any size, and closed. Modules are independent of each other: two
 * modules may be used on two threads at once, and give the same floats as
 * when they are rendered one after the other. One module must not be used
 * from two threads at the same time.
 *
 * Frames are stereo: one frame is two floats, left then right. The output is
 * not limited and can exceed 1.0 in magnitude on sharp edges.
 *
 * Song positions, rows, channels and subsongs count from 0; samples are
 * numbered 1 to quarnel_sample_count(), as the module's cells name them.
 */
#ifndef QUARNEL_QUARNEL_H
#define QUARNEL_QUARNEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) && defined(QUARNEL_BUILDING_LIBRARY)
#define QUARNEL_API __attribute__((visibility("default")))
#else
#define QUARNEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open module, with its player and chip. Made by quarnel_open, freed by
 * quarnel_close. */
typedef struct quarnel_module quarnel_module;

/* The most bytes of a module quarnel_open reads (4 MiB), and the most a
 * packed module is unpacked to. */
#define QUARNEL_MAX_MODULE_BYTES 4194304

/* One playthrough ends at the latest after this many frames at 48000 frames
 * per second (999.424 seconds); at another rate after the same time,
 * QUARNEL_MAX_PLAYTHROUGH_FRAMES * rate / 48000 frames rounded down. */
#define QUARNEL_MAX_PLAYTHROUGH_FRAMES 47972352

/* Output frames per second: the default, and the range settings.rate takes. */
#define QUARNEL_DEFAULT_RATE 48000
#define QUARNEL_MIN_RATE 8000
#define QUARNEL_MAX_RATE 192000

/* The range of settings.gain_db, in dB. */
#define QUARNEL_MIN_GAIN_DB (-60.0f)
#define QUARNEL_MAX_GAIN_DB 24.0f

/* The most playthroughs settings.loops may ask for. */
#define QUARNEL_MAX_LOOPS 100

/* Song positions a module's order list holds; playback wraps at the song
 * length or at this many positions, whichever is fewer. */
#define QUARNEL_ORDER_POSITIONS 128

/* The Amiga's chip clock: the model's own, or that of a PAL or an NTSC
 * machine. */
enum quarnel_clock {
    QUARNEL_CLOCK_MODEL = 0,
    QUARNEL_CLOCK_PAL = 1,
    QUARNEL_CLOCK_NTSC = 2
};

/* The analogue filters after the chip: none, or those of an A500 or A1200. */
enum quarnel_filter {
    QUARNEL_FILTER_NONE = 0,
    QUARNEL_FILTER_A500 = 1,
    QUARNEL_FILTER_A1200 = 2
};

/* The LED filter: DEFAULT is AUTO with an A500 or A1200 filter and OFF
 * without; AUTO follows the module's E0x commands; ON and OFF hold it. */
enum quarnel_led {
    QUARNEL_LED_DEFAULT = 0,
    QUARNEL_LED_AUTO = 1,
    QUARNEL_LED_ON = 2,
    QUARNEL_LED_OFF = 3
};

/* How the chip's output is filtered. EXACT multiplies every tap with every
 * tick the voices sound: the reference floats. STEPS computes the same filter
 * from the stretches in which the voices' signal stays the same, much faster
 * where the voices change seldom; its floats lie within -110 dBFS (peak) and
 * -130 dBFS (rms) of EXACT's and are its own, the same on every run and
 * thread count. Lengths, song ends and positions are those of EXACT. */
enum quarnel_engine {
    QUARNEL_ENGINE_EXACT = 0,
    QUARNEL_ENGINE_STEPS = 1
};

/*
 * How a module is played. Always start from quarnel_default_settings() and
 * change only the fields you need.
 *
 * Growth of the structure: later versions of the library only ever append
 * fields at the end. `size` is sizeof(quarnel_settings) as the caller's copy
 * of this header declares it, and quarnel_default_settings() sets it so. The
 * library reads only the first `size` bytes and takes the default for every
 * field beyond them, so a program built against an older header keeps
 * working with a newer library. A size smaller than that of the first
 * version, or larger than the library knows, is refused by quarnel_open().
 */
typedef struct quarnel_settings {
    size_t size;        /* bytes of this structure as the caller knows it */
    int loops;          /* playthroughs rendered, 1 .. 100; 0 = endless (for a rendering of an exact
                           length: ask quarnel_render for just the frames wanted). Default 1 */
    float separation;   /* stereo separation, -1 (swapped) .. 0 (mono) .. 1 (hard sides). Default 0.5 */
    int clock;          /* enum quarnel_clock. Default QUARNEL_CLOCK_PAL; QUARNEL_CLOCK_MODEL is quarnel's sound */
    int rate;           /* output frames per second, 8000 .. 192000. Default 48000 */
    int filter;         /* enum quarnel_filter. Default QUARNEL_FILTER_NONE */
    int led;            /* enum quarnel_led. Default QUARNEL_LED_DEFAULT */
    float gain_db;      /* output gain in dB, -60 .. 24. Default 0 */
    int subsong;        /* the song played, 0 .. quarnel_subsong_count() - 1. Default 0 */
    int threads;        /* threads a rendering may use, 0 .. QUARNEL_MAX_THREADS; 0 = the processors the process
                           may run on, at most QUARNEL_AUTOMATIC_THREADS. Default 0. See quarnel_render */
    int unused;         /* keeps later fields past the first version's 48 bytes, whose last 4 were padding; not read */
    int engine;         /* enum quarnel_engine. Default QUARNEL_ENGINE_EXACT */
} quarnel_settings;

/* The library's version, for example "0.2.0". The shared object's name
 * carries its major number (libquarnel.so.0). */
QUARNEL_API const char *quarnel_version(void);

/* Fills the first `size` bytes of *s with the defaults and sets s->size to
 * size. Use quarnel_default_settings(), which passes the size of the
 * structure this header declares. */
QUARNEL_API void quarnel_init_settings(quarnel_settings *s, size_t size);

/*
 * Fills *s with the default settings. From C and C++ this is an inline call
 * of quarnel_init_settings with the size this header declares. The library
 * also exports a function of this name, for languages that cannot call an
 * inline (ctypes, FFIs): it fills sizeof(quarnel_settings) as the library's
 * own header declares it, so a binding that declares the structure itself
 * from an older header passes its own size to quarnel_init_settings instead.
 */
#if defined(QUARNEL_BUILDING_LIBRARY)
QUARNEL_API void quarnel_default_settings(quarnel_settings *s);
#else
static inline void quarnel_default_settings(quarnel_settings *s)
{
    quarnel_init_settings(s, sizeof *s);
}
#endif

/* What kind of failure a call met, so that a program need not read the
 * one-line reason to tell them apart. */
enum quarnel_error {
    QUARNEL_OK = 0,
    QUARNEL_ERROR_NOT_A_MODULE = 1,  /* the bytes are no MOD module (or none at all) */
    QUARNEL_ERROR_DAMAGED = 2,       /* a packed file whose data is damaged or ends early */
    QUARNEL_ERROR_SETTINGS = 3,      /* a setting out of range, or arguments that do not fit */
    QUARNEL_ERROR_MEMORY = 4         /* not enough memory */
};

/*
 * Opens a module from the `size` bytes at `data`. The bytes are copied: the
 * caller's buffer may be freed as soon as this returns. Files larger than
 * 4 MiB are read up to their first 4,194,304 bytes. `settings` may be NULL
 * for the defaults.
 *
 * On failure returns NULL and, when error is not NULL and error_size is not
 * 0, writes a one-line reason (no newline, zero-terminated, cut to fit
 * error_size), such as why the bytes are not a module or which setting is
 * out of range. On success error is left as it is.
 *
 * Bytes that are no MOD module give "not a MOD module", followed by
 * " (it is WHAT)" where the library can tell what they are ("an XM module",
 * "a gzip file holding an S3M module"), so that a program can put a file's
 * name in front: "song.xm is not a MOD module (it is an XM module)". No bytes
 * at all give "the file is empty".
 */
QUARNEL_API quarnel_module *quarnel_open(const void *data, size_t size, const quarnel_settings *settings,
                                         char *error, size_t error_size);

/* As quarnel_open, and also writes the kind of failure (enum quarnel_error)
 * to *kind when kind is not NULL: QUARNEL_OK on success. */
QUARNEL_API quarnel_module *quarnel_open_ex(const void *data, size_t size, const quarnel_settings *settings,
                                            int *kind, char *error, size_t error_size);

/* ---- What bytes are, told cheaply: no player, no song scans. ---- */

/* The packings quarnel_open unpacks. */
enum quarnel_packing {
    QUARNEL_PACKING_NONE = 0,
    QUARNEL_PACKING_GZIP = 1,
    QUARNEL_PACKING_POWERPACKER = 2,
    QUARNEL_PACKING_XZ = 3,
    QUARNEL_PACKING_BZIP2 = 4
};

/*
 * What quarnel_identify found. Growth as with quarnel_settings: the caller
 * sets `size` to sizeof(quarnel_identity) and the library writes no more
 * than that many bytes. Texts are zero-terminated, cut to fit.
 */
typedef struct quarnel_identity {
    size_t size;        /* bytes of this structure as the caller knows it */
    int kind;           /* enum quarnel_error: QUARNEL_OK for a module quarnel_open plays */
    int packing;        /* enum quarnel_packing the module, or the file, came in */
    int channels;       /* a module's channels, 1 .. 32; 0 otherwise */
    int samples;        /* a module's sample slots, 15 or 31; 0 otherwise */
    char format[48];    /* a module's layout as quarnel_format_name gives it; "" otherwise */
    char tag[8];        /* a 31-sample module's tag, printable as quarnel_format_tag; "" otherwise */
    char what[96];      /* for the rest, what the bytes are ("an XM module", "a gzip file holding an S3M
                           module"); "" where the library cannot tell */
    char reason[128];   /* for the rest, the line quarnel_open would give ("not a MOD module (it is an XM
                           module)"); "" for a module */
} quarnel_identity;

/*
 * Tells what the `size` bytes at `bytes` are without opening them: the
 * checks of quarnel_open's first step, on the first QUARNEL_MAX_MODULE_BYTES
 * bytes, with a packed file unpacked to see what it holds. The layouts
 * without a tag (15 samples, unknown tags) are told by how well the header
 * fits the file's length, so give the whole file where it can be had; a file
 * given in part may be refused that quarnel_open would play. Fills *out and
 * returns out->kind; returns QUARNEL_ERROR_SETTINGS (writing nothing) when
 * out is NULL or out->size is too small for the first version's fields.
 */
QUARNEL_API int quarnel_identify(const void *bytes, size_t size, quarnel_identity *out);

/* File extensions and what files so named hold. */
typedef struct quarnel_extension {
    const char *extension;  /* lower case, without the dot: "mod" */
    const char *format;     /* "ProTracker and other 31-sample MOD modules" */
} quarnel_extension;

/* The file extensions of the modules the library plays, in a static table
 * that ends with an entry whose extension is NULL. The library tells a
 * module by its bytes, never by its name: this is for file choosers and
 * plugin hosts. */
QUARNEL_API const quarnel_extension *quarnel_get_extensions(void);

/* Frees everything the module holds. NULL is allowed and does nothing. */
QUARNEL_API void quarnel_close(quarnel_module *m);

/* The most threads settings.threads may name. */
#define QUARNEL_MAX_THREADS 64

/* The most threads settings.threads = 0 takes: past them the thread that
 * runs the song ahead bounds the speed. */
#define QUARNEL_AUTOMATIC_THREADS 8

/* Frames of the stretches a long request is cut into for its threads. */
#define QUARNEL_THREAD_SEGMENT_FRAMES 24000

/*
 * Writes up to `count` frames (2 * count floats) to `frames` and returns how
 * many it wrote. It returns fewer than count only at the end of the last
 * playthrough the settings ask for, and 0 from then on. With loops = 0 it
 * always writes count frames.
 *
 * Threads: with settings.threads other than 1, a request for at least four
 * QUARNEL_THREAD_SEGMENT_FRAMES is cut into segments of at most that length
 * (the last ones shorter), which up to `threads` threads render at once
 * while another runs the song ahead; the call returns when all are done. The floats are exactly
 * those of one thread, however requests are cut. For whole-file rendering
 * ask for several segments per thread each time; muted channels stay muted
 * on every thread. Shorter requests, such as a live player's, render on the
 * calling thread alone: the live calls (seek, mute, the setters) act between
 * requests as always, and the position told is that of the frames handed
 * out. The threaded path's threads and the memory for its segments are made
 * by the first long request and kept, the threads waiting, until the module
 * is closed.
 */
QUARNEL_API size_t quarnel_render(quarnel_module *m, float *frames, size_t count);

/* ---- What the module holds. Texts are UTF-8, printable, and live until
 * quarnel_close. ---- */

/* The title: the first 20 bytes of the file up to the first zero, read as
 * ISO 8859-1, with control codes shown as '?'. */
QUARNEL_API const char *quarnel_title(const quarnel_module *m);
/* The layout the module was read as, for example "ProTracker". */
QUARNEL_API const char *quarnel_format_name(const quarnel_module *m);
/* The four-byte tag at offset 1080 ("M.K." and others), made printable like the title. */
QUARNEL_API const char *quarnel_format_tag(const quarnel_module *m);
/* Channels the module plays. */
QUARNEL_API int quarnel_channel_count(const quarnel_module *m);

/* How the bytes were taken, as bits of quarnel_notes(), for a program to
 * tell its user. */
enum quarnel_note {
    /* A gzip or PowerPacker file unpacked to more than
     * QUARNEL_MAX_MODULE_BYTES: only that many of its bytes are played. */
    QUARNEL_NOTE_UNPACKED_CUT = 1,
    /* A 31-sample module under a tag no tracker wrote (printable ASCII, as
     * quarnel_format_tag gives it), played as four channels. */
    QUARNEL_NOTE_UNKNOWN_TAG = 2,
    /* The file ends inside its sample data: the bytes missing
     * (quarnel_missing_sample_bytes) play as silence. */
    QUARNEL_NOTE_SAMPLES_MISSING = 4
};
/* The quarnel_note bits that apply to the module; 0 for none. */
QUARNEL_API int quarnel_notes(const quarnel_module *m);
/* Sample bytes the module's headers declare past the end of its data; 0 for none. */
QUARNEL_API long quarnel_missing_sample_bytes(const quarnel_module *m);
/* How the module's songs are timed: "cia" where effect F above 32 sets the
 * tempo, "vblank" for a module of the early trackers, in which every F sets
 * the speed and a tick is one frame of the display (found from the song). */
QUARNEL_API const char *quarnel_timing(const quarnel_module *m);

/* The module's sample slots, 15 (the oldest layout) or 31: samples are
 * numbered 1 .. quarnel_sample_count(). */
QUARNEL_API int quarnel_sample_count(const quarnel_module *m);
/* The name of a sample (22 bytes made printable like the title); "" for a
 * number out of range. */
QUARNEL_API const char *quarnel_sample_name(const quarnel_module *m, int sample);
/* Length, loop start and loop length in bytes, as the header stores them
 * (a loop length of 0 or 2 means no loop); -1 for a number out of range. */
QUARNEL_API long quarnel_sample_length(const quarnel_module *m, int sample);
QUARNEL_API long quarnel_sample_loop_start(const quarnel_module *m, int sample);
QUARNEL_API long quarnel_sample_loop_length(const quarnel_module *m, int sample);
/* Volume as stored (0 .. 64 intended, up to 255 possible); -1 out of range. */
QUARNEL_API int quarnel_sample_volume(const quarnel_module *m, int sample);
/* Finetune in sixteenths of a semitone, -8 .. 7; 0 out of range. */
QUARNEL_API int quarnel_sample_finetune(const quarnel_module *m, int sample);

/* The song length as stored, 0 .. 255; playback wraps at min(length, 128). */
QUARNEL_API int quarnel_song_length(const quarnel_module *m);
/* The pattern at a song position, 0 .. 127 (positions past the song length
 * included, as stored); -1 for a position out of range. */
QUARNEL_API int quarnel_order(const quarnel_module *m, int position);
/* Patterns stored in the file, 1 .. 128. */
QUARNEL_API int quarnel_pattern_count(const quarnel_module *m);

/*
 * Subsongs: song 0 starts at song position 0. A song ends where it comes
 * back to a row it has already played; the first song position that no
 * earlier song reaches starts the next song. quarnel_settings.subsong
 * chooses the one played. The search for songs plays the ticks of at most
 * 16 songs that run to the 999.424-second cap at tempo 125 (about 4.4 hours
 * of music) in all: the song it is playing when those run out is the last
 * one counted.
 */
QUARNEL_API int quarnel_subsong_count(const quarnel_module *m);
/* The song position where a subsong starts; -1 out of range. */
QUARNEL_API int quarnel_subsong_start(const quarnel_module *m, int subsong);
/* The subsong being played. */
QUARNEL_API int quarnel_subsong(const quarnel_module *m);

/* Frames of one playthrough of the subsong played (it ends where the song
 * comes back to a row already played, at the latest after 999.424 seconds). */
QUARNEL_API int64_t quarnel_playthrough_frames(const quarnel_module *m);
/* Frames of the whole rendering the settings ask for, from the start or from
 * the last seek; -1 when endless. */
QUARNEL_API int64_t quarnel_total_frames(const quarnel_module *m);
/* 1 when that rendering ends because a playthrough ran for the longest time
 * one may (QUARNEL_MAX_PLAYTHROUGH_FRAMES) without the song coming back to a
 * row it had played: the rendering then stops there, whatever loops asks.
 * 0 when it ends where the song comes back, and when endless. */
QUARNEL_API int quarnel_total_capped(const quarnel_module *m);

/* ---- Time in seconds: frames divided by settings.rate. ---- */

/* Seconds of the whole rendering the settings ask for, from the subsong's
 * start (loops playthroughs); -1 when endless. */
QUARNEL_API double quarnel_duration_seconds(const quarnel_module *m);
/* Seconds of one playthrough of a subsong, 0 .. quarnel_subsong_count() - 1,
 * at the module's settings; -1 out of range, or when the memory for the scan
 * cannot be had. The first call plays all the subsongs silently. */
QUARNEL_API double quarnel_subsong_seconds(quarnel_module *m, int subsong);

/* ---- Where playback stands: the tick whose sound quarnel_render wrote
 * last (before the first render: the first tick to come). ---- */

QUARNEL_API int quarnel_get_position(const quarnel_module *m);   /* song position, 0 .. 127 */
QUARNEL_API int quarnel_get_pattern(const quarnel_module *m);    /* pattern at that position */
/* row, 0 .. 63; in the rest of a delayed row after a jump to row 0, that row 0 */
QUARNEL_API int quarnel_get_row(const quarnel_module *m);
QUARNEL_API int quarnel_get_tick(const quarnel_module *m);       /* tick within the row, from 0 */
QUARNEL_API int quarnel_get_speed(const quarnel_module *m);      /* ticks per row, 1 .. 31 */
QUARNEL_API int quarnel_get_tempo(const quarnel_module *m);      /* tempo, 32 .. 255; 125 = 50 ticks per second */

/*
 * Moves playback to a row of a song position: the next frame rendered starts
 * that row; the channels keep their notes and settings. The count of
 * playthroughs starts again from there, and quarnel_total_frames() tells the
 * new length. Returns 0, or -1 (nothing changes) when position is not below
 * min(song length, 128) (0 is always allowed) or row is not 0 .. 63.
 */
QUARNEL_API int quarnel_seek(quarnel_module *m, int position, int row);

/*
 * Changes how long the rendering goes on: from the next frame, for loops
 * playthroughs counted afresh from there (as after quarnel_seek), or
 * endlessly with 0; quarnel_total_frames() then tells the frames from there.
 * Returns 0, or -1 (nothing changes) for loops out of 0 .. 100.
 */
QUARNEL_API int quarnel_set_loops(quarnel_module *m, int loops);

/* Seconds of the rendering the frames handed out so far make, counted from
 * the subsong's start across playthroughs (as a player's clock shows);
 * quarnel_seek_seconds sets it, and quarnel_seek sets it to the time one
 * playthrough from the start first reaches that row (to 0 where it never
 * does). */
QUARNEL_API double quarnel_get_position_seconds(const quarnel_module *m);

/*
 * Moves playback to a time, counted as quarnel_get_position_seconds counts
 * it: the frame at seconds * rate rounded to the nearest, no further than
 * the end of the rendering. From there on quarnel_render gives exactly the
 * frames a rendering from the subsong's start gives from that frame on, and
 * ends where it ends (the analogue filters' state aside, which goes on from
 * where it was). The subsong is played silently from its start to the frame,
 * at a small part of the cost of rendering it. Returns the seconds at that
 * frame, or -1 (nothing changes) for a negative or not finite time or when
 * the memory cannot be had.
 */
QUARNEL_API double quarnel_seek_seconds(quarnel_module *m, double seconds);

/* Silences a channel (muted != 0) or lets it sound again, from the next
 * tick on; playback goes on as before. Returns 0, or -1 for a channel out of
 * range. */
QUARNEL_API int quarnel_mute(quarnel_module *m, int channel, int muted);
/* 1 when the channel is muted, 0 when not, -1 out of range. */
QUARNEL_API int quarnel_is_muted(const quarnel_module *m, int channel);

/* ---- Changing the sound while playing: each takes effect from the next
 * frame rendered, as if the module had been opened with it; playback and the
 * song's length stay as they are. Each returns 0, or -1 (nothing changes)
 * for a value the settings would refuse. ---- */

QUARNEL_API int quarnel_set_filter(quarnel_module *m, int filter);   /* enum quarnel_filter */
QUARNEL_API int quarnel_set_led(quarnel_module *m, int led);         /* enum quarnel_led */
QUARNEL_API int quarnel_set_gain(quarnel_module *m, float gain_db);  /* -60 .. 24 */

/* The volume a channel's voice sounds at after the tick rendered last,
 * 0 .. 64: 0 while the channel is muted or its voice has no sample to play;
 * -1 for a channel out of range. For level meters. */
QUARNEL_API int quarnel_get_volume(const quarnel_module *m, int channel);

/* 1 while the LED filter sounds (held on, or switched on by the module's
 * E00 under auto), 0 while it does not. */
QUARNEL_API int quarnel_led_active(const quarnel_module *m);

/* The most channels a module has. */
#define QUARNEL_MAX_CHANNELS 32

/*
 * Where playback stands, in one call, for status lines. Growth as with
 * quarnel_settings: the caller sets `size` to sizeof(quarnel_status) and
 * the library writes no more than that many bytes.
 */
typedef struct quarnel_status {
    size_t size;        /* bytes of this structure as the caller knows it */
    int position;       /* quarnel_get_position */
    int pattern;        /* quarnel_get_pattern */
    int row;            /* quarnel_get_row */
    int tick;           /* quarnel_get_tick */
    int speed;          /* quarnel_get_speed */
    int tempo;          /* quarnel_get_tempo */
    int subsong;        /* quarnel_subsong */
    int led;            /* quarnel_led_active */
    double seconds;     /* quarnel_get_position_seconds */
    int channels;       /* quarnel_channel_count */
    int volumes[QUARNEL_MAX_CHANNELS];  /* quarnel_get_volume of each channel; 0 past the channels */
} quarnel_status;

/* Fills *s with where playback stands. Returns 0, or -1 (writing nothing)
 * when s is NULL or s->size is smaller than the first version's fields. */
QUARNEL_API int quarnel_get_status(const quarnel_module *m, quarnel_status *s);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL_QUARNEL_H */
