// The GNU-style command lines of the programs, read one way everywhere:
// "--name value" and "--name=value", short options ("-h", "-l 2", "-l2",
// "-rz") standing for long ones, "--" ends the options, "-" alone is an
// argument, and whole numbers and decimals are written in digits only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Playthroughs an option may ask for.
constexpr int MAXLOOPS = 100;
// Subsongs start at distinct song positions, of which there are 128.
constexpr int MAXSUBSONG = 127;

// What a program's command line holds, told to ScanArgs.
struct ArgHandlers {
    // True for the options that take no value, and for those that take one.
    std::function<bool(const std::string& name)> IsFlag, IsValued;
    // Takes an option with its value ("" for a flag); false with a one-line
    // explanation in error.
    std::function<bool(const std::string& name, const std::string& value, std::string& error)> Take;
    // Takes an argument that is not an option.
    std::function<void(const std::string& arg)> Positional;
    // The long option a short one's letter stands for; "" for none.
    std::function<std::string(char letter)> Short = [](char) { return std::string(); };
};

// Walks argv[1 .. argc - 1]; false with a one-line explanation in error at
// the first unknown or misused option, or the first a handler refuses.
bool ScanArgs(int argc, char** argv, const ArgHandlers& handlers, std::string& error);

// A whole number made of digits only, at most max.
bool ParseCount(const std::string& text, std::int64_t max, std::int64_t& value);
// A count option's value, low to high into to; false with the line that says so.
bool ParseWhole(const std::string& name, const std::string& value, int low, int high, int& to, std::string& error);
// A number in plain decimal notation: an optional sign, digits and at most
// one point; no hexadecimal, exponent, infinity or blank.
bool ParseDecimal(const std::string& text, double& value);

// The letters every program takes: -h for --help and -V for --version.
std::string HelpAndVersionLetters(char letter);
