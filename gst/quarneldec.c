/*
 * quarneldec: a GStreamer decoder for MOD modules on libquarnel's C API.
 *
 * A module is small (at most QUARNEL_MAX_MODULE_BYTES) and can only be
 * decoded whole, so the sink pad gathers the file until upstream ends it and
 * the source pad's own task renders from then on. Seeks, position and
 * duration are the element's own: it holds the whole module, and answers
 * queries from its frame count without touching the module, which only the
 * task uses.
 */
#include <math.h>
#include <string.h>

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include <quarnel/quarnel.h>

/* Frames asked of the library per buffer. With two 4-byte floats per frame a full buffer is 16384
   bytes, about 42.7 ms at 48000 frames per second. */
#define BUFFER_FRAMES 2048

GST_DEBUG_CATEGORY_STATIC(quarneldec_debug);
#define GST_CAT_DEFAULT quarneldec_debug

/* ---- The sound options as GStreamer enumerations, in the library's values. */

static GType quarneldec_enum(GType *type, const char *name, const GEnumValue *values)
{
    /* Several threads may ask for a type at once: one registers it while the others wait, and
       later calls find it set. GLib keeps the pointer to the values, so the tables must be static. */
    if (g_once_init_enter(type))
        g_once_init_leave(type, g_enum_register_static(name, values));
    return *type;
}

static const GEnumValue CLOCKS[] = {
    {QUARNEL_CLOCK_MODEL, "The model's own clock", "model"},
    {QUARNEL_CLOCK_PAL, "A PAL Amiga", "pal"},
    {QUARNEL_CLOCK_NTSC, "An NTSC Amiga", "ntsc"},
    {0, NULL, NULL},
};
static const GEnumValue FILTERS[] = {
    {QUARNEL_FILTER_NONE, "No analogue filter", "none"},
    {QUARNEL_FILTER_A500, "The A500's filters", "a500"},
    {QUARNEL_FILTER_A1200, "The A1200's filters", "a1200"},
    {0, NULL, NULL},
};
static const GEnumValue LEDS[] = {
    {QUARNEL_LED_DEFAULT, "Auto with a filter, off without", "default"},
    {QUARNEL_LED_AUTO, "As the module's E0x commands say", "auto"},
    {QUARNEL_LED_ON, "Held on", "on"},
    {QUARNEL_LED_OFF, "Held off", "off"},
    {0, NULL, NULL},
};
static const GEnumValue ENGINES[] = {
    {QUARNEL_ENGINE_EXACT, "Every tap times every tick", "exact"},
    {QUARNEL_ENGINE_STEPS, "The same filter from the voices' steps", "steps"},
    {0, NULL, NULL},
};
/* These must start at zero, which is how g_once_init_enter tells that a type is still to be
   registered. Static storage sees to that. */
static GType clock_type, filter_type, led_type, engine_type;
#define QUARNEL_TYPE_CLOCK (quarneldec_enum(&clock_type, "QuarnelDecClock", CLOCKS))
#define QUARNEL_TYPE_FILTER (quarneldec_enum(&filter_type, "QuarnelDecFilter", FILTERS))
#define QUARNEL_TYPE_LED (quarneldec_enum(&led_type, "QuarnelDecLed", LEDS))
#define QUARNEL_TYPE_ENGINE (quarneldec_enum(&engine_type, "QuarnelDecEngine", ENGINES))

/* ---- The element. */

#define QUARNEL_TYPE_DEC (quarnel_dec_get_type())
G_DECLARE_FINAL_TYPE(QuarnelDec, quarnel_dec, QUARNEL, DEC, GstElement)

struct _QuarnelDec {
    /* Must stay the first member: GObject's casts treat a pointer to the element as a pointer to
       its parent. */
    GstElement parent;
    GstPad *sinkpad, *srcpad;

    /* Set by the properties, under the object lock. The sound options that
     * the library changes while playing are handed to the task by `changed`. */
    quarnel_settings settings;
    /* Raised by the filter, LED and gain properties. The task lowers it when it copies the
       settings, either at opening or between two buffers. */
    gboolean changed;

    /* The sink side's. */
    GstAdapter *adapter;
    /* Also keeps the task from being started a second time, when end of stream follows a file that
       already reached the size limit. */
    gboolean complete;         /* the module is gathered: more bytes are dropped */

    /* The task's, and the seek's while it holds the stream lock; set under
     * the object lock. */
    quarnel_module *module;
    GstBufferPool *pool;
    /* Set before the task starts and cleared on its first pass, so that a refused module is not
       opened again. */
    gboolean opening;          /* the task opens the module before its first buffer */
    /* Raised by opening and by seeks; the task then sends a segment ahead of its next buffer. */
    gboolean need_segment;
    gboolean ended;
    GstSegment segment;

    /* Read by the queries, under the object lock. */
    gint rate;
    /* Advanced before the buffer is pushed, so a position query made during the push already
       counts that buffer. A seek sets it to where the library landed. */
    gint64 frame;              /* frames from the subsong's start to the next one pushed */
    gint64 total;              /* frames of the rendering; -1 endless */
};

/* Also defines quarnel_dec_parent_class, through which the overrides of finalize and change_state
   chain up. */
G_DEFINE_TYPE(QuarnelDec, quarnel_dec, GST_TYPE_ELEMENT)

enum {
    /* GObject reserves property id 0, so the real ones start at 1. */
    PROP_0,
    PROP_CLOCK,
    PROP_FILTER,
    PROP_LED,
    PROP_GAIN,
    PROP_SEPARATION,
    PROP_RATE,
    PROP_LOOPS,
    PROP_SUBSONG,
    PROP_ENGINE,
};

/* The same caps as the type finder suggests, which is how automatic plugging finds this element
   for a module. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-mod, type = (string) mod"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) " GST_AUDIO_NE(F32) ", layout = (string) interleaved, "
                    "rate = (int) [ 8000, 192000 ], channels = (int) 2"));

/* Scales without overflowing 64 bits in between, and rounds down: 2048 frames at 48000 give
   42666666 ns. The count must not be negative, as the cast would make it huge; callers check an
   endless total of -1 first. */
static GstClockTime frames_to_time(gint64 frames, gint rate)
{
    return gst_util_uint64_scale_int((guint64)frames, GST_SECOND, rate);
}

/* Drops the module and what the task made, after the task has stopped. */
static void quarnel_dec_forget(QuarnelDec *self)
{
    /* The pointer is cleared under the lock before the module is closed, so a query running
       meanwhile sees either an open module or none. The closing itself needs no lock, as the task
       has stopped by now. */
    GST_OBJECT_LOCK(self);
    quarnel_module *module = self->module;
    self->module = NULL;
    GST_OBJECT_UNLOCK(self);
    quarnel_close(module);
    /* Deactivating comes before dropping the reference. Buffers that downstream still holds keep
       what they need alive until they are let go. */
    if (self->pool) {
        gst_buffer_pool_set_active(self->pool, FALSE);
        gst_object_unref(self->pool);
        self->pool = NULL;
    }
    /* Back to the state of a new element: with the gathered bytes and the flags cleared, the next
       start can take another file. */
    gst_adapter_clear(self->adapter);
    self->complete = FALSE;
    self->ended = FALSE;
    GST_OBJECT_LOCK(self);
    self->frame = 0;
    self->total = -1;
    GST_OBJECT_UNLOCK(self);
}

/* The sound options changed while playing, applied between buffers. */
static void quarnel_dec_apply_changes(QuarnelDec *self)
{
    /* Flag and settings are taken together, so a change made after the unlock raises the flag
       again and is picked up before the next buffer. The library is called outside the lock, and a
       property write never waits for it. */
    GST_OBJECT_LOCK(self);
    const gboolean changed = self->changed;
    const quarnel_settings s = self->settings;
    self->changed = FALSE;
    GST_OBJECT_UNLOCK(self);
    if (!changed)
        return;
    quarnel_set_filter(self->module, s.filter);
    quarnel_set_led(self->module, s.led);
    quarnel_set_gain(self->module, s.gain_db);
}

static void quarnel_dec_push_segment(QuarnelDec *self)
{
    /* Start and stream time are both the song position of the next frame. After a seek that lands
       at 1.5 s, the segment starts at 1.5 s and so does the first buffer's timestamp. The rate and
       stop that a seek stored are left as they are. */
    GST_OBJECT_LOCK(self);
    const GstClockTime at = frames_to_time(self->frame, self->rate);
    GST_OBJECT_UNLOCK(self);
    self->segment.start = at;
    self->segment.time = at;
    self->segment.position = at;
    gst_pad_push_event(self->srcpad, gst_event_new_segment(&self->segment));
    self->need_segment = FALSE;
}

static gboolean quarnel_dec_start(QuarnelDec *self);

/* The pad's task calls this over and over, under the stream lock, until it is paused. A pass opens
   the module if that is still to do, sends a pending segment, applies changed options, then
   renders and pushes at most one buffer. A seek takes the same lock, so it works between two
   passes and never during one. */
static void quarnel_dec_loop(gpointer data)
{
    QuarnelDec *self = QUARNEL_DEC(data);
    /* A failed start has already posted its error and ended the stream, so pausing is all that is
       left to do here. */
    if (self->opening) {
        self->opening = FALSE;
        if (!quarnel_dec_start(self)) {
            gst_pad_pause_task(self->srcpad);
            return;
        }
    }
    /* Downstream needs the segment after the caps and before the first buffer. Opening has sent
       the caps by now. */
    if (self->need_segment)
        quarnel_dec_push_segment(self);
    if (self->ended) {
        gst_pad_pause_task(self->srcpad);
        return;
    }
    quarnel_dec_apply_changes(self);

    GstBuffer *buffer = NULL;
    GstFlowReturn flow = gst_buffer_pool_acquire_buffer(self->pool, &buffer, NULL);
    if (flow != GST_FLOW_OK)
        goto pause;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        flow = GST_FLOW_ERROR;
        goto pause;
    }
    /* A count below the request means that the rendering is over. The last buffer may therefore be
       short, or there may be none when the song ends exactly on a buffer's edge. */
    const size_t frames = quarnel_render(self->module, (float *)map.data, BUFFER_FRAMES);
    gst_buffer_unmap(buffer, &map);
    if (frames < BUFFER_FRAMES)
        self->ended = TRUE;
    if (frames == 0) {
        gst_buffer_unref(buffer);
    } else {
        /* Position and rate are read and advanced in one locked step, as queries from other
           threads read the same fields. */
        GST_OBJECT_LOCK(self);
        const gint64 at = self->frame;
        self->frame += (gint64)frames;
        const gint rate = self->rate;
        GST_OBJECT_UNLOCK(self);
        /* A seek's stop ends the stream at the buffer that reaches it. */
        if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && frames_to_time(at + (gint64)frames, rate) >= self->segment.stop)
            self->ended = TRUE;
        /* The last buffer is cut to what was rendered: 1000 frames leave 1000 * 2 * 4 = 8000
           bytes. Without this, downstream would play the stale rest. */
        if (frames < BUFFER_FRAMES)
            gst_buffer_set_size(buffer, (gssize)(frames * 2 * sizeof(float)));
        /* Both ends are computed from the frame count and the duration is their difference, so
           rounding never adds up. At 48000 the first buffer ends at 42666666 ns and the second at
           85333333 ns, which makes it 1 ns longer, with no gap between them. */
        GST_BUFFER_PTS(buffer) = frames_to_time(at, rate);
        GST_BUFFER_DURATION(buffer) = frames_to_time(at + (gint64)frames, rate) - GST_BUFFER_PTS(buffer);
        GST_BUFFER_OFFSET(buffer) = (guint64)at;
        GST_BUFFER_OFFSET_END(buffer) = (guint64)(at + (gint64)frames);
        /* The push takes the buffer over whatever it returns, so the failure path must not release
           it. */
        flow = gst_pad_push(self->srcpad, buffer);
        if (flow != GST_FLOW_OK)
            goto pause;
    }
    /* The end of the stream goes out after the last buffer, in the same pass. The task then rests
       until a seek starts it again. */
    if (self->ended) {
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
        gst_pad_pause_task(self->srcpad);
    }
    return;

pause:
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->srcpad);
    /* GStreamer's flow values fall from OK at 0 through FLUSHING at -2 to EOS at -3, with the
       errors below. FLUSHING is what a flushing seek or a shutdown causes: it pauses without
       ending the stream, since the seek restarts the task. Anything below EOS posts an error too. */
    if (flow == GST_FLOW_EOS || flow < GST_FLOW_EOS) {
        if (flow != GST_FLOW_EOS)
            GST_ELEMENT_FLOW_ERROR(self, flow);
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
}

/* The tags a module carries: title, format, duration. */
static GstTagList *quarnel_dec_tags(QuarnelDec *self)
{
    GstTagList *tags = gst_tag_list_new_empty();
    const char *title = quarnel_title(self->module);
    /* An untitled module gets no title tag, rather than an empty one. */
    if (title[0])
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, quarnel_format_name(self->module),
                     GST_TAG_AUDIO_CODEC, quarnel_format_name(self->module), NULL);
    /* An endless rendering has a total of -1 and carries no duration. Total and rate need no lock
       here, as this runs on the task, just after it set them. */
    if (self->total >= 0)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, frames_to_time(self->total, self->rate), NULL);
    /* The tags describe the whole medium, not one stream in it. */
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    return tags;
}

/* After an error, the end of the stream too, as a source does: the sinks
 * then finish prerolling, and nothing waits for data that never comes. */
static gboolean quarnel_dec_refuse(QuarnelDec *self)
{
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
    return FALSE;
}

/* Opens the gathered module and starts its stream; FALSE after posting an
 * error and ending the stream. Runs on the task. */
static gboolean quarnel_dec_start(QuarnelDec *self)
{
    /* The stream start must be the first event on the pad. It goes out before the module is tried,
       so that a refusal's end of stream has a stream to end. */
    gchar *stream_id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
    gst_pad_push_event(self->srcpad, gst_event_new_stream_start(stream_id));
    g_free(stream_id);

    /* Mapping zero bytes is not allowed, so an empty file is passed on as NULL with length 0 and
       the library decides on it. */
    const gsize length = gst_adapter_available(self->adapter);
    const void *data = length ? gst_adapter_map(self->adapter, length) : NULL;
    GST_OBJECT_LOCK(self);
    /* The opening works from this one copy, so a property set meanwhile cannot change half of it.
       The copy already holds any pending change, hence the flag is lowered. */
    quarnel_settings settings = self->settings;
    self->changed = FALSE;
    GST_OBJECT_UNLOCK(self);
    char error[256] = "";
    int kind = QUARNEL_OK;
    quarnel_module *module = quarnel_open_ex(data, length, &settings, &kind, error, sizeof error);
    /* The mapping must end before the adapter is emptied. The gathered bytes are gone from here
       on, whether the module opened or not. */
    if (data)
        gst_adapter_unmap(self->adapter);
    gst_adapter_clear(self->adapter);
    /* The library's kind of failure picks the GStreamer error, so that an application can tell bad
       settings, lack of memory and a damaged module from data of another type. */
    if (!module) {
        if (kind == QUARNEL_ERROR_SETTINGS)
            GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", error), (NULL));
        else if (kind == QUARNEL_ERROR_MEMORY)
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("%s", error), (NULL));
        else if (kind == QUARNEL_ERROR_DAMAGED)
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", error), (NULL));
        else
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("%s", error), (NULL));
        return quarnel_dec_refuse(self);
    }

    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32), "layout",
                                        G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, settings.rate, "channels",
                                        G_TYPE_INT, 2, NULL);
    /* One pool of whole buffers, set up once: buffers come back to it as
     * downstream lets them go, so playing allocates none. */
    self->pool = gst_buffer_pool_new();
    /* Buffers of 2048 * 2 * 4 = 16384 bytes: four are made at the start, and the 0 sets no upper
       limit, so the task need not wait when downstream holds on to many. Setting the config takes
       it over, so it is not freed here. */
    GstStructure *config = gst_buffer_pool_get_config(self->pool);
    gst_buffer_pool_config_set_params(config, caps, BUFFER_FRAMES * 2 * sizeof(float), 4, 0);
    gboolean ready = gst_buffer_pool_set_config(self->pool, config) && gst_buffer_pool_set_active(self->pool, TRUE);
    /* The module is not yet in the element, so it has to be closed here. The pool already is, and
       goes when the element forgets its stream. */
    if (!ready) {
        quarnel_close(module);
        gst_caps_unref(caps);
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("the buffers could not be had"), (NULL));
        return quarnel_dec_refuse(self);
    }

    /* From here on queries and seeks find the module. Rate, frame and total are set under the same
       lock, so none of them can be read with a value from before the opening. */
    GST_OBJECT_LOCK(self);
    self->module = module;
    self->rate = settings.rate;
    self->frame = 0;
    self->total = quarnel_total_frames(module);
    GST_OBJECT_UNLOCK(self);

    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->need_segment = TRUE;
    self->ended = FALSE;
    gst_pad_push_event(self->srcpad, gst_event_new_tag(quarnel_dec_tags(self)));
    return TRUE;
}

/* Hands the gathered file to the task, which opens it: a refusal is posted
 * from the element's own streaming thread, as a source's is. */
static gboolean quarnel_dec_begin(QuarnelDec *self)
{
    /* Must come before the task starts, whose first pass reads it. */
    self->opening = TRUE;
    return gst_pad_start_task(self->srcpad, quarnel_dec_loop, self, NULL);
}

/* Gathers the file and owns the buffers it is given: they go to the adapter, or are released once
   the module is complete. Returning EOS tells upstream to stop sending; it does not end the
   output, which the task does after rendering. */
static GstFlowReturn quarnel_dec_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    (void)pad;
    QuarnelDec *self = QUARNEL_DEC(parent);
    if (self->complete) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_adapter_push(self->adapter, buffer);
    /* The library reads no more than this: the rest need not be waited for. */
    if (gst_adapter_available(self->adapter) >= QUARNEL_MAX_MODULE_BYTES) {
        /* Set before the task starts, so that the end of stream that upstream sends next is
           ignored instead of starting it again. */
        self->complete = TRUE;
        return quarnel_dec_begin(self) ? GST_FLOW_EOS : GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static gboolean quarnel_dec_sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    QuarnelDec *self = QUARNEL_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    /* Kept from downstream, whose end of stream comes from the task. Even with no bytes gathered
       the task is started, so an empty file goes through the library and its refusal is reported. */
    case GST_EVENT_EOS:
        gst_event_unref(event);
        if (self->complete)
            return TRUE;
        self->complete = TRUE;
        quarnel_dec_begin(self);
        return TRUE;
    /* The element makes its own stream: upstream's caps, segments, tags and
     * stream starts stay upstream. */
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_TAG:
    case GST_EVENT_STREAM_START:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

/* A seek in time: flushing ones stop the stream and start it again where
 * the library lands. */
static gboolean quarnel_dec_seek(QuarnelDec *self, GstEvent *event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    /* The library renders forwards and seeks from the song's start, so reverse playback, other
       formats and starts counted from the end are turned down before anything is disturbed. */
    if (format != GST_FORMAT_TIME || rate <= 0.0 || start_type == GST_SEEK_TYPE_END) {
        GST_DEBUG_OBJECT(self, "refusing a seek it cannot do");
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    const gboolean open = self->module != NULL;
    GST_OBJECT_UNLOCK(self);
    if (!open)
        return FALSE;
    /* A flush makes a push that is waiting downstream return at once, so the task soon gives up
       the stream lock. Without a flush the task is paused, and the lock below waits until the
       current buffer has gone through. */
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush)
        gst_pad_push_event(self->srcpad, gst_event_new_flush_start());
    else
        gst_pad_pause_task(self->srcpad);
    /* With this lock held the task is outside its loop, and the module, the segment and the flags
       may be touched from this thread. */
    GST_PAD_STREAM_LOCK(self->srcpad);
    gboolean done = TRUE;
    if (start_type == GST_SEEK_TYPE_SET) {
        /* The library may land elsewhere than asked, and a negative result means that it failed.
           The frame count follows the landing point, so timestamps match what is rendered: 1.5 s
           at 48000 gives frame 72000. Rounding matters, as a product just below a whole number
           would otherwise lose a frame. */
        const double landed = quarnel_seek_seconds(self->module, (double)start / GST_SECOND);
        done = landed >= 0.0;
        if (done) {
            GST_OBJECT_LOCK(self);
            self->frame = (gint64)llround(landed * self->rate);
            GST_OBJECT_UNLOCK(self);
            self->ended = FALSE;
        }
    }
    /* Done for a failed seek too: the stream then goes on from the frame where it was, under a new
       segment. The rate is left to downstream, as the same frames are rendered at any speed.
       Without a stop the segment is open-ended. */
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segment.rate = rate;
    if (stop_type == GST_SEEK_TYPE_SET && stop >= 0)
        self->segment.stop = (guint64)stop;
    self->need_segment = TRUE;
    /* The pad must accept data again before the task runs, or its first push would be refused as
       flushing. */
    if (flush)
        gst_pad_push_event(self->srcpad, gst_event_new_flush_stop(TRUE));
    /* The task can start already, but its first pass waits for the stream lock, which is released
       next. */
    gst_pad_start_task(self->srcpad, quarnel_dec_loop, self, NULL);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return done;
}

static gboolean quarnel_dec_src_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    QuarnelDec *self = QUARNEL_DEC(parent);
    /* Seeks end here rather than travel upstream, where only the bytes of the file are known. The
       handler owns the event and releases it after use. */
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = quarnel_dec_seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean quarnel_dec_src_query(GstPad *pad, GstObject *parent, GstQuery *query)
{
    QuarnelDec *self = QUARNEL_DEC(parent);
    GstFormat format;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        gst_query_parse_duration(query, &format, NULL);
        GST_OBJECT_LOCK(self);
        const gint64 total = self->total;
        const gint rate = self->rate;
        const gboolean open = self->module != NULL;
        GST_OBJECT_UNLOCK(self);
        /* An unopened module or an endless rendering has no duration to give. */
        if (format != GST_FORMAT_TIME || !open || total < 0)
            return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)frames_to_time(total, rate));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        gst_query_parse_position(query, &format, NULL);
        GST_OBJECT_LOCK(self);
        const gint64 frame = self->frame;
        const gint rate = self->rate;
        const gboolean open = self->module != NULL;
        GST_OBJECT_UNLOCK(self);
        if (format != GST_FORMAT_TIME || !open)
            return FALSE;
        gst_query_set_position(query, GST_FORMAT_TIME, (gint64)frames_to_time(frame, rate));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        GST_OBJECT_LOCK(self);
        const gint64 total = self->total;
        const gint rate = self->rate;
        GST_OBJECT_UNLOCK(self);
        if (format != GST_FORMAT_TIME)
            return FALSE;
        /* Answered even before the module is open, when the total is still -1. An end of -1 stands
           for unknown, as it does for an endless rendering. */
        gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0,
                              total < 0 ? -1 : (gint64)frames_to_time(total, rate));
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

static gboolean quarnel_dec_src_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH)
        return FALSE;
    /* Activation starts nothing, because the task waits for a whole file. Deactivation stops the
       task and waits for it to finish. */
    return active ? TRUE : gst_pad_stop_task(pad);
}

static GstStateChangeReturn quarnel_dec_change_state(GstElement *element, GstStateChange transition)
{
    QuarnelDec *self = QUARNEL_DEC(element);
    /* The parent goes first: on the way down to READY it deactivates the pads, which stops the
       task. Only then may the module and the pool be dropped. */
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(quarnel_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        quarnel_dec_forget(self);
    return ret;
}

/* ---- Properties. */

static void quarnel_dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    QuarnelDec *self = QUARNEL_DEC(object);
    /* The filter, LED and gain raise the flag and take effect before the next buffer. The other
       options are just stored, and the next opening reads them. */
    GST_OBJECT_LOCK(self);
    quarnel_settings *s = &self->settings;
    switch (id) {
    case PROP_CLOCK: s->clock = g_value_get_enum(value); break;
    case PROP_FILTER: s->filter = g_value_get_enum(value); self->changed = TRUE; break;
    case PROP_LED: s->led = g_value_get_enum(value); self->changed = TRUE; break;
    case PROP_GAIN: s->gain_db = g_value_get_float(value); self->changed = TRUE; break;
    case PROP_SEPARATION: s->separation = g_value_get_float(value); break;
    case PROP_RATE: s->rate = g_value_get_int(value); break;
    case PROP_LOOPS: s->loops = g_value_get_int(value); break;
    case PROP_SUBSONG: s->subsong = g_value_get_int(value); break;
    case PROP_ENGINE: s->engine = g_value_get_enum(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void quarnel_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    QuarnelDec *self = QUARNEL_DEC(object);
    GST_OBJECT_LOCK(self);
    const quarnel_settings *s = &self->settings;
    switch (id) {
    case PROP_CLOCK: g_value_set_enum(value, s->clock); break;
    case PROP_FILTER: g_value_set_enum(value, s->filter); break;
    case PROP_LED: g_value_set_enum(value, s->led); break;
    case PROP_GAIN: g_value_set_float(value, s->gain_db); break;
    case PROP_SEPARATION: g_value_set_float(value, s->separation); break;
    case PROP_RATE: g_value_set_int(value, s->rate); break;
    case PROP_LOOPS: g_value_set_int(value, s->loops); break;
    case PROP_SUBSONG: g_value_set_int(value, s->subsong); break;
    case PROP_ENGINE: g_value_set_enum(value, s->engine); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void quarnel_dec_finalize(GObject *object)
{
    QuarnelDec *self = QUARNEL_DEC(object);
    /* Forgetting clears the adapter, so the adapter is released after it, and the parent's
       finalize, which frees the instance, runs last. */
    quarnel_dec_forget(self);
    g_object_unref(self->adapter);
    G_OBJECT_CLASS(quarnel_dec_parent_class)->finalize(object);
}

static void quarnel_dec_class_init(QuarnelDecClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = quarnel_dec_set_property;
    object_class->get_property = quarnel_dec_get_property;
    object_class->finalize = quarnel_dec_finalize;
    element_class->change_state = quarnel_dec_change_state;

    /* The defaults are the library's own. */
    quarnel_settings d;
    quarnel_default_settings(&d);
    const GParamFlags rw = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS;
    /* Live options can change while playing, as the task hands them on. The opening ones are read
       once, when the module is opened, and so are marked as changeable up to READY. */
    const GParamFlags live = rw | GST_PARAM_MUTABLE_PLAYING;
    const GParamFlags opening = rw | GST_PARAM_MUTABLE_READY;
    g_object_class_install_property(object_class, PROP_CLOCK,
        g_param_spec_enum("clock", "Clock", "The Amiga's chip clock", QUARNEL_TYPE_CLOCK, d.clock, opening));
    g_object_class_install_property(object_class, PROP_FILTER,
        g_param_spec_enum("filter", "Filter", "The analogue filters after the chip", QUARNEL_TYPE_FILTER, d.filter, live));
    g_object_class_install_property(object_class, PROP_LED,
        g_param_spec_enum("led", "LED filter", "The LED filter", QUARNEL_TYPE_LED, d.led, live));
    g_object_class_install_property(object_class, PROP_GAIN,
        g_param_spec_float("gain", "Gain", "Output gain in dB", -60.0f, 24.0f, d.gain_db, live));
    g_object_class_install_property(object_class, PROP_SEPARATION,
        g_param_spec_float("separation", "Separation", "Stereo separation: -1 swapped, 0 mono, 1 hard sides", -1.0f,
                           1.0f, d.separation, opening));
    /* The same range as the source pad's template, so a rate that can be set can also be
       negotiated. */
    g_object_class_install_property(object_class, PROP_RATE,
        g_param_spec_int("rate", "Rate", "Output frames per second", 8000, 192000, d.rate, opening));
    g_object_class_install_property(object_class, PROP_LOOPS,
        g_param_spec_int("loops", "Loops", "Playthroughs, 0 for endless", 0, 100, d.loops, opening));
    g_object_class_install_property(object_class, PROP_SUBSONG,
        g_param_spec_int("subsong", "Subsong", "The song played, from 0", 0, 127, d.subsong, opening));
    g_object_class_install_property(object_class, PROP_ENGINE,
        g_param_spec_enum("engine", "Engine", "How the chip's output is filtered: exact, or steps (faster, within -110 dBFS)",
                          QUARNEL_TYPE_ENGINE, d.engine, opening));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Quarnel MOD decoder", "Codec/Decoder/Audio",
                                          "Renders Amiga MOD modules through a model of the Paula sound chip",
                                          "Quarnel");
}

static void quarnel_dec_init(QuarnelDec *self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, quarnel_dec_chain);
    gst_pad_set_event_function(self->sinkpad, quarnel_dec_sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, quarnel_dec_src_event);
    gst_pad_set_query_function(self->srcpad, quarnel_dec_src_query);
    gst_pad_set_activatemode_function(self->srcpad, quarnel_dec_src_activate_mode);
    /* Caps queries are answered with the caps once they are set: the rate comes from the property
       and downstream cannot choose another. */
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->adapter = gst_adapter_new();
    quarnel_default_settings(&self->settings);
    /* Threads would only start and stop for the short requests of a stream. */
    self->settings.threads = 1;
    /* Stands in until the module is opened, when the rate and the total of the actual rendering
       replace these two. */
    self->rate = self->settings.rate;
    self->total = -1;
}

/* ---- The type finder: what the library plays, told from the bytes. */

static void quarnel_type_find(GstTypeFind *find, gpointer data)
{
    (void)data;
    /* A tag at 1080 tells most modules; the layouts without one, and packed
     * files, need the whole file, which is looked at only when the first
     * bytes leave the question open. */
    const guint64 length = gst_type_find_get_length(find);
    guint probe = 2048;
    /* A length of 0 means that it is not known, and the probe then stays at 2048. A file of 1500
       bytes is probed with 1500, since peeking past the end gives nothing. */
    if (length > 0 && length < probe)
        probe = (guint)length;
    const guint8 *bytes = gst_type_find_peek(find, 0, probe);
    if (!bytes)
        return;
    quarnel_identity id;
    /* The caller fills in the structure's size before the call. */
    id.size = sizeof id;
    int kind = quarnel_identify(bytes, probe, &id);
    /* A second look needs three things: the first bytes were refused but look packed or gave no
       description, there is more to read, and the whole file is within the library's limit. An
       unknown length of 0 fails the second test, so such a stream is judged by its first bytes. */
    if (kind != QUARNEL_OK && (id.packing != QUARNEL_PACKING_NONE || id.what[0] == '\0') && length > probe &&
        length <= QUARNEL_MAX_MODULE_BYTES) {
        bytes = gst_type_find_peek(find, 0, (guint)length);
        if (bytes)
            kind = quarnel_identify(bytes, (size_t)length, &id);
    }
    if (kind == QUARNEL_OK)
        gst_type_find_suggest_simple(find, GST_TYPE_FIND_MAXIMUM, "audio/x-mod", "type", G_TYPE_STRING, "mod", NULL);
}

static gboolean plugin_init(GstPlugin *plugin)
{
    GST_DEBUG_CATEGORY_INIT(quarneldec_debug, "quarneldec", 0, "Quarnel MOD decoder");
    /* Builds the comma-separated list that the registration takes, with no comma before the first
       entry. The library's table ends at an entry without an extension. */
    GString *extensions = g_string_new(NULL);
    for (const quarnel_extension *e = quarnel_get_extensions(); e->extension; e++)
        g_string_append_printf(extensions, "%s%s", extensions->len ? "," : "", e->extension);
    GstCaps *caps = gst_caps_from_string("audio/x-mod, type = (string) mod");
    /* Type finders run by rank until one is certain: this one comes late, so
     * that files others are sure of never cost it a look at the whole file. */
    const gboolean found = gst_type_find_register(plugin, "quarnel/mod", GST_RANK_MARGINAL, quarnel_type_find,
                                                  extensions->str, caps, NULL, NULL);
    gst_caps_unref(caps);
    g_string_free(extensions, TRUE);
    /* One above PRIMARY, so automatic plugging tries this element before decoders of that rank. It
       is registered only if the type finder was. */
    return found && gst_element_register(plugin, "quarneldec", GST_RANK_PRIMARY + 1, QUARNEL_TYPE_DEC);
}

/* The macro leaves the descriptor's reserved fields to their zero default. */
#define PACKAGE "quarnel"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quarnel, "Amiga MOD modules through a model of the Paula chip",
                  plugin_init, QUARNEL_VERSION, "unknown", "quarnel", "quarnel")
#pragma GCC diagnostic pop
