// SPDX-License-Identifier: MIT
// Tests of the Value Change Dump: the time unit, the time stamps, and the
// exact text written for a short run of lamp bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "outputs/vcd_output.h"

namespace lampcore {
namespace {

TEST(VcdTimescale, LongestUnitNotLongerThanOneCount)
{
    struct Case {
        double counts_per_second;
        const char* text;
    };
    constexpr Case cases[] = {
        {600000, "1 us"}, {1, "1 s"},       {0.25, "1 s"},     {2, "100 ms"}, {1000, "1 ms"},
        {999, "1 ms"},    {1001, "100 us"}, {10000, "100 us"}, {1e6, "1 us"}, {1e9, "1 ns"},
        {3e9, "100 ps"},  {1e15, "1 fs"},   {1e18, "1 fs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts_per_second);
        EXPECT_EQ(vcd_timescale_text(vcd_timescale(c.counts_per_second)), c.text);
    }
}

TEST(VcdTimescale, TimeStampsFromCounts)
{
    const VcdTimescale us = vcd_timescale(600000);
    EXPECT_EQ(vcd_time(0, 600000, us), 0);
    EXPECT_EQ(vcd_time(600000, 600000, us), 1000000);
    EXPECT_EQ(vcd_time(9910000, 600000, us), 16516667);
    EXPECT_EQ(vcd_time(1, 600000, us), 2);
    const VcdTimescale ms100 = vcd_timescale(2);
    EXPECT_EQ(vcd_time(3, 2, ms100), 15);
}

// A dump written to a temporary file, read back whole.
class VcdFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/funkelwerk-vcd-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }
    std::string text() const
    {
        std::ifstream in(path_);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string path_;
};

const std::string header =
    "$comment Funkelwerk: die acht Lampen, Zeit aus dem logischen Takt (600000 Zaehlschritte/s) $end\n"
    "$version funkelwerk " FUNKELWERK_VERSION " $end\n"
    "$timescale 1 us $end\n"
    "$scope module funkelwerk $end\n"
    "$var wire 1 ! lamp1 $end\n"
    "$var wire 1 \" lamp2 $end\n"
    "$var wire 1 # lamp3 $end\n"
    "$var wire 1 $ lamp4 $end\n"
    "$var wire 1 % lamp5 $end\n"
    "$var wire 1 & lamp6 $end\n"
    "$var wire 1 ' lamp7 $end\n"
    "$var wire 1 ( lamp8 $end\n"
    "$var wire 8 ) lamps [7:0] $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

TEST_F(VcdFile, ChangesOnlyWithTheLastByteOfEachTime)
{
    {
        VcdOutput vcd(path_, 600000);
        vcd.begin();
        vcd.write(0, {0, 0});
        vcd.write(1, {0, 0});  // same time: only this one counts
        vcd.write(2, {600000, 0});
        vcd.write(2, {1200000, 0});  // no change: nothing
        vcd.write(0, {1800000, 0});  // a glitch at one time stamp...
        vcd.write(2, {1800000, 0});  // ...that ends where it began: nothing
        vcd.flush();
        vcd.write(131, {2400000, 0});
        EXPECT_EQ(vcd.notice(), "");
    }
    EXPECT_EQ(text(), header + "#0\n$dumpvars\n1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\nb00000001 )\n$end\n"
                               "#1000000\n0!\n1\"\nb00000010 )\n"
                               "#4000000\n1!\n1(\nb10000011 )\n");
}

TEST_F(VcdFile, LampsAreUnknownUntilTheFirstWrite)
{
    {
        VcdOutput vcd(path_, 600000);
        vcd.begin();
        vcd.write(255, {300, 0});
    }
    EXPECT_EQ(text(), header + "#0\n$dumpvars\nx!\nx\"\nx#\nx$\nx%\nx&\nx'\nx(\nbxxxxxxxx )\n$end\n"
                               "#500\n1!\n1\"\n1#\n1$\n1%\n1&\n1'\n1(\nb11111111 )\n");
}

TEST_F(VcdFile, NoWritesLeaveOnlyTheHeader)
{
    {
        VcdOutput vcd(path_, 600000);
        vcd.begin();
    }
    EXPECT_EQ(text(), header);
}

TEST(VcdOutput, FullDiskBecomesANotice)
{
    VcdOutput vcd("/dev/full", 600000);
    vcd.begin();
    for (int i = 0; i < 20000; ++i)
        vcd.write(static_cast<std::uint8_t>(i), {static_cast<long double>(i) * 1000, 0});
    vcd.flush();
    EXPECT_EQ(vcd.notice(), "VCD-Datei /dev/full: No space left on device");
    vcd.write(1, {1e9L, 0});  // a failed dump stays quiet
}

// A count rate the dump cannot hold: too fine for its finest unit is
// refused at the start, too coarse for its time stamps is told when the
// time runs past them.
TEST(VcdOutput, CountRatesBeyondWhatTheUnitsHoldAreRefusedOrTold)
{
    struct Refused {
        double counts_per_second;
        const char* message;
    };
    constexpr Refused refused[] = {
        {1e300, "--counts-per-second 1e+300 passt nicht zu vcd:/tmp/never.vcd: ein Zählschritt wäre kürzer als 1 fs, "
                "die feinste Zeiteinheit einer VCD-Datei (höchstens 1e15 Zählschritte je Sekunde)"},
        {2e15, "--counts-per-second 2e+15 passt nicht zu vcd:/tmp/never.vcd: ein Zählschritt wäre kürzer als 1 fs, "
               "die feinste Zeiteinheit einer VCD-Datei (höchstens 1e15 Zählschritte je Sekunde)"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.counts_per_second);
        try {
            VcdOutput vcd("/tmp/never.vcd", r.counts_per_second);
            ADD_FAILURE() << "created";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
        EXPECT_NE(access("/tmp/never.vcd", F_OK), 0) << "refused before the file is made";
    }
    // The finest rate that works: one count is one unit of 1 fs.
    {
        VcdOutput vcd("/dev/null", 1e15);
        vcd.begin();
        vcd.write(1, {1, 0});
        vcd.write(2, {2, 0});
        EXPECT_EQ(vcd.notice(), "");
    }
}

TEST_F(VcdFile, TimeBeyondTheLastStampEndsTheDumpWithANotice)
{
    {
        // One count lasts 1e300 s: the second write is past every stamp.
        VcdOutput vcd(path_, 1e-300);
        vcd.begin();
        vcd.write(0x0F, {0, 0});
        vcd.write(0xF0, {1000, 0});
        vcd.write(0xFF, {2000, 0});
        EXPECT_EQ(vcd.notice(), "VCD-Datei " + path_ +
                                    ": die Zeit passt nicht mehr hinein (bei --counts-per-second 1e-300 ist ein "
                                    "Zählschritt zu lang); die Wellenform endet hier");
    }
    // What came before stays: the first byte at time 0.
    const std::string dump = text();
    EXPECT_NE(dump.find("#0\n$dumpvars\n1!\n1\"\n1#\n1$\n0%\n0&\n0'\n0(\nb00001111 )\n$end\n"), std::string::npos)
        << dump;
    EXPECT_EQ(dump.find("b11110000"), std::string::npos) << dump;
}

TEST(VcdOutput, UncreatableFileNamesTheFile)
{
    try {
        VcdOutput vcd("/nonexistent-dir/x.vcd", 600000);
        FAIL() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "VCD-Datei /nonexistent-dir/x.vcd kann nicht angelegt werden: No such file or directory");
    }
}

}  // namespace
}  // namespace lampcore
