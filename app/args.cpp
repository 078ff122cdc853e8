/*
 * Walks the arguments once, left to right, and hands what it finds to the caller's handlers, which
 * know the option names. Short letters are turned into long names first, so both spellings reach
 * the same Take. The scan stops at the first failure, and options taken before it stay taken. The
 * number parsers check the characters themselves and leave their output untouched on failure.
 */
#include "app/args.h"

#include <cerrno>
#include <cstdlib>

bool ScanArgs(int argc, char** argv, const ArgHandlers& handlers, std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // A lone "-" fails the size test and ends up in Positional; a second dash leaves the
        // argument to the long-option code.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
            for (std::size_t at = 1; at < arg.size(); at++) {
                const std::string name = handlers.Short(arg[at]);
                if (name.empty()) {
                    error = std::string("unknown option -") + arg[at] + " (see --help)";
                    return false;
                }
                if (handlers.IsFlag(name)) {
                    if (!handlers.Take(name, "", error))
                        return false;
                    continue;
                }
                // The rest of the cluster is the value: if r is a flag and l takes a value, "-rl2"
                // takes r, then l with "2". With nothing left, the next argument is used whatever
                // it looks like, even "--".
                std::string value = arg.substr(at + 1);
                if (value.empty()) {
                    if (i + 1 >= argc) {
                        error = std::string("-") + arg[at] + " needs a value";
                        return false;
                    }
                    value = argv[++i];
                }
                if (!handlers.Take(name, value, error))
                    return false;
                break;
            }
            continue;
        }
        if (optionsEnded || arg.compare(0, 2, "--") != 0) {
            handlers.Positional(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        // Without "=", eq is npos and substr keeps the whole argument.
        const std::string name = arg.substr(0, eq);
        if (handlers.IsFlag(name)) {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            if (!handlers.Take(name, "", error))
                return false;
            continue;
        }
        if (!handlers.IsValued(name)) {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        std::string value;
        // "--name=" hands on an empty value instead of reaching for the next argument.
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (!handlers.Take(name, value, error))
            return false;
    }
    return true;
}

bool ParseCount(const std::string& text, std::int64_t max, std::int64_t& value)
{
    // strtoll would skip leading blanks and accept a sign, so the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno tells of overflow, and *end of trailing text such as the "x" in "12x".
    if (errno != 0 || *end != 0 || v > max)
        return false;
    value = v;
    return true;
}

bool ParseWhole(const std::string& name, const std::string& value, int low, int high, int& to, std::string& error)
{
    std::int64_t v = 0;
    // high caps v, so the cast to int below loses nothing.
    if (!ParseCount(value, high, v) || v < low) {
        error = name + " " + value + ": give a whole number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    to = static_cast<int>(v);
    return true;
}

bool ParseDecimal(const std::string& text, double& value)
{
    std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); i++) {
        if (text[i] >= '0' && text[i] <= '9')
            digits++;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    // "5." and ".5" pass; "", "-" and "." hold no digit and fail.
    if (digits == 0)
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string HelpAndVersionLetters(char letter)
{
    return letter == 'h' ? "--help" : letter == 'V' ? "--version" : "";
}
