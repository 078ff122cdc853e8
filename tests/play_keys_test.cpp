// quarnel-play's pieces that need no sound card: the keys decoded from what a
// terminal sends, the status line, the playlist's order and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/play/keys.h"
#include "app/play/options.h"
#include "app/play/playlist.h"
#include "app/play/status.h"

namespace {

// One row of the decoder table. What and Consumed are read together: Key::None with Consumed 0
// means the bytes are kept until more arrive, while Key::None with a count means those bytes are
// swallowed without effect. Channel counts from 0, so the digit 1 gives 0 and the digit 0 gives 9.
struct KeyCase {
    const char* Name;
    std::string Bytes;
    bool More;             // more bytes may still come
    Key What;
    int Channel;
    std::size_t Consumed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Failures then print the row's name instead of the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

// Several rows differ in More alone: a lone ESC waits while bytes may follow and is Quit once none
// can. Trailing bytes such as the q after an arrow check that the next key is left in the buffer,
// and "m12" gives up just its m, so the digits remain for the caller. When adding rows, mind that
// a hex escape takes in any hex digit after it: ESC followed by a letter A to F must be split into
// two string literals.
const KeyCase KEYS[] = {
    {"Space", " ", true, Key::Pause, 0, 1},
    {"Q", "q", true, Key::Quit, 0, 1},
    {"EnterIsNext", "\r", true, Key::Next, 0, 1},
    {"OneMutesTheFirstChannel", "1x", true, Key::Mute, 0, 1},
    {"ZeroMutesTheTenth", "0", true, Key::Mute, 9, 1},
    {"Plus", "+", true, Key::GainUp, 0, 1},
    {"Minus", "-", true, Key::GainDown, 0, 1},
    {"RightArrow", "\x1b[C", true, Key::Right, 0, 3},
    {"LeftArrow", "\x1b[Dq", true, Key::Left, 0, 3},
    {"ApplicationModeArrow", "\x1bOD", true, Key::Left, 0, 3},
    {"ArrowWithModifiers", "\x1b[1;5C", true, Key::Right, 0, 6},
    {"OtherSequenceSwallowedWhole", "\x1b[15~q", true, Key::None, 0, 5},
    {"LoneEscWaitsForMore", "\x1b", true, Key::None, 0, 0},
    {"LoneEscAloneIsQuit", "\x1b", false, Key::Quit, 0, 1},
    {"CutSequenceWaits", "\x1b[1;", true, Key::None, 0, 0},
    {"CutSequenceSwallowedWhenNothingFollows", "\x1b[1;", false, Key::None, 0, 4},
    {"EscThenKeyIsQuitFirst", "\x1bn", true, Key::Quit, 0, 1},
    {"UnknownByte", "z", true, Key::None, 0, 1},
    {"SmallLIsTheLed", "l", true, Key::Led, 0, 1},
    {"CapitalLIsTheLoop", "L", true, Key::Loop, 0, 1},
    {"CommaSeeksBack", ",", true, Key::SeekBack, 0, 1},
    {"PointSeeksOn", ".", true, Key::SeekOn, 0, 1},
    {"LessThanIsTheSubsongBefore", "<", true, Key::SubsongBack, 0, 1},
    {"GreaterThanIsTheSubsongAfter", ">", true, Key::SubsongOn, 0, 1},
    {"MStartsAChannelNumber", "m12", true, Key::MuteNumber, 0, 1},
    {"BangUnmutesAll", "!", true, Key::UnmuteAll, 0, 1},
};

class Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Keys, DecodeAsTheTerminalSendsThem)
{
    const KeyCase& c = GetParam();
    const DecodedKey k =
        DecodeKey(reinterpret_cast<const unsigned char*>(c.Bytes.data()), c.Bytes.size(), c.More);
    EXPECT_EQ(k.What, c.What);
    EXPECT_EQ(k.Consumed, c.Consumed);
    // Channel has a meaning for Mute alone; the 0 in the other rows is filler and is not compared.
    if (c.What == Key::Mute) {
        EXPECT_EQ(k.Channel, c.Channel);
    }
}

// The row names become test name suffixes, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Keys, testing::ValuesIn(KEYS),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST(StatusLine, ShowsEveryFieldAndNeverWraps)
{
    // One status is changed step by step, so each later expectation also carries the settings made
    // before it.
    PlayStatus s;
    s.Position = 3;
    s.SongLength = 17;
    s.Pattern = 12;
    s.Row = 45;
    s.Speed = 6;
    s.Tempo = 125;
    // Times are counted in frames. This is one frame short of 42 seconds and must still show 0:41,
    // so seconds are cut off, not rounded.
    s.Elapsed = 41 * 48000 + 47999;
    s.Total = 133 * 48000;
    s.Channels = 5;
    // One value for each meter sign: 0 gives a point, 1 a minus, 32 an equals sign and 64 a hash.
    // The fifth channel is also at 64 but muted, and its x must win over the volume.
    const int volumes[] = {0, 1, 32, 64, 64};
    std::copy(volumes, volumes + 5, s.Volume);
    s.Muted[4] = true;
    s.Filter = QUARNEL_FILTER_A500;
    s.Led = QUARNEL_LED_AUTO;
    s.GainDb = 3;
    EXPECT_EQ(StatusLine(s, 200), "pos 03/17 pat 12 row 45 spd 6/125 0:41/2:13 [.-=#x] a500 LED auto (dark) +3 dB");
    s.LedActive = true;
    EXPECT_NE(StatusLine(s, 200).find("LED auto (lit)"), std::string::npos);
    s.Paused = true;
    // rfind with start 0 can match only at the beginning, so this checks that the line starts with
    // PAUSED.
    EXPECT_EQ(StatusLine(s, 200).rfind("PAUSED pos 03/17", 0), 0u);
    // Minutes run on past 59 without turning into hours.
    EXPECT_EQ(MinutesSeconds(125 * 60 * 48000, 48000), "125:00");
    s.Total = -1;
    s.Looping = true;
    EXPECT_NE(StatusLine(s, 200).find("0:41/endless"), std::string::npos);
    EXPECT_NE(StatusLine(s, 200).find(" loop"), std::string::npos);
}

// How a line fits each width, for a module as most are (a few minutes,
// default speed) and with the widest values a module can show: every field
// fits 80 columns with four channels and 100 with eight, and where there is
// no room the least important fields are left out first.
TEST(StatusLine, FitsEightyColumnsWithFourChannelsAndAHundredWithEight)
{
    // Speed and Tempo keep their defaults here, which the expected lines show as 6/125.
    PlayStatus usual;
    usual.Position = 12;
    usual.SongLength = 34;
    usual.Pattern = 23;
    usual.Row = 63;
    usual.Elapsed = 221 * 48000;
    usual.Total = 253 * 48000;
    usual.Filter = QUARNEL_FILTER_A1200;
    usual.Led = QUARNEL_LED_AUTO;
    usual.GainDb = -12;
    PlayStatus widest = usual;
    widest.Position = 126;
    widest.SongLength = 127;
    widest.Pattern = 99;
    widest.Speed = 31;
    widest.Tempo = 255;
    widest.Elapsed = widest.Total = 999 * 48000;
    // A line may have at most Width - 1 characters. The first row has exactly 79; PAUSED and its
    // space add 7, which leaving out the pattern wins back. After the pattern go the speed, the
    // LED, the filter and the gain. At width 40 the line without the filter is still 40 long, so
    // the gain goes too. At width 20 the text is simply cut at 19 characters, which leaves the
    // space at its end.
    const struct {
        const PlayStatus* Status;
        int Channels;
        bool Paused;
        std::size_t Width;
        std::string Line;
    } cases[] = {
        {&usual, 4, false, 80, "pos 12/34 pat 23 row 63 spd 6/125 3:41/4:13 [....] a1200 LED auto (dark) -12 dB"},
        {&usual, 8, false, 100, "pos 12/34 pat 23 row 63 spd 6/125 3:41/4:13 [........] a1200 LED auto (dark) -12 dB"},
        {&usual, 4, true, 80, "PAUSED pos 12/34 row 63 spd 6/125 3:41/4:13 [....] a1200 LED auto (dark) -12 dB"},
        {&widest, 4, false, 80, "pos 126/127 row 63 spd 31/255 16:39/16:39 [....] a1200 LED auto (dark) -12 dB"},
        {&widest, 8, true, 100,
         "PAUSED pos 126/127 pat 99 row 63 spd 31/255 16:39/16:39 [........] a1200 LED auto (dark) -12 dB"},
        {&widest, 4, true, 80, "PAUSED pos 126/127 row 63 16:39/16:39 [....] a1200 LED auto (dark) -12 dB"},
        {&usual, 4, false, 60, "pos 12/34 row 63 3:41/4:13 [....] a1200 -12 dB"},
        {&usual, 4, false, 40, "pos 12/34 row 63 3:41/4:13 [....]"},
        {&widest, 4, false, 20, "pos 126/127 row 63 "},
    };
    for (const auto& c : cases) {
        // Rows share the two statuses through pointers, so Channels and Paused are set on a copy.
        PlayStatus s = *c.Status;
        s.Channels = c.Channels;
        s.Paused = c.Paused;
        const std::string line = StatusLine(s, c.Width);
        EXPECT_EQ(line, c.Line) << c.Width;
        EXPECT_LT(line.size(), c.Width);
    }
}

TEST(Playlist, GoesInOrderRepeatsAndShufflesEveryModuleOncePerRound)
{
    Playlist plain(3, false, false, 1);
    // Current is valid before the first Next, so the first module is noted ahead of the loop.
    std::vector<std::size_t> seen = {plain.Current()};
    while (plain.Next())
        seen.push_back(plain.Current());
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
    // The Next that failed must not have moved past the end: stepping back from module 2 has to
    // give 1.
    EXPECT_TRUE(plain.Previous());
    EXPECT_EQ(plain.Current(), 1u);

    Playlist shuffled(20, true, true, 7);
    // Each pass begins on its round's first module, so 19 steps see the whole round. The Next at
    // the end of the pass crosses into the following round and supplies the first module of the
    // next pass.
    for (int round = 1; round <= 2; round++) {
        std::vector<std::size_t> order = {shuffled.Current()};
        for (int i = 1; i < 20; i++) {
            ASSERT_TRUE(shuffled.Next());
            order.push_back(shuffled.Current());
        }
        EXPECT_EQ(shuffled.Round(), round);
        // Twenty entries that sort to 0 through 19 prove that no module was repeated or left out.
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); i++)
            EXPECT_EQ(sorted[i], i);
        EXPECT_NE(order, sorted) << "twenty modules keep their order only once in 20! shuffles";
        ASSERT_TRUE(shuffled.Next()) << "--repeat starts another round";
    }
}

// One command line, without the program name, and the exact message it must give.
struct OptionCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Error;   // empty: accepted
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.Name; }

// Messages name the long option and put a space before the value however it was typed, so "-l0"
// and "--loops=2x" both report --loops. A missing value is reported under the name typed, as in
// "-l needs a value". Numeric rows mostly sit just outside a limit, such as 0 and 101 for 1 to
// 100.
const OptionCase OPTIONS[] = {
    {"NoModule", {}, "no module given (see --help)"},
    {"Unknown", {"--loud", "a.mod"}, "unknown option --loud (see --help)"},
    {"LoopsRange", {"--loops", "0", "a.mod"}, "--loops 0: give a whole number from 1 to 100"},
    {"LoopsDigitsOnly", {"--loops=2x", "a.mod"}, "--loops 2x: give a whole number from 1 to 100"},
    {"SubsongNegative", {"--subsong", "-1", "a.mod"}, "--subsong -1: give a whole number from 0 to 127"},
    {"FlagWithValue", {"--shuffle=yes", "a.mod"}, "--shuffle takes no value"},
    {"MissingValue", {"a.mod", "--gain"}, "--gain needs a value"},
    {"SeparationRange", {"--separation", "2", "a.mod"}, "--separation 2: give a number from -1 to 1"},
    {"FilterWord", {"--filter", "a600", "a.mod"}, "--filter a600: give none, a500 or a1200"},
    {"LedWord", {"--led=default", "a.mod"}, "--led default: give auto, on or off"},
    {"Rate", {"--rate", "7999", "a.mod"}, "--rate 7999: give a whole number of frames per second from 8000 to 192000"},
    {"Gain", {"--gain", "25", "a.mod"}, "--gain 25: give a number of dB from -60 to 24"},
    {"Engine", {"--engine=ring", "a.mod"}, "--engine ring: give exact or steps"},
    {"ShortLoopsTakeTheirValue", {"-l", "101", "a.mod"}, "--loops 101: give a whole number from 1 to 100"},
    {"ShortLoopsJoined", {"-l0", "a.mod"}, "--loops 0: give a whole number from 1 to 100"},
    {"ShortLoopsWithoutValue", {"a.mod", "-l"}, "-l needs a value"},
    {"UnknownShort", {"-x", "a.mod"}, "unknown option -x (see --help)"},
    {"ShortFlagsTogether", {"-rz", "a.mod"}, ""},
    {"ShortHelpNeedsNoModule", {"-h"}, ""},
    {"ShortVersionNeedsNoModule", {"-V"}, ""},
    {"ListDevicesNeedsNoModule", {"--list-devices"}, ""},
    {"DashAloneIsAModule", {"-"}, ""},
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreReadOrRefusedWithOneLine)
{
    const OptionCase& c = GetParam();
    std::vector<std::string> args = {"quarnel-play"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // The pointers lead into the strings of args, so args must not grow or change until parsing is
    // done. No null pointer follows the last one, unlike in main, so the parser has to stop by the
    // count.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    PlayOptions o;
    std::string error;
    // Success and an empty message must go together; the next check also fails if an accepted line
    // leaves a message behind.
    EXPECT_EQ(ParsePlayOptions(static_cast<int>(argv.size()), argv.data(), o, error), c.Error.empty());
    EXPECT_EQ(error, c.Error);
}

INSTANTIATE_TEST_SUITE_P(Table, Options, testing::ValuesIn(OPTIONS),
                         [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.Name); });

// A plain TEST may share the name Options with the fixture, because the parameterized tests are
// registered under Table/Options.
TEST(Options, GoStraightIntoTheLibrarysSettings)
{
    // Mixes joined and separate values, and gives negative numbers as separate values, which must
    // not be taken for options. After the bare double dash everything is a module, even "-r".
    std::vector<std::string> args = {"quarnel-play", "--loops=3", "--subsong", "2", "--separation", "-0.25",
                                     "--clock", "pal", "--rate", "44100", "--filter=a1200", "--led", "on",
                                     "--gain", "-6.5", "--shuffle", "--device", "hw:1", "a.mod", "--", "--b.mod",
                                     "-r"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    PlayOptions o;
    std::string error;
    ASSERT_TRUE(ParsePlayOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.Settings.loops, 3);
    EXPECT_EQ(o.Settings.subsong, 2);
    // -0.25, like the gain of -6.5 below, is exact in binary, so comparing for equality holds.
    EXPECT_EQ(o.Settings.separation, -0.25f);
    EXPECT_EQ(o.Settings.clock, QUARNEL_CLOCK_PAL);
    EXPECT_EQ(o.Settings.rate, 44100);
    EXPECT_EQ(o.Settings.filter, QUARNEL_FILTER_A1200);
    EXPECT_EQ(o.Settings.led, QUARNEL_LED_ON);
    EXPECT_EQ(o.Settings.gain_db, -6.5f);
    EXPECT_TRUE(o.Shuffle);
    // The "-r" after the double dash must not have switched this on.
    EXPECT_FALSE(o.Repeat);
    EXPECT_EQ(o.Device, "hw:1");
    EXPECT_EQ(o.Modules, (std::vector<std::string>{"a.mod", "--b.mod", "-r"}));

    std::vector<std::string> shortArgs = {"quarnel-play", "-l3", "-zr", "a.mod"};
    // The old pointers lead into the first argument list and have to go before the new ones are
    // added.
    argv.clear();
    for (std::string& a : shortArgs)
        argv.push_back(a.data());
    // A fresh object, so that loops and shuffle cannot be left over from the first parse.
    PlayOptions s;
    ASSERT_TRUE(ParsePlayOptions(static_cast<int>(argv.size()), argv.data(), s, error)) << error;
    EXPECT_EQ(s.Settings.loops, 3);
    EXPECT_TRUE(s.Shuffle && s.Repeat);
}

}  // namespace
