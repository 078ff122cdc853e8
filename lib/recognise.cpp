#include "lib/recognise.h"

std::string ModuleRefusal(const PreparedModule& module)
{
    const ModuleFormat& f = module.Format;
    if (f.Playable)
        return "";
    if (f.What == "empty")
        return "the file is empty";
    return "not a MOD module" + (f.What.empty() ? std::string() : " (it is " + f.What + ")");
}

std::string FormatName(const PreparedModule& module)
{
    const ModuleFormat& f = module.Format;
    if (f.Samples == 15)
        return "Soundtracker";
    if (f.Tag == "FLT4" || f.Tag == "FLT8")
        return "Startrekker";
    if (f.UnknownTag)
        return "ProTracker (unknown tag)";
    if (f.Channels != 4)
        return std::to_string(f.Channels) + "-channel MOD";
    return "ProTracker";
}
