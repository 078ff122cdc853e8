#include "app/play/status.h"

#include <cstdio>

namespace {

// Meter steps by volume: silent, then a third of the range per mark.
constexpr int METERSTEPS = 3;
constexpr int FULLVOLUME = 64;

char MeterMark(int volume, bool muted)
{
    static const char MARKS[METERSTEPS + 1] = {'.', '-', '=', '#'};
    if (muted)
        return 'x';
    if (volume <= 0)
        return MARKS[0];
    const int step = 1 + (volume - 1) * METERSTEPS / FULLVOLUME;
    return MARKS[step > METERSTEPS ? METERSTEPS : step];
}

}  // namespace

std::string MinutesSeconds(std::int64_t frames, int rate)
{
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
    char head[160];
    std::snprintf(head, sizeof head, "%spos %03d/%03d pat %03d row %02d spd %d/%d %s/%s [", s.Paused ? "PAUSED " : "",
                  s.Position, s.SongLength, s.Pattern, s.Row, s.Speed, s.Tempo,
                  MinutesSeconds(s.Elapsed, s.Rate).c_str(), MinutesSeconds(s.Total, s.Rate).c_str());
    std::string line = head;
    for (int c = 0; c < s.Channels && c < METERCHANNELS; c++)
        line += MeterMark(s.Volume[c], s.Muted[c]);
    char tail[96];
    std::snprintf(tail, sizeof tail, "] %s LED %s (%s) %+g dB", FilterName(s.Filter), LedName(s.Led),
                  s.LedActive ? "lit" : "dark", static_cast<double>(s.GainDb));
    line += tail;
    if (width > 0 && line.size() > width - 1)
        line.resize(width - 1);
    return line;
}

std::string ModuleHeader(const quarnel_module* m, const std::string& shownPath, int index, int count, int rate)
{
    const int songs = quarnel_subsong_count(m);
    std::string text = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + shownPath + "\n";
    text += std::string("  Title:    ") + quarnel_title(m) + "\n";
    text += std::string("  Format:   ") + quarnel_format_name(m) + " (" + quarnel_format_tag(m) + "), " +
            std::to_string(quarnel_channel_count(m)) + " channels, " + std::to_string(quarnel_sample_count(m)) +
            " samples\n";
    text += "  Length:   " + std::to_string(quarnel_song_length(m)) + " positions, " +
            MinutesSeconds(quarnel_total_frames(m), rate);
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
        if (*name == 0 && quarnel_sample_length(m, i) <= 0)
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "  %02d ", i);
        text += number + std::string(name) + "\n";
    }
    return text;
}

std::string PlainLine(const quarnel_module* m, int rate)
{
    return std::string("Playing: ") + quarnel_title(m) + " (" + MinutesSeconds(quarnel_total_frames(m), rate) + ")\n";
}

std::string KeysHelpLine()
{
    return "keys: space pause  q quit  n next  p previous  <- -> position  1-9 0 mute  f filter  l LED  "
           "+ - gain  i samples  h help\n";
}
