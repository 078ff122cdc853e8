/*
 * Builds the text shown during playback and returns it as strings, printing nothing and keeping no
 * state between calls. StatusLine works from the PlayStatus snapshot alone: it formats ranked
 * fields, then joins as many as the width allows. The module header, sample list and plain line
 * instead query the open module on each call and end their lines with a newline, which the status
 * line lacks.
 */
#include "app/play/status.h"

#include <cstdio>
#include <vector>

namespace {

// Meter steps by volume: silent, then a third of the range per mark.
constexpr int METERSTEPS = 3;
constexpr int FULLVOLUME = 64;

// Mute is tested first, so a muted channel shows x at whatever volume it has.
char MeterMark(int volume, bool muted)
{
    static const char MARKS[METERSTEPS + 1] = {'.', '-', '=', '#'};
    if (muted)
        return 'x';
    if (volume <= 0)
        return MARKS[0];
    // Integer division splits 1 to 64 into three steps: 1 to 22 give '-', 23 to 43 '=', 44 to 64
    // '#'. Volume 23, for instance, is 1 + 66 / 64 = 2.
    const int step = 1 + (volume - 1) * METERSTEPS / FULLVOLUME;
    // Volume 65 would already give step 4, past the end of MARKS.
    return MARKS[step > METERSTEPS ? METERSTEPS : step];
}

// An untitled module goes by its file's own name.
std::string TitleOr(const quarnel_module* m, const std::string& shownPath)
{
    if (*quarnel_title(m))
        return quarnel_title(m);
    const std::size_t slash = shownPath.find_last_of('/');
    return "(untitled) " + (slash == std::string::npos ? shownPath : shownPath.substr(slash + 1));
}

}  // namespace

std::string MinutesSeconds(std::int64_t frames, int rate)
{
    // Guards the division against a zero rate and turns a negative count into 0:00. At 48000
    // frames per second, 3600000 frames are 75 seconds, shown as 1:15.
    const std::int64_t seconds = frames > 0 && rate > 0 ? frames / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d", static_cast<long long>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}

const char* FilterName(int filter)
{
    switch (filter) {
    case QUARNEL_FILTER_A500: return "a500";
    case QUARNEL_FILTER_A1200: return "a1200";
    default: return "none";
    }
}

const char* LedName(int led)
{
    switch (led) {
    case QUARNEL_LED_AUTO: return "auto";
    case QUARNEL_LED_ON: return "on";
    case QUARNEL_LED_OFF: return "off";
    default: return "default";
    }
}

std::string StatusLine(const PlayStatus& s, std::size_t width)
{
    // In the order shown; on a narrow terminal the highest ranks go first,
    // and the line is cut only when the fields of rank 0 do not fit.
    struct Field {
        int Rank;
        std::string Text;
    };
    char text[64];
    std::vector<Field> fields;
    if (s.Paused)
        fields.push_back({0, "PAUSED"});
    // Both numbers take the same width, so the fields after them do not shift as the position
    // advances: position 7 of 120 is "007/120".
    const int digits = s.SongLength > 99 ? 3 : 2;
    std::snprintf(text, sizeof text, "pos %0*d/%0*d", digits, s.Position, digits, s.SongLength);
    fields.push_back({0, text});
    std::snprintf(text, sizeof text, "pat %02d", s.Pattern);
    fields.push_back({7, text});
    std::snprintf(text, sizeof text, "row %02d", s.Row);
    fields.push_back({0, text});
    std::snprintf(text, sizeof text, "spd %d/%d", s.Speed, s.Tempo);
    fields.push_back({6, text});
    // A negative total has to be caught here, since MinutesSeconds would show it as 0:00.
    fields.push_back({0, MinutesSeconds(s.Elapsed, s.Rate) + "/" +
                             (s.Total < 0 ? std::string("endless") : MinutesSeconds(s.Total, s.Rate))});
    std::string meters = "[";
    // The second bound keeps a larger channel count from reading past the arrays.
    for (int c = 0; c < s.Channels && c < METERCHANNELS; c++)
        meters += MeterMark(s.Volume[c], s.Muted[c]);
    fields.push_back({1, meters + "]"});
    fields.push_back({3, FilterName(s.Filter)});
    // The LED as it acts: the default is auto with a filter, off without.
    const int led = s.Led != QUARNEL_LED_DEFAULT ? s.Led : s.Filter == QUARNEL_FILTER_NONE ? QUARNEL_LED_OFF : QUARNEL_LED_AUTO;
    fields.push_back({4, std::string("LED ") + LedName(led) + (s.LedActive ? " (lit)" : " (dark)")});
    // The plus flag prints a sign for gains of zero and above too: "+0 dB".
    std::snprintf(text, sizeof text, "%+g dB", static_cast<double>(s.GainDb));
    fields.push_back({2, text});
    if (s.Looping)
        fields.push_back({5, "loop"});

    // One column stays free, so width 80 leaves 79 characters; width 0 means no limit.
    const std::size_t room = width > 0 ? width - 1 : ~std::size_t{0};
    std::string line;
    // Starts at the highest rank used above; a field ranked 8 would never show. Each pass rebuilds
    // the line from all the fields, so those left keep their order: the first drop takes only the
    // pattern, the next the speed too.
    for (int highest = 7; highest >= 0; highest--) {
        line.clear();
        for (const Field& f : fields)
            if (f.Rank <= highest)
                line += (line.empty() ? "" : " ") + f.Text;
        if (line.size() <= room)
            return line;
    }
    // Reached only when the rank 0 fields alone exceed the room, so this shortens and never pads.
    line.resize(room);
    return line;
}

std::string ModuleHeader(const quarnel_module* m, const std::string& shownPath, int index, int count, int rate)
{
    const int songs = quarnel_subsong_count(m);
    std::string text = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + shownPath + "\n";
    text += "  Title:    " + TitleOr(m, shownPath) + "\n";
    text += std::string("  Format:   ") + quarnel_format_name(m) + " (" + quarnel_format_tag(m) + "), " +
            std::to_string(quarnel_channel_count(m)) + " channels, " + std::to_string(quarnel_sample_count(m)) +
            " samples\n";
    text += "  Length:   " + std::to_string(quarnel_song_length(m)) + " positions, " +
            MinutesSeconds(quarnel_total_frames(m), rate);
    // Subsongs count from 0, unlike the module index above: the second of three reads "subsong 1
    // of 0-2".
    if (songs > 1)
        text += " (subsong " + std::to_string(quarnel_subsong(m)) + " of 0-" + std::to_string(songs - 1) + ")";
    text += "\n";
    return text;
}

std::string SampleList(const quarnel_module* m)
{
    std::string text;
    for (int i = 1; i <= quarnel_sample_count(m); i++) {
        const char* name = quarnel_sample_name(m, i);
        // Skipped slots keep their numbers, so the list may jump from 03 to 07.
        if (*name == 0 && quarnel_sample_length(m, i) <= 0)
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "  %02d ", i);
        text += number + std::string(name) + "\n";
    }
    return text;
}

std::string PlainLine(const quarnel_module* m, const std::string& shownPath, int rate)
{
    return "Playing: " + TitleOr(m, shownPath) + " (" + MinutesSeconds(quarnel_total_frames(m), rate) + ")\n";
}

std::string KeysHelpLine()
{
    return "keys: space pause  q quit  n next  p previous  <- -> position  , . 10 s  < > subsong  L loop  "
           "1-9 0 m+number mute  ! unmute  f filter  l LED  + - gain  i samples  h help\n";
}
