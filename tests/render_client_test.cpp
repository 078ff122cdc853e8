// quarnel-render as a client of the library: what only the library can tell
// reaches the user in the program's own words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/quarnel/quarnel.h"
#include "tests/player_rig.h"
#include "tests/test_support.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(RenderClient, AModuleCutWhileUnpackedIsRenderedWithANote)
{
    TempDir dir;
    Bytes large = WriteMod(BusyTune());
    const Bytes plain = large;
    large.resize(QUARNEL_MAX_MODULE_BYTES + 1000, 0);
    WriteFile(dir / "big.mod", Text(GzipBytes(large)));
    WriteFile(dir / "plain.mod", Text(plain));
    const std::string render = BinaryPath("quarnel-render");
    const RunResult big = RunProgram({render, "--frames", "5000", dir / "big.mod", "-"});
    EXPECT_EQ(big.Status, 0);
    EXPECT_EQ(big.Err, "quarnel-render: " + dir / "big.mod" +
                           " unpacks to more than 4 MiB; rendering its first 4194304 bytes\n");
    const RunResult same = RunProgram({render, "--frames", "5000", dir / "plain.mod", "-"});
    EXPECT_EQ(same.Err, "");
    EXPECT_EQ(big.Out, same.Out);
}
