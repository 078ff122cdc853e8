// The command line of the real binary: what each argument prints, on which
// stream, with which status. Every run sees an ALSA set-up without a usable
// device, so a run that reaches the audio set-up ends there with the four
// no-device lines, and one that must not reach it would show them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "player/image.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"

namespace {

const std::string USAGE = "Usage: quarnel [<mod name>|OPTION]\n"
                          "quarnel --help for help\n";
const std::string HELP = "Usage: quarnel [<mod name>|OPTION]\n"
                         "\n"
                         "An Amiga MOD file player that tries to replicate the authentic sound\n"
                         "charateristics of an Amiga via software emulation of the Paula chip.\n"
                         "\n"
                         "OPTIONS\n"
                         "--about            displays about message\n"
                         "--help             displays this help message\n"
                         "--device NAME      plays through the output device NAME or number NAME\n"
                         "                   (default: the audio system's default device)\n"
                         "--list-devices     lists the output devices\n"
                         "-h                 the same as --help\n"
                         "-V, --version      displays the version\n";
const std::string NODEVICE = "Error: No default output device.\n"
                             "An error occured while using the portaudio stream\n"
                             "Error number: 0\n"
                             "Error message: Success\n";
const std::string NOFILE = "fopen: No such file or directory\n";

// "@" in an argument or an expected text stands for the test's directory.
struct CliCase {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::string Out;
    std::string Err;
    long PipeBytes = -1;  // when not negative, "@/pipe" is a FIFO fed with this many bytes
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.Name; }

std::string CutLine(const std::string& path)
{
    return "quarnel: " + path + " is larger than 4 MiB; playing its first 4194304 bytes\n";
}

// size bytes of a module tagged "M.K.", its patterns and samples all 1s.
std::string TaggedModule(std::size_t size)
{
    std::string bytes(size, '\1');
    bytes.replace(TAGOFFSET, 4, "M.K.");
    return bytes;
}

std::string Expand(const std::string& s, const std::string& dir)
{
    std::string out;
    for (char ch : s)
        out += ch == '@' ? dir : std::string(1, ch);
    return out;
}

const CliCase CASES[] = {
    {"NoArgument", {}, 1, USAGE, ""},
    {"TwoArguments", {"@/empty.mod", "--help"}, 1, USAGE, ""},
    {"About", {"--about"}, 0, "Quarnel\n", ""},
    {"Help", {"--help"}, 0, HELP, ""},
    {"ShortHelp", {"-h"}, 0, HELP, ""},
    {"UnknownDeviceIsNamed", {"--device", "no such card", "@/full.mod"}, 1, "",
     "quarnel: --device no such card: no output device has that name; see --list-devices\n"
     "An error occured while using the portaudio stream\nError number: 0\nError message: Success\n"},
    {"SingleDashIsAPath", {"-help"}, 1, "", NOFILE},
    {"CapitalsAreAPath", {"--HELP"}, 1, "", NOFILE},
    {"TrailingBlankIsAPath", {"--help "}, 1, "", NOFILE},
    {"AboutWithTrailingBlankIsAPath", {"--about "}, 1, "", NOFILE},
    {"EmptyArgumentIsAPath", {""}, 1, "", NOFILE},
    {"MissingFile", {"@/missing.mod"}, 1, "", NOFILE},
    {"DirectoryFailsBeforeAudio", {"@/adir"}, 1, "", "fread: Is a directory\n"},
    {"EmptyFileIsRefusedBeforeAudio", {"@/empty.mod"}, 1, "", "quarnel: @/empty.mod is not a MOD module (it is empty)\n"},
    {"Utf8NameIsShownAsItIs", {"@/caf\xc3\xa9 \xe2\x99\xab.mod"}, 1, "",
     "quarnel: @/caf\xc3\xa9 \xe2\x99\xab.mod is not a MOD module (it is empty)\n"},
    {"FileFillingTheImagePlaysUncut", {"@/full.mod"}, 1, "", NODEVICE},
    {"LargerFileIsCutWithOneLine", {"@/big.mod"}, 1, "", CutLine("@/big.mod") + NODEVICE},
    {"ControlsInTheNameAreShownAsText", {"@/big\x1b]2;x\x07\xe4.mod"}, 1, "", CutLine("@/big?]2;x?\xef\xbf\xbd.mod") + NODEVICE},
    {"PipeFillingTheImagePlaysUncut", {"@/pipe"}, 1, "", NODEVICE, IMAGESIZE},
    {"LargerPipeIsCutWithOneLine", {"@/pipe"}, 1, "", CutLine("@/pipe") + NODEVICE, IMAGESIZE + 1000},
};

class HostCli : public testing::TestWithParam<CliCase> {};

TEST_P(HostCli, PrintsExactlyThisAndExits)
{
    const CliCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    WriteFile(dir / "empty.mod", "");
    WriteFile(dir / "caf\xc3\xa9 \xe2\x99\xab.mod", "");
    WriteFile(dir / "full.mod", TaggedModule(IMAGESIZE));
    WriteFile(dir / "big.mod", TaggedModule(IMAGESIZE + 1));
    WriteFile(dir / "big\x1b]2;x\x07\xe4.mod", TaggedModule(IMAGESIZE + 1));
    mkdir((dir / "adir").c_str(), 0700);

    std::vector<std::string> argv = {BinaryPath("quarnel")};
    for (const std::string& a : c.Args)
        argv.push_back(Expand(a, dir.Path));
    std::unique_ptr<FifoFeeder> pipe;
    if (c.PipeBytes >= 0)
        pipe = std::make_unique<FifoFeeder>(dir / "pipe", TaggedModule(static_cast<std::size_t>(c.PipeBytes)));

    const RunResult r = RunProgram(argv, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, Expand(c.Out, dir.Path));
    EXPECT_EQ(r.Err, Expand(c.Err, dir.Path));
}

INSTANTIATE_TEST_SUITE_P(Table, HostCli, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.Name); });

// A title is the module's own bytes: the banner shows them as text, so that
// no title can retitle, recolour or otherwise drive the terminal. The banner's
// own screen clearing is the only control it sends.
TEST(HostBanner, TheTitleIsShownNeverObeyed)
{
    const struct {
        const char* Title;   // at most 20 bytes, as a module holds it
        const char* Shown;
    } cases[] = {
        {"\x1b]0;owned\x07\x1b[2J", "?]0;owned??[2J"},
        {"\x9b" "31m\x1b" "c\xe4\xf6\xfc\xdf\xa0\x7f\x01", "?31m?c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc2\xa0??"},
        {"just a plain title!!", "just a plain title!!"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ModWriterSong song = SongWithSample();
        song.Title = c.Title;
        const std::vector<std::uint8_t> module = WriteMod(song);
        WriteFile(dir / "song.mod", std::string(module.begin(), module.end()));
        // The capture ends after a few frames; the program then ends on the closed pipe.
        WriteFile(dir / "asound.conf", AlsaCaptureConfig("|head -c 64 > /dev/null"));
        const RunResult r = RunProgram({BinaryPath("quarnel"), dir / "song.mod"}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
        const std::string clear = "\x1b[H\x1b[J";
        EXPECT_EQ(r.Out.substr(0, clear.size()), clear);
        EXPECT_EQ(r.Out.find('\x1b', clear.size()), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find(std::string("\ncurrently playing: ") + c.Shown + "\n"), std::string::npos) << r.Out;
    }
}

TEST(HostCli, VersionAndDevicesNeedNoModule)
{
    for (const char* version : {"-V", "--version"}) {
        const RunResult r = RunProgram({BinaryPath("quarnel"), version});
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Out, std::string("quarnel ") + quarnel_version() + "\n");
    }
    TempDir dir;
    WriteFile(dir / "asound.conf", AlsaNoDeviceConfig());
    const RunResult none = RunProgram({BinaryPath("quarnel"), "--list-devices"}, {{"ALSA_CONFIG_PATH", dir / "asound.conf"}});
    EXPECT_EQ(none.Status, 0);
    EXPECT_EQ(none.Err, "");
}

}  // namespace
