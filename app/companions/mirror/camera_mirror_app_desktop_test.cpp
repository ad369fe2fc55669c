#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <vector>

#include <QApplication>

#include <gtest/gtest.h>

#include "app/companions/testing/companion_app_fixture.h"
#include "app/controller/app_controller.h"
#include "app/overlay/qt/notch_companions.h"
#include "app/shell/desktop_services.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/selection_clients.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace pulsetest = platform::pulsetest;
using testing::spinUntil;

class CameraMirrorAppDesktopTest : public testing::CompanionAppTest {};

// The application's own mirror, driven as the notch's mirror action drives it, on a machine
// without a camera.
TEST_F(CameraMirrorAppDesktopTest, TheMirrorActionOpensIntoNoCameraAndClosesAgain) {
    DesktopServices services{DesktopServices::Options{}};
    CameraMirror& mirror = services.cameraMirror;
    EXPECT_EQ(overlay::NotchCompanions::shared().cameraMirror(), &mirror);
    AppController controller(services.controllerServices());
    controller.start();
    ASSERT_TRUE(services.overlayController.onMirrorClick);

    services.overlayController.onMirrorClick();
    EXPECT_NE(mirror.phase(), CameraMirror::Phase::closed);
    EXPECT_TRUE(services.overlayController.model().mirrorOpen());
    // The chooser offers the input devices that are not virtual: the session's pipe source,
    // which no sound card backs, is left out.
    const std::string pipe = pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME");
    const auto& devices = controller.inputDevices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.uid == pipe; }));
    std::vector<AudioInputDevice> offered;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(offered),
                 [](const AudioInputDevice& d) { return !d.isVirtual; });
    EXPECT_EQ(mirror.mics(), offered);
    EXPECT_TRUE(spinUntil([&] { return mirror.phase() == CameraMirror::Phase::noCamera; }));

    services.overlayController.onMirrorClick();
    EXPECT_EQ(mirror.phase(), CameraMirror::Phase::closed);
    EXPECT_FALSE(services.overlayController.model().mirrorOpen());
    controller.terminate();
}

}  // namespace
}  // namespace velmar
