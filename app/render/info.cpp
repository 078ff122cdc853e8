/*
 * Describes an open module twice over, as aligned text for reading and as a single JSON object,
 * from the same library queries. The caller supplies what depends on its options: the frames to
 * render, the rate and the subsong lengths. The two forms differ in what they leave out: the text
 * skips empty sample slots and subsongs without a supplied length, while the JSON lists them all
 * and writes null for a negative or absent length. Neither changes the module nor prints anything.
 */
#include "app/render/info.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

namespace {

// Positions played: playback wraps at min(song length, 128).
constexpr int ORDERSLOTS = 128;
// A loop of this length or less is none.
constexpr long NOLOOPBYTES = 2;

// Bounds the order list in both forms; the song length itself is still reported in full. A length
// of 130 lists 128 orders, a length of 20 lists 20.
int PlayedPositions(const quarnel_module* m)
{
    const int length = quarnel_song_length(m);
    return length < ORDERSLOTS ? length : ORDERSLOTS;
}

// A slot a module leaves unused: no name and no data.
bool EmptySample(const quarnel_module* m, int sample)
{
    return *quarnel_sample_name(m, sample) == 0 && quarnel_sample_length(m, sample) <= 0;
}

// A negative count means no end and must be caught before formatting. The rate has to be above
// zero, as it divides: 72000 frames at 48000 give "72000 frames (1.500 s)".
std::string Duration(std::int64_t frames, int rate)
{
    if (frames < 0)
        return "endless";
    char text[64];
    std::snprintf(text, sizeof text, "%lld frames (%.3f s)", static_cast<long long>(frames),
                  static_cast<double>(frames) / rate);
    return text;
}

// The last part of a path, the file's own name.
std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string InfoText(const quarnel_module* m, const std::string& shownPath,
                     const std::vector<std::int64_t>& subsongFrames, std::int64_t frames, int rate)
{
    char line[160];
    std::string text = "File:        " + shownPath + "\n";
    text += std::string("Title:       ") +
            (*quarnel_title(m) ? std::string(quarnel_title(m)) : "(untitled) " + BaseName(shownPath)) + "\n";
    text += std::string("Format:      ") + quarnel_format_name(m) + " (" + quarnel_format_tag(m) + ")\n";
    text += "Channels:    " + std::to_string(quarnel_channel_count(m)) + "\n";
    text += std::string("Timing:      ") + quarnel_timing(m) +
            (std::strcmp(quarnel_timing(m), "vblank") == 0 ? " (every F sets the speed)" : "") + "\n";
    text += "Samples:     " + std::to_string(quarnel_sample_count(m)) + " slots\n";
    for (int i = 1; i <= quarnel_sample_count(m); i++) {
        if (EmptySample(m, i))
            continue;
        // This text stays unless the loop is longer than NOLOOPBYTES: a loop length of 2 still
        // reads "no loop", 4 from offset 100 reads "loop 100 +4".
        char loop[40] = "no loop";
        if (quarnel_sample_loop_length(m, i) > NOLOOPBYTES)
            std::snprintf(loop, sizeof loop, "loop %ld +%ld", quarnel_sample_loop_start(m, i),
                          quarnel_sample_loop_length(m, i));
        // Fixed widths keep the columns aligned from slot to slot. The name is appended outside
        // the buffer, so its length cannot get it cut.
        std::snprintf(line, sizeof line, "  %2d  length %6ld  %-18s  volume %3d  finetune %+d  ", i,
                      quarnel_sample_length(m, i), loop, quarnel_sample_volume(m, i), quarnel_sample_finetune(m, i));
        text += line + std::string(quarnel_sample_name(m, i)) + "\n";
    }
    text += "Song length: " + std::to_string(quarnel_song_length(m)) + " positions, " +
            std::to_string(quarnel_pattern_count(m)) + " patterns stored\n";
    // One space shorter than the other labels, because each order brings its own leading space;
    // the first value still lines up with those above.
    text += "Order list: ";
    for (int p = 0; p < PlayedPositions(m); p++)
        text += " " + std::to_string(quarnel_order(m, p));
    text += "\n";
    const int songs = quarnel_subsong_count(m);
    text += "Subsongs:    " + std::to_string(songs) + ", starting at position";
    for (int s = 0; s < songs; s++)
        text += (s ? ", " : " ") + std::to_string(quarnel_subsong_start(m, s));
    text += "; rendering subsong " + std::to_string(quarnel_subsong(m)) + "\n";
    // Stops at the shorter of the two counts, so a vector with fewer lengths than the module has
    // subsongs is not read past its end.
    for (int s = 0; s < songs && s < static_cast<int>(subsongFrames.size()); s++) {
        std::snprintf(line, sizeof line, "  %3d  position %3d  ", s, quarnel_subsong_start(m, s));
        text += line + Duration(subsongFrames[s], rate) + "\n";
    }
    text += "Playthrough: " + Duration(quarnel_playthrough_frames(m), rate) + "\n";
    // The cap is mentioned only when the rendering has the library's own total length; a different
    // length asked for explicitly ends for another reason.
    text += "Rendering:   " + Duration(frames, rate) + " at " + std::to_string(rate) + " frames/s" +
            (quarnel_total_capped(m) && frames == quarnel_total_frames(m) ? ", stopped at the cap" : "") + "\n";
    return text;
}

std::string InfoJson(const quarnel_module* m, const std::string& path, const std::vector<std::int64_t>& subsongFrames,
                     std::int64_t frames, int rate)
{
    // Keys in the order the text shows them.
    using json = nlohmann::ordered_json;
    // Empty slots are kept here, so sample number n is at index n - 1. The loop length is given as
    // stored, without the NOLOOPBYTES test of the text.
    json samples = json::array();
    for (int i = 1; i <= quarnel_sample_count(m); i++)
        samples.push_back({{"number", i},
                           {"name", quarnel_sample_name(m, i)},
                           {"length", quarnel_sample_length(m, i)},
                           {"loop_start", quarnel_sample_loop_start(m, i)},
                           {"loop_length", quarnel_sample_loop_length(m, i)},
                           {"volume", quarnel_sample_volume(m, i)},
                           {"finetune", quarnel_sample_finetune(m, i)}});
    json orders = json::array();
    for (int p = 0; p < PlayedPositions(m); p++)
        orders.push_back(quarnel_order(m, p));
    json subsongs = json::array();
    for (int s = 0; s < quarnel_subsong_count(m); s++) {
        // A subsong without a supplied length counts as -1, which becomes null in both fields
        // below rather than a negative number.
        const std::int64_t length = s < static_cast<int>(subsongFrames.size()) ? subsongFrames[s] : -1;
        // Both branches are wrapped in json because the conditional operator needs one common type
        // for null and a number.
        subsongs.push_back({{"number", s},
                            {"start", quarnel_subsong_start(m, s)},
                            {"frames", length < 0 ? json(nullptr) : json(length)},
                            {"seconds", length < 0 ? json(nullptr) : json(static_cast<double>(length) / rate)}});
    }
    // A braced list whose elements are all pairs starting with a string becomes a JSON object,
    // hence the nested braces for the format.
    const json info = {
        {"file", path},
        {"title", quarnel_title(m)},
        {"format", {{"name", quarnel_format_name(m)}, {"tag", quarnel_format_tag(m)}}},
        {"channels", quarnel_channel_count(m)},
        {"timing", quarnel_timing(m)},
        {"samples", samples},
        {"song_length", quarnel_song_length(m)},
        {"orders", orders},
        {"patterns", quarnel_pattern_count(m)},
        {"subsongs", subsongs},
        {"subsong", quarnel_subsong(m)},
        {"rate", rate},
        {"playthrough_frames", quarnel_playthrough_frames(m)},
        {"frames", frames < 0 ? json(nullptr) : json(frames)},
        {"capped", quarnel_total_capped(m) == 1 && frames == quarnel_total_frames(m)},
    };
    // Without an indent argument dump writes everything on one line and escapes line breaks inside
    // strings. It throws on a string that is not valid UTF-8, so the path has to be converted
    // before the call, as Inform does with ValidUtf8.
    return info.dump() + "\n";
}
