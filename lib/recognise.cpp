#include "lib/recognise.h"

std::string ModuleRefusal(const PreparedModule& module)
{
    const ModuleFormat& f = module.Format;
    if (f.Playable)
        return "";
    if (f.What == "empty")
        return "the file is empty";
    if (f.NoPatterns)
        return "the file holds no pattern data";
    return "not a MOD module" + (f.What.empty() ? std::string() : " (it is " + f.What + ")");
}

std::string FormatName(const PreparedModule& module) { return module.Format.Tracker; }
