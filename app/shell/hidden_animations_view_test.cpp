// Every view that animates on its own asks for frames only while it is visible: hidden under a
// parent it presents nothing, and shown again it moves on. An idle window costs no redraws.
#include <chrono>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/companions/companions_qml_types.h"
#include "app/insights/insights_qml_types.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/testing/presented_frames.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_types.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

struct AnimatedView {
    const char* name;
    // The module it comes from, as an import line.
    const char* import;
    // The view, as QML, in a state in which it animates.
    const char* item;
};

const AnimatedView kViews[] = {
    {"ProcessingStatusPill", "import Velmar.Design", R"(StatusPill { kind: "processing"; label: "Zpracovávám" })"},
    {"MicrophoneRings", "import Velmar.Onboarding", "MicrophoneRings {}"},
    {"TimerDemo", "import Velmar.Onboarding", "TimerDemo {}"},
    {"MirrorDemo", "import Velmar.Onboarding", "MirrorDemo {}"},
    {"AwakeDemo", "import Velmar.Onboarding", "AwakeDemo {}"},
    {"HelpersShowcase", "import Velmar.Onboarding", "HelpersShowcase {}"},
    {"HowItWorksDemo", "import Velmar.Onboarding", "HowItWorksDemo {}"},
    {"PermissionToggles", "import Velmar.Onboarding", "PermissionToggles {}"},
    {"SmallSpinner", "import Velmar.Design", "SmallSpinner {}"},
    {"SummaryBeingWritten", "import Velmar.Insights",
     R"(WeeklySummaryPanel { model: ({panel: {kind: "writing", text: "Píšu shrnutí týdne…"}, scopeBusy: false}) })"},
    {"LevelCapsule", "import Velmar.Companions", "LevelCapsule { active: true; level: 0.6 }"},
    {"LiveBars", "import Velmar.Overlay", "LiveBars { model: QtObject { property real level: 0.6 } }"},
    {"ProcessingBars", "import Velmar.Overlay", "ProcessingBars {}"},
};

// The view on a page that shows or hides the item holding it.
std::string page(const AnimatedView& view) {
    return std::string("import QtQuick\n") + view.import + "\n" + R"(
Rectangle {
    id: page
    property bool shown: true
    color: "white"
    Item {
        objectName: "holder"
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
        visible: page.shown
        )" + view.item + R"(
    }
}
)";
}

// Whether at least `count` more frames come within a few seconds.
bool framesCome(testing::PresentedFrames& frames, int count) {
    const int before = frames.count();
    for (int slice = 0; slice < 60 && frames.count() - before < count; ++slice) testing::restFor(50ms);
    return frames.count() - before >= count;
}

class HiddenAnimationsViewTest : public ::testing::TestWithParam<AnimatedView> {
protected:
    HiddenAnimationsViewTest() {
        design::registerDesignQmlTypes();
        onboarding::registerOnboardingQmlTypes();
        settings::registerSettingsQmlTypes();
        insights::registerInsightsQmlTypes();
        companions::registerCompanionsQmlTypes();
        overlay::registerOverlayQmlTypes();
    }

    testing::OffscreenGuiApplication app;
    testsupport::TempDir temp;
    testing::QmlViewHarness harness;
};

TEST_P(HiddenAnimationsViewTest, ItAsksForFramesOnlyWhileItIsVisible) {
    const std::filesystem::path file = temp.path() / "Page.qml";
    testsupport::writeFile(file, page(GetParam()));
    QQuickItem* root = harness.load(QUrl::fromLocalFile(QString::fromStdString(file.string())), {}, {560, 480});
    ASSERT_TRUE(root);
    testing::PresentedFrames frames(*harness.window());
    EXPECT_TRUE(framesCome(frames, 5)) << "it animates while shown";

    root->setProperty("shown", false);
    frames.over(300ms);
    EXPECT_EQ(frames.over(1s), 0) << "hidden, it still asks for frames";

    root->setProperty("shown", true);
    EXPECT_TRUE(framesCome(frames, 5)) << "shown again, it moves on";
}

INSTANTIATE_TEST_SUITE_P(EveryAnimatedView, HiddenAnimationsViewTest, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<AnimatedView>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar
