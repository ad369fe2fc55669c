// One whole dictation into each real application of the distribution: the hotkey held through
// XTest, speech into the microphone, the loopback Soniox service, and the text read back from the
// application's own field, with the user's clipboard and selection as they were.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/testing/dictation_rig.h"
#include "app/support/testing/office_applications.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/terminal_applications.h"
#include "app/support/testing/web_applications.h"

namespace velmar {
namespace {

using testing::RealApplication;

// The sentence carries the filler "ehm" and spelled-out numbers, so a field holding it raw differs
// from kPolished: "dvacet pět" becomes 25 and "tři sta korun" becomes 300 Kč.
constexpr const char* kSpoken = "Objednal jsem ehm dvacet pět kusů za tři sta korun.";
constexpr const char* kPolished = "Objednal jsem 25 kusů za 300 Kč.";
// The clipboard and selection texts differ from each other and from the dictation, so a lost,
// swapped or overwritten one shows in the final reads.
constexpr const char* kUserClipboard = "schránka uživatele";
constexpr const char* kUserSelection = "vybraný text uživatele";

struct ApplicationCase {
    const char* name;
    // A factory keeps the case copyable, as a gtest parameter must be, and delays making the
    // application until the test body runs.
    std::function<std::unique_ptr<RealApplication>()> make;
};

template <class Application>
ApplicationCase application(const char* name) {
    return {name, [] { return std::unique_ptr<RealApplication>(std::make_unique<Application>()); }};
}

// The rig already brings the gtest fixture base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second ::testing::Test.
class DictationIntoApplicationTest : public testing::DictationRig,
                                     public ::testing::WithParamInterface<ApplicationCase> {};

TEST_P(DictationIntoApplicationTest, SpeechLandsInTheFocusedFieldAndTheClipboardStays) {
    ASSERT_NO_FATAL_FAILURE(clipboardOwners.own("clipboard", kUserClipboard, "UTF8_STRING"));
    ASSERT_NO_FATAL_FAILURE(clipboardOwners.own("primary", kUserSelection, "UTF8_STRING"));
    const std::unique_ptr<RealApplication> target = GetParam().make();
    // Both callbacks use `target` by reference: the first starts it, the second reads its field,
    // so it has to outlive this call.
    dictate(
        kSpoken,
        [&](DesktopServices& services) {
            std::string problem;
            ASSERT_TRUE(target->start(services.accessibility, problem)) << problem;
        },
        [&](DesktopServices& services, const testing::DictationRun& run) {
            // Fatal, because the checks below dereference the entry.
            ASSERT_TRUE(run.entry) << run.historyCount << " history entries";
            EXPECT_EQ(run.entry->text, kPolished);
            // Either outcome passes, but each is tied to its card: shown when the insertion has
            // not landed, absent on success.
            if (run.entry->outcome == "insertion_not_landed") {
                // A loaded machine's program may fetch the text only after the fetch limit: the
                // card then offers it, and the late answer still hands the program the dictation.
                std::printf("%s fetched the text late\n", GetParam().name);
                EXPECT_TRUE(run.resultCardShown);
            } else {
                EXPECT_EQ(run.entry->outcome, "success");
                EXPECT_FALSE(run.resultCardShown) << "method " << run.entry->method.value_or("");
            }
            std::optional<std::string> landed;
            // The wait ends once the polished text appears anywhere in the field, and `landed`
            // keeps the last reading even on a timeout, so the check below can print it.
            testing::spinUntilTrue(
                [&] {
                    landed = target->fieldText(services.accessibility);
                    return landed && landed->find(kPolished) != std::string::npos;
                },
                std::chrono::seconds(3));
            // Equality is stricter than the search above: text inserted twice would end the wait
            // and still fail here. One trailing space belongs to the result.
            EXPECT_EQ(landed.value_or("<unreadable>"), std::string(kPolished) + " ")
                << "method " << run.entry->method.value_or("");
            EXPECT_EQ(testing::SelectionClients::read("clipboard").toStdString(), kUserClipboard);
            EXPECT_EQ(testing::SelectionClients::read("primary").toStdString(), kUserSelection);
            EXPECT_FALSE(run.lastError) << *run.lastError;
        });
    // A failed ASSERT inside a callback leaves only that lambda, so the application is still
    // stopped here.
    target->stop();
}

// The last argument names each instance after its application, for example a suffix of /Xterm;
// gtest needs these names unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Applications, DictationIntoApplicationTest,
                         ::testing::Values(application<testing::WriterApplication>("LibreOfficeWriter"),
                                           application<testing::MousepadApplication>("Mousepad"),
                                           application<testing::FocusWriterApplication>("FocusWriter"),
                                           application<testing::GnomeTerminal>("GnomeTerminal"),
                                           application<testing::Xterm>("Xterm"),
                                           application<testing::FirefoxApplication>("Firefox"),
                                           application<testing::ChromiumApplication>("Chromium")),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar
