// What `cmake --install` puts into a prefix, used as a client would: the
// example C program built with pkg-config and a CMake project built with
// find_package(quarnel) give exactly the floats of quarnel-render.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

// Single quotes keep the shell from splitting or expanding a path, so s itself must hold no single
// quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// RunProgram takes a list of arguments. Going through sh -c gives the tests what a bare argument
// list can't do, such as export, && and $(...).
RunResult Shell(const std::string& command) { return RunProgram({"/bin/sh", "-c", command}); }

// stat follows symbolic links, so a link whose target was not installed counts as missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One installation for all the tests of this file.
class Installed : public ::testing::Test {
protected:
    // A pointer, so that the directory is made when the suite starts and removed when it ends, not
    // during static initialisation.
    static TempDir* Dir;
    // Failure stays empty when the installation worked; otherwise it holds the output of cmake,
    // which SetUp shows.
    static std::string Prefix, LibDir, Failure;

    // GoogleTest calls this once before the first test of the suite, so the tests share one prefix
    // and must leave the installed files as they are.
    static void SetUpTestSuite()
    {
        Dir = new TempDir;
        Prefix = *Dir / "prefix";
        // The library directory differs between systems, so it comes from the build: a value of
        // lib64 would give Prefix/lib64.
        LibDir = Prefix + "/" + QUARNEL_INSTALL_LIBDIR;
        const RunResult r = Shell("cmake --install " + Quoted(QUARNEL_BINARY_DIR) + " --prefix " + Quoted(Prefix));
        // Only kept here: SetUp turns it into a failure of each test that needs the prefix.
        if (r.Status != 0)
            Failure = r.Out + r.Err;
    }
    static void TearDownTestSuite() { delete Dir; }

    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on to look
    // at a half-filled prefix.
    void SetUp() override { ASSERT_EQ(Failure, "") << "cmake --install failed"; }

    // The client's compiler and linker flags: a sanitized library needs its runtime.
    static std::string ClientFlags() { return QUARNEL_CLIENT_FLAGS; }

    // What a client program writes for module, with the installed shared library found at run time.
    static RunResult RunClient(const std::string& program, const std::string& module)
    {
        // The prefix is a temporary directory that the loader doesn't search by itself, so the
        // variable has to name it.
        return RunProgram({program, module}, {{"LD_LIBRARY_PATH", LibDir}});
    }
};

TempDir* Installed::Dir = nullptr;
std::string Installed::Prefix, Installed::LibDir, Installed::Failure;

// Taken from the source tree, since the example is compiled against the installed header and
// library.
std::string ExampleSource() { return std::string(QUARNEL_SOURCE_DIR) + "/examples/render_raw.c"; }

// The reference the clients are held to: the raw 32-bit floats that the built quarnel-render
// writes to standard output, caught as a string of bytes.
std::string Rendered(const std::string& module)
{
    const RunResult r = RunProgram({BinaryPath("quarnel-render"), "--format", "f32", "--quiet", module, "-"});
    // EXPECT and not ASSERT, as ASSERT returns without a value and can't be used in a function
    // that returns one.
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Out;
}

// The example module and a real one, when the archive can be reached.
std::vector<std::string> Modules()
{
    // The example comes from the build directory, so the list is never empty and the comparisons
    // have something to run on even without a network.
    std::vector<std::string> modules = {BinaryPath("example.mod")};
    const std::string real = RealModule("tecnoballz-data", "usr/share/games/tecnoballz/musics/area1-game.mod");
    if (real.empty())
        std::fprintf(stderr, "note: the Debian archive is out of reach; only the example module is compared\n");
    else
        modules.push_back(real);
    return modules;
}

}  // namespace

TEST_F(Installed, EveryPartIsInPlace)
{
    // EXPECT lets the loop go on after a missing part, so one run names everything that is absent.
    for (const std::string part :
         {"bin/quarnel", "bin/quarnel-render", "bin/quarnel-play", "include/quarnel/quarnel.h", "share/man/man1/quarnel.1",
          "share/man/man1/quarnel-render.1", "share/man/man1/quarnel-play.1", "share/man/man3/libquarnel.3"})
        EXPECT_TRUE(Exists(Prefix + "/" + part)) << part;
    // These lie under LibDir and not under a fixed lib, so they follow the directory the build was
    // configured with.
    for (const std::string part : {"libquarnel.so.0", "libquarnel.so", "libquarnel.a", "pkgconfig/quarnel.pc",
                                    "cmake/quarnel/quarnelConfig.cmake", "cmake/quarnel/quarnelConfigVersion.cmake"})
        EXPECT_TRUE(Exists(LibDir + "/" + part)) << part;
    // The GStreamer plugin where it was built: under a prefix of the user's own choosing, for GST_PLUGIN_PATH.
    if (Exists(BinaryPath("gst/libgstquarnel.so"))) {
        // Asked for only when the build made the plugin, so a build without GStreamer still
        // passes.
        EXPECT_TRUE(Exists(LibDir + "/gstreamer-1.0/libgstquarnel.so"));
    }
}

TEST_F(Installed, TheSharedObjectIsNamedByItsMajorVersionAndExportsOnlyTheApi)
{
    // The soname is recorded in each client linked to the library and is the file name the loader
    // looks for at run time, so it has to match the installed name.
    const std::string so = LibDir + "/libquarnel.so.0";
    const RunResult soname = Shell("readelf -d " + Quoted(so));
    EXPECT_NE(soname.Out.find("Library soname: [libquarnel.so.0]"), std::string::npos) << soname.Out;

    // Lists the dynamic symbols the library defines itself, one to a line, and leaves out those it
    // takes from other libraries.
    const RunResult nm = Shell("nm -D --defined-only " + Quoted(so));
    ASSERT_EQ(nm.Status, 0) << nm.Err;
    std::istringstream lines(nm.Out);
    std::string line;
    int symbols = 0;
    // Every call is documented in the installed manual.
    const std::string manual = ReadFile(Prefix + "/share/man/man3/libquarnel.3");
    while (std::getline(lines, line)) {
        // The name follows the last space: "0000000000001a20 T quarnel_open" gives "quarnel_open".
        const std::string name = line.substr(line.rfind(' ') + 1);
        // rfind with position 0 can match only at the start, so this tests for the prefix; an
        // internal function that slips into the exports fails here.
        EXPECT_EQ(name.rfind("quarnel_", 0), 0u) << line;
        // The manual may write a call as name( or as name (), so either form counts.
        EXPECT_TRUE(manual.find(name + "(") != std::string::npos || manual.find(name + " ()") != std::string::npos)
            << name << " is not in libquarnel(3)";
        symbols++;
    }
    // An empty listing would pass the loop without a single check; the count rules that out.
    EXPECT_GT(symbols, 20);
}

TEST_F(Installed, TheExampleBuiltWithPkgConfigRendersWhatQuarnelRenderWrites)
{
    const std::string program = *Dir / "render_raw";
    // The export is a command of its own so that the pkg-config run inside $(...) sees the path.
    // The libraries come after the source file, because a linker may drop a library that nothing
    // before it needs.
    const RunResult build = Shell("export PKG_CONFIG_PATH=" + Quoted(LibDir + "/pkgconfig") + "; cc -std=c99 -Wall -Wextra " +
                                  ClientFlags() + " -o " + Quoted(program) + " " + Quoted(ExampleSource()) +
                                  " $(pkg-config --cflags --libs quarnel)");
    ASSERT_EQ(build.Status, 0) << build.Out << build.Err;
    for (const std::string& module : Modules()) {
        SCOPED_TRACE(module);
        const RunResult r = RunClient(program, module);
        EXPECT_EQ(r.Status, 0) << r.Err;
        const std::string expected = Rendered(module);
        // Without this, two empty outputs would count as equal.
        EXPECT_GT(expected.size(), 0u);
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not the whole binary
        // output.
        EXPECT_TRUE(r.Out == expected) << r.Out.size() << " bytes against " << expected.size();
    }
}

TEST_F(Installed, ACMakeProjectFindsThePackageWithBothLibraries)
{
    const std::string project = *Dir / "client";
    mkdir(project.c_str(), 0700);
    // Both programs come from the same source and differ only in the imported target they link.
    // Asking for version 0 brings the installed version file into play, and REQUIRED makes the
    // configuring fail when the package isn't found.
    WriteFile(project + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\n"
              "project(client C)\n"
              "find_package(quarnel 0 REQUIRED)\n"
              "add_executable(shared " + ExampleSource() + ")\n"
              "target_link_libraries(shared PRIVATE quarnel::quarnel)\n"
              "add_executable(static " + ExampleSource() + ")\n"
              "target_link_libraries(static PRIVATE quarnel::quarnel_static)\n");
    const std::string build = project + "/build";
    // The client flags go to the compiler and the linker alike, as a sanitizer needs both. With &&
    // the build runs only after a successful configuring, and one status covers the two steps.
    const RunResult made = Shell("cmake -S " + Quoted(project) + " -B " + Quoted(build) + " -DCMAKE_PREFIX_PATH=" +
                                 Quoted(Prefix) + " -DCMAKE_C_FLAGS=" + Quoted(ClientFlags()) +
                                 " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(ClientFlags()) + " && cmake --build " +
                                 Quoted(build));
    ASSERT_EQ(made.Status, 0) << made.Out << made.Err;
    // The dynamic section lists the shared libraries a program needs, so a static client must not
    // mention libquarnel there.
    const RunResult linked = Shell("readelf -d " + Quoted(build + "/static"));
    EXPECT_EQ(linked.Out.find("libquarnel"), std::string::npos) << "the static client needs the shared object";
    for (const std::string& module : Modules()) {
        SCOPED_TRACE(module);
        const std::string expected = Rendered(module);
        for (const char* client : {"shared", "static"}) {
            // No LD_LIBRARY_PATH is needed here: CMake records the directory of a linked shared
            // library in the run path of programs in the build tree.
            const RunResult r = RunProgram({build + "/" + client, module});
            EXPECT_EQ(r.Status, 0) << client << ": " << r.Err;
            EXPECT_TRUE(r.Out == expected) << client << ": " << r.Out.size() << " bytes against " << expected.size();
        }
    }
}

TEST_F(Installed, TheManualPagesFormatWithoutWarnings)
{
    if (Shell("command -v man && command -v groff").Status != 0)
        GTEST_SKIP() << "man or groff is missing (scripts/install-deps.sh installs them)";
    for (const std::string page : {"man1/quarnel.1", "man1/quarnel-render.1", "man1/quarnel-play.1", "man3/libquarnel.3"}) {
        // -l formats the given file instead of searching the manual path, and the fixed width
        // keeps the layout independent of the terminal. Warnings come out on standard error, which
        // is why it must be empty below.
        const RunResult r = Shell("MANWIDTH=80 man --warnings -l " + Quoted(Prefix + "/share/man/" + page));
        EXPECT_EQ(r.Status, 0) << page;
        EXPECT_EQ(r.Err, "") << page;
        // A page that formats to almost nothing would raise no warning, so its length is checked
        // as well.
        EXPECT_GT(r.Out.size(), 500u) << page;
    }
}
