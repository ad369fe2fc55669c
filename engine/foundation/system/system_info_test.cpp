/*
 * Exercises host detection, the summary line, capability overrides, memory formatting and the
 * once-only log line. Host detection runs against a small tree of fake proc and sys files in a
 * temporary directory, so its expected values do not depend on the machine running it. The
 * resident-size test reads the live process instead, and the logging test uses a child process
 * because the reporter's flag is never reset.
 */
#include "engine/foundation/system/system_info.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

void writeSystemFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // HostFacts::read opens the file.
    std::ofstream(path) << text;
}

TEST(SystemInfoTest, ReadsTheHostFromProcAndSys) {
    testsupport::TempDir root;
    writeSystemFile(root.path() / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    writeSystemFile(root.path() / "proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n\n"
              "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n");
    writeSystemFile(root.path() / "proc/meminfo", "MemTotal:       16314916 kB\nMemFree:         1000 kB\n");
    // 0 to 5 is six processors and 8 is one more, hence the 7 expected below; "0-11" counts 12
    // because both ends are included.
    writeSystemFile(root.path() / "sys/devices/system/cpu/online", "0-5,8\n");
    writeSystemFile(root.path() / "sys/devices/system/cpu/present", "0-11\n");
    // With no device tree model in this tree, the search falls through to this file.
    writeSystemFile(root.path() / "sys/devices/virtual/dmi/id/product_name", "OptiPlex 7060\n");
    const HostFacts facts = HostFacts::read(root.path());
    EXPECT_EQ(facts.kernelRelease, "6.1.0-18-amd64");
    EXPECT_EQ(facts.cpuModelName, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(facts.hardwareModel, "OptiPlex 7060");
    EXPECT_EQ(facts.activeProcessors, 7);
    EXPECT_EQ(facts.processors, 12);
    EXPECT_EQ(facts.physicalMemoryBytes, 16314916ull * 1024);
}

TEST(SystemInfoTest, SummaryLine) {
    HostFacts facts;
    facts.kernelRelease = "6.1.0";
    facts.cpuModelName = "AMD Ryzen 7";
    facts.activeProcessors = 8;
    facts.processors = 16;
    // 16 × 2^30 bytes formats as "16.00" and loses its zeros, giving "16 GB".
    facts.physicalMemoryBytes = 16ull << 30;
    facts.machine = "x86_64";
    const std::string arch(SystemInfo::buildArchitecture());
    EXPECT_EQ(SystemInfo::summary(facts),
              "Linux 6.1.0, arch=" + arch + ", chip=AMD Ryzen 7, cores=8/16, mem=16 GB, rosetta=false");

    // Removing one name at a time walks the chip's fallbacks: processor model, then hardware
    // model, then the fixed word. The comma in each pattern checks that the name ends there.
    facts.cpuModelName.reset();
    facts.hardwareModel = "Raspberry Pi 4 Model B Rev 1.4";
    EXPECT_NE(SystemInfo::summary(facts).find("chip=Raspberry Pi 4 Model B Rev 1.4,"), std::string::npos);
    facts.hardwareModel.reset();
    EXPECT_NE(SystemInfo::summary(facts).find("chip=UnknownChip,"), std::string::npos);

    // An x86_64 build on an arm64 kernel runs translated.
    facts.machine = "aarch64";
    // The expected answer depends on how this test was built, since only an x86_64 build can count
    // as translated.
    const bool translated = arch == "x86_64";
    EXPECT_TRUE(SystemInfo::summary(facts).ends_with(translated ? "rosetta=true" : "rosetta=false"));
}

TEST(SystemInfoTest, ThisComputerIsNoMacAndTestsCanStandUpOthers) {
    // Whatever the processor, a Linux host is neither kind of Mac; the model layer has what
    // the gates on macOS 15 ask for.
    const SystemInfo::Capabilities host{.isAppleSilicon = false, .isIntelMac = false, .macOS15OrLater = true};
    EXPECT_EQ(SystemInfo::hostCapabilities(), host);
    EXPECT_EQ(SystemInfo::capabilities(), host);
    EXPECT_FALSE(SystemInfo::isIntelMac());
    EXPECT_FALSE(SystemInfo::isAppleSilicon());

    // Differs from the host in both isIntelMac and macOS15OrLater, so a leftover override would
    // show in the last comparison.
    const SystemInfo::Capabilities intel{.isAppleSilicon = false, .isIntelMac = true, .macOS15OrLater = false};
    const SystemInfo::Capabilities silicon{.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = true};
    {
        SystemInfo::ScopedCapabilities outer(intel);
        EXPECT_TRUE(SystemInfo::isIntelMac());
        EXPECT_FALSE(SystemInfo::capabilities().macOS15OrLater);
        {
            SystemInfo::ScopedCapabilities inner(silicon);
            EXPECT_TRUE(SystemInfo::isAppleSilicon());
            EXPECT_FALSE(SystemInfo::isIntelMac());
        }
        // Leaving the inner scope brings back the outer record, not the host's.
        EXPECT_EQ(SystemInfo::capabilities(), intel);
    }
    EXPECT_EQ(SystemInfo::capabilities(), host);
}

TEST(SystemInfoTest, MemoryByteCounts) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Covers the rounding edges as well as whole units. 1536 bytes is 1.5 KB, shown without
    // decimals as "2 KB"; 16706474 KB is about 15.9325 GB, shown as "15.93 GB"; one byte below 1
    // GB rounds up into the next unit.
    const Case cases[] = {
        {1, "1 byte"},           {512, "512 bytes"},         {1024, "1 KB"},          {1536, "2 KB"},
        {5ull << 20, "5 MB"},    {(5ull << 20) + (1ull << 19), "5.5 MB"},              {16ull << 30, "16 GB"},
        {16706474 * 1024ull, "15.93 GB"}, {(1ull << 30) - 1, "1 GB"},                  {3ull << 40, "3 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatMemoryByteCount(c.bytes), c.text) << c.bytes;
}

TEST(SystemInfoTest, ThisProcessHasAResidentSize) {
    const auto current = SystemInfo::currentResidentMemoryBytes();
    // Read after the current size, so that growth between the two reads cannot leave the peak
    // below it.
    const auto peak = SystemInfo::peakResidentMemoryBytes();
    // ASSERT and not EXPECT, because both values are dereferenced below.
    ASSERT_TRUE(current);
    ASSERT_TRUE(peak);
    EXPECT_GT(*current, 0u);
    EXPECT_GE(*peak, *current);
    EXPECT_TRUE(SystemInfo::summary().starts_with("Linux "));
}

// Runs in a fresh process of its own: other tests of this program load models, which report
// the host too.
TEST(SystemInfoTest, HostLineIsLoggedOncePerProcess) {
    // The threadsafe style runs the test binary anew for the child instead of only forking, so the
    // reporter's flag starts out false whatever ran before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only when three calls, two through
    // SystemInfo::logOnce and one on the reporter itself, left a single info record from the first
    // logger, "ASR".
    EXPECT_EXIT(
        {
            platform::ScopedLogCapture capture;
            AppLogger::setMirrorsToConsole(false);
            AppLogger::setMinimumLevel(AppLogger::Level::debug);
            SystemInfo::logOnce(AppLogger("ASR"));
            SystemInfo::logOnce(AppLogger("Diarizer"));
            SystemInfoReporter::shared().logOnce(AppLogger("VAD"));
            const auto records = capture.records();
            const bool once = records.size() == 1 && records[0].category == "ASR" &&
                              records[0].level == platform::LogLevel::info;
            std::exit(once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace coravox
