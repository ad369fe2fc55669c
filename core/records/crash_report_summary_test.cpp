/*
 * Feeds whole reports to the summary code and compares the finished texts. Two reports come from
 * files and show complete results; the rest are built in place by report, frame and images, with
 * only the members a case needs. The remaining tests cover how the crashed thread and the top
 * frame are chosen, how lengths are cut, which texts are refused, and how the general fingerprint
 * replaces numbers.
 */
#include "core/records/crash_report_summary.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmar {
namespace {

using nlohmann::json;

// Binary mode keeps the line feeds as they are in the file, which matters because the first one
// divides the report. If the file can't be opened the text is empty, summarize gives no value and
// the ASSERT in the test stops it.
std::string fixture(const std::string& name) {
    const auto path = std::filesystem::path(VELMAR_CORE_RECORDS_TESTDATA) / name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A report from a metadata line and a body.
std::string report(const json& metadata, const json& body) { return metadata.dump() + "\n" + body.dump(2); }

// The offset is there to show that it is ignored: a symbol takes precedence, so 100 never appears
// in an expected line.
json frame(int image, const char* symbol) { return {{"imageIndex", image}, {"symbol", symbol}, {"imageOffset", 100}}; }

// The order is part of the tests, because frames name an image by its position: 0 is the
// application, 1 to 4 are libraries whose frames are passed over. The inner double braces make
// each element an object with one member.
json images() {
    return json::array({{{"name", "Velmar"}},
                        {{"name", "libsystem_kernel.dylib"}},
                        {{"name", "libsystem_pthread.dylib"}},
                        {{"name", "libdispatch.dylib"}},
                        {{"name", "libswiftCore.dylib"}}});
}

TEST(CrashReportSummaryTest, SegmentationFaultOnTheMainThread) {
    const auto summary = CrashReportSummary::summarize(fixture("segfault_in_app.ips"));
    ASSERT_TRUE(summary);
    // The first frame belongs to libsystem_platform and is passed over, so the second one stands
    // after the "@".
    EXPECT_EQ(summary->message,
              "EXC_BAD_ACCESS · SIGSEGV · KERN_INVALID_ADDRESS at 0x0000000000000000 · @ Velmar "
              "TextInsertionManager.pasteViaClipboard(_:target:)");
    // The key has the type and the top frame but not the signal or the address.
    EXPECT_EQ(summary->fingerprint, "crash:EXC_BAD_ACCESS:Velmar TextInsertionManager.pasteViaClipboard(_:target:)");
    EXPECT_EQ(summary->version, "1.4.2");
    // The passed-over frame is still listed here, since skipping affects only the top frame.
    // "+1022388" comes from a frame without a symbol.
    EXPECT_EQ(summary->frames,
              "libsystem_platform.dylib _platform_memmove\n"
              "Velmar TextInsertionManager.pasteViaClipboard(_:target:)\n"
              "Velmar TextInsertionManager.insert(_:into:)\n"
              "Velmar +1022388\n"
              "Velmar AppController.finishDictation(text:)\n"
              "Velmar closure #1 in AppController.stopRecording()\n"
              "Velmar partial apply for closure #1 in Task.init(priority:operation:)\n"
              "libswift_Concurrency.dylib completeTaskWithClosure(swift::AsyncContext*, swift::SwiftError*)\n"
              "libdispatch.dylib _dispatch_main_queue_drain\n"
              "libdispatch.dylib _dispatch_main_queue_callback_4CF\n"
              "CoreFoundation __CFRUNLOOP_IS_SERVICING_THE_MAIN_DISPATCH_QUEUE__\n"
              "CoreFoundation __CFRunLoopRun");
}

TEST(CrashReportSummaryTest, SwiftTrapOnABackgroundQueue) {
    const auto summary = CrashReportSummary::summarize(fixture("swift_trap_on_queue.ips"));
    ASSERT_TRUE(summary);
    // No subtype: the termination indicator takes its place; runtime frames are passed over.
    EXPECT_EQ(summary->message,
              "EXC_BREAKPOINT · SIGTRAP · Trace/BPT trap: 5 · @ Velmar closure #1 in UsageStore.persist(_:to:)");
    EXPECT_EQ(summary->fingerprint, "crash:EXC_BREAKPOINT:Velmar closure #1 in UsageStore.persist(_:to:)");
    // The metadata line has no version; the bundle's is used.
    EXPECT_EQ(summary->version, "1.4.3");
    const std::string& frames = summary->frames;
    // Frames are joined without a trailing line feed, so 11 of them mean 12 lines, the upper
    // limit.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 11);
    EXPECT_EQ(frames.substr(0, frames.find('\n')), "libswiftCore.dylib _assertionFailure(_:_:file:line:flags:)");
    EXPECT_EQ(frames.substr(frames.rfind('\n') + 1), "libsystem_pthread.dylib start_wqthread");
}

TEST(CrashReportSummaryTest, ABodyWithoutExceptionOrThreads) {
    const auto summary = CrashReportSummary::summarize(report(json::object(), json::object()));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->message, "crash · @ ?");
    EXPECT_EQ(summary->fingerprint, "crash:crash:?");
    EXPECT_EQ(summary->version, "?");
    EXPECT_EQ(summary->frames, "");
}

TEST(CrashReportSummaryTest, MessageItemsAndTheCrashedThread) {
    // The two threads lead to different top frames, so the message tells which one was chosen:
    // "idle()" for thread 0, "crash()" for thread 1. The second thread also has two system frames
    // to pass over.
    const json threads = json::array({
        {{"frames", json::array({frame(0, "idle()")})}},
        {{"triggered", true},
         {"frames", json::array({frame(1, "__pthread_kill"), frame(2, "pthread_kill"), frame(0, "crash()")})}},
    });
    struct Case {
        const char* name;
        json body;
        const char* message;
    };
    // A faulting thread of the text "0" reads as missing, so the search for the triggered mark
    // runs and finds thread 1; the number -1 is present, so no search runs and the top stays "?".
    // In the last row both frames lie in passed-over libraries, and the first line is kept.
    const Case cases[] = {
        {"no faulting thread: the triggered one",
         {{"exception", {{"type", "EXC_CRASH"}, {"signal", "SIGABRT"}}}, {"usedImages", images()}, {"threads", threads}},
         "EXC_CRASH · SIGABRT · @ Velmar crash()"},
        {"faulting thread wins over triggered",
         {{"faultingThread", 0}, {"usedImages", images()}, {"threads", threads}},
         "crash · @ Velmar idle()"},
        {"negative faulting thread: no frames even with a triggered thread",
         {{"faultingThread", -1}, {"usedImages", images()}, {"threads", threads}},
         "crash · @ ?"},
        {"faulting thread past the end",
         {{"faultingThread", 7}, {"usedImages", images()}, {"threads", threads}},
         "crash · @ ?"},
        {"faulting thread of the wrong type counts as missing",
         {{"faultingThread", "0"}, {"usedImages", images()}, {"threads", threads}},
         "crash · @ Velmar crash()"},
        {"subtype before indicator",
         {{"exception", {{"type", "EXC_BAD_ACCESS"}, {"subtype", "KERN_PROTECTION_FAILURE"}}},
          {"termination", {{"indicator", "Bus error: 10"}}}},
         "EXC_BAD_ACCESS · KERN_PROTECTION_FAILURE · @ ?"},
        {"both empty: three items",
         {{"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGBUS"}, {"subtype", ""}}},
          {"termination", {{"indicator", ""}}}},
         "EXC_BAD_ACCESS · SIGBUS · @ ?"},
        {"exception of the wrong type is ignored",
         {{"exception", "EXC_BAD_ACCESS"}, {"termination", {{"indicator", "Abort trap: 6"}}}},
         "crash · Abort trap: 6 · @ ?"},
        {"every frame in the system libraries: the first one",
         {{"usedImages", images()},
          {"threads", json::array({{{"frames", json::array({frame(3, "_dispatch_call_block_and_release"),
                                                            frame(4, "swift_unexpectedError")})}}})}},
         "crash · @ libdispatch.dylib _dispatch_call_block_and_release"},
    };
    for (const Case& c : cases) {
        const auto summary = CrashReportSummary::summarize(report(json::object(), c.body));
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(summary->message, c.message) << c.name;
    }
}

TEST(CrashReportSummaryTest, FrameLines) {
    // The expected text below has one line for each frame: what can't be resolved turns into "?"
    // or "+0", and a frame is never left out, so positions in the stack stay true.
    const json frames = json::array({
        {{"imageIndex", 0}, {"imageOffset", 1234}},        // no symbol: the offset
        {{"imageIndex", 9}, {"symbol", "outOfRange"}},     // image index past the list
        {{"symbol", "noIndex"}},                           // missing index counts as -1
        {{"imageIndex", 5}, {"symbol", "unnamedImage"}},   // image without a name
        {{"imageIndex", 0}, {"imageOffset", "12"}},        // mistyped offset counts as 0
    });
    // Added after the five named images, this one gets index 5, which the fourth frame uses. It
    // has a path but no name, so its frame shows "?".
    json imageList = images();
    imageList.push_back({{"path", "/usr/lib/libobjc.A.dylib"}});
    // The single thread needs no mark, as thread 0 is the fallback.
    const json body = {{"usedImages", imageList}, {"threads", json::array({{{"frames", frames}}})}};
    const auto summary = CrashReportSummary::summarize(report(json::object(), body));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->frames, "Velmar +1234\n? outOfRange\n? noIndex\n? unnamedImage\nVelmar +0");
}

TEST(CrashReportSummaryTest, ThirteenFramesGiveTwelveLines) {
    json frames = json::array();
    // Symbols run from "f0" to "f12", so with the first twelve kept the last line must be "f11".
    for (int i = 0; i < 13; ++i) frames.push_back(frame(0, ("f" + std::to_string(i)).c_str()));
    const json body = {{"usedImages", images()}, {"threads", json::array({{{"frames", frames}}})}};
    const auto summary = CrashReportSummary::summarize(report(json::object(), body));
    ASSERT_TRUE(summary);
    EXPECT_EQ(std::count(summary->frames.begin(), summary->frames.end(), '\n'), 11);
    EXPECT_EQ(summary->frames.substr(summary->frames.rfind('\n') + 1), "Velmar f11");
}

TEST(CrashReportSummaryTest, LongTextsAreCutByCharacters) {
    // Longer than both limits, so the message and the fingerprint are each cut inside the symbol.
    const std::string symbol(600, 'a');
    const json body = {{"exception", {{"type", "EXC_BAD_ACCESS"}}},
                       {"usedImages", images()},
                       {"threads", json::array({{{"frames", json::array({frame(0, symbol.c_str())})}}})}};
    // The message starts with 14 characters of type, 3 of separator, 2 for "@ " and 7 for "Velmar
    // ", which makes 26 and leaves 474 for the symbol.
    const auto summary = CrashReportSummary::summarize(report({{"app_version", "2.0"}}, body));
    ASSERT_TRUE(summary);
    // 26 characters before the symbol (the middle dot takes two bytes).
    EXPECT_EQ(summary->message, "EXC_BAD_ACCESS · @ Velmar " + std::string(500 - 26, 'a'));
    // Cutting by bytes is right for the expected value because this text is plain ASCII: 28
    // characters come before the symbol and 92 of it remain.
    EXPECT_EQ(summary->fingerprint, ("crash:EXC_BAD_ACCESS:Velmar " + symbol).substr(0, 120));
    EXPECT_EQ(summary->version, "2.0");
}

TEST(CrashReportSummaryTest, TextsThatAreNoCrashReport) {
    // The texts fail at different steps: no first line, no line feed, nothing after it, then a
    // metadata line or a body that is not a valid object.
    const char* const texts[] = {
        "",
        "{\"app_version\":\"1\"}",                 // one line
        "{\"app_version\":\"1\"}\n",               // nothing after the line
        "[1,2]\n{}",                               // first line no object
        "{}\n[1,2]",                               // body no object
        "{}\n{\"threads\": [",                     // body cut short
        "not json\n{}",
    };
    for (const char* text : texts) EXPECT_FALSE(CrashReportSummary::summarize(text)) << text;
    // Leading line feeds are skipped, and the body may span many lines.
    EXPECT_TRUE(CrashReportSummary::summarize("\n\n{}\n{\n\"exception\": {}\n}\n"));
}

TEST(CrashReportSummaryTest, FingerprintReplacesIdentifiersAndNumbers) {
    struct Case {
        const char* kind;
        const char* message;
        const char* expected;
    };
    // A UUID becomes a single "#", while "0x7ff8" becomes "#x#ff#", because outside a UUID only
    // runs of decimal digits are replaced and the letters stay. An empty message leaves just the
    // kind and the colon.
    const Case cases[] = {
        {"network", "timeout after 30 s (request 9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10)",
         "network:timeout after # s (request #)"},
        {"hotkey_failed", "pointer 0x7ff8 lost", "hotkey_failed:pointer #x#ff# lost"},
        {"crash", "", "crash:"},
    };
    for (const Case& c : cases) EXPECT_EQ(CrashReportSummary::fingerprint(c.kind, c.message), c.expected);

    // "sync:" takes 5 of the 120 characters, so 115 of the 200 remain.
    const std::string longMessage(200, 'x');
    EXPECT_EQ(CrashReportSummary::fingerprint("sync", longMessage), "sync:" + std::string(115, 'x'));
    // Characters, not bytes: an emoji of several code points counts once.
    std::string emoji;
    // Each repeat is two code points, a thumb and a skin tone, of four bytes each. 130 repeats
    // exceed the limit when counted as characters.
    for (int i = 0; i < 130; ++i) emoji += "👍🏽";
    const std::string cut = CrashReportSummary::fingerprint("k", emoji);
    // "k:" uses two characters, leaving 118 whole emoji, or 118 × 8 = 944 bytes. A cut by bytes or
    // code points would end much earlier.
    EXPECT_EQ(cut, "k:" + emoji.substr(0, 118 * std::string("👍🏽").size()));
}

}  // namespace
}  // namespace velmar
