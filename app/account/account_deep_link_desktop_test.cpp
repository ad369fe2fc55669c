// A browser sign-in whose callback comes as the argument of a second start of the program.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "app/shell/desktop_services.h"
#include "app/shell/single_instance.h"
#include "app/shell/tavrin_app.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

class AccountDeepLinkDesktopTest : public accounttest::AccountControllerHarness {
protected:
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // and outlive it.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testsupport::TempDir root;
};

TEST_F(AccountDeepLinkDesktopTest, TheCallbackOfASecondStartSignsIn) {
#ifndef VELMAR_TAVRIN_EXECUTABLE
    // Without the program the test fails instead of being skipped, so a build lacking it cannot
    // pass unnoticed.
    FAIL() << "the Tavrin program is not built";
#else
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs with-desktop-session";
    // The second start gets folders of its own, which keeps it away from the settings and data of
    // whoever runs the test.
    for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
        fs::create_directories(root.path() / folder);
    }
    // A runtime directory must belong to its user alone, while create_directories leaves the mode
    // to the umask.
    fs::permissions(root.path() / "runtime", fs::perms::owner_all);
    const std::string bundle = DesktopServices::buildBundleIdentifier();

    // This process is the running instance: links handed over reach the account controller.
    auto& controller = make();
    std::vector<bool> handled;
    // The instance listens below the same runtime folder that the second start receives as
    // XDG_RUNTIME_DIR, so that both look in one place.
    SingleInstance instance(root.path() / "runtime" / bundle, bundle);
    ASSERT_EQ(instance.start({"Tavrin"},
                             [&](std::vector<std::string> arguments) {
                                 for (const std::string& link : deepLinks(arguments)) {
                                     // Every result is kept, so a link delivered twice would show
                                     // as two entries and fail the comparison below.
                                     handled.push_back(controller.handleDeepLink(link));
                                 }
                             }),
              SingleInstance::Role::primary);

    const auto ada = service.addUser("ada@example.com");
    controller.startOAuthSignIn(OAuthProvider::google);
    ASSERT_EQ(openedURLs.size(), 1u);
    // Plays the browser's part: the address the controller wanted to open goes to the service,
    // which returns the callback link.
    const std::string callback = service.completeAuthorization(openedURLs[0], ada.id);
    ASSERT_EQ(callback.rfind("velmar://auth/callback?code=", 0), 0u) << callback;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto path = [this](const char* folder) { return QString::fromStdString((root.path() / folder).string()); };
    environment.insert("HOME", path("home"));
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("XDG_DATA_HOME", path("data"));
    environment.insert("XDG_CACHE_HOME", path("cache"));
    environment.insert("XDG_RUNTIME_DIR", path("runtime"));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(VELMAR_TAVRIN_EXECUTABLE, {QString::fromStdString(callback)});
    ASSERT_TRUE(second.waitForStarted(5000)) << second.errorString().toStdString();

    QElapsedTimer elapsed;
    elapsed.start();
    // The process may end before or after its link arrives, so the loop waits for both. It keeps
    // serving events because a blocking wait would stop this process from taking the handover.
    // After 20 s it gives up and the checks below report what is missing.
    while ((second.state() != QProcess::NotRunning || handled.empty()) && elapsed.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        queue.drain();
    }
    const std::string output = second.readAll().toStdString();
    // Checked before the exit status and code, which mean something only once the process has
    // ended.
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start did not end:\n" << output;
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(second.exitCode(), 0) << output;
    ASSERT_EQ(handled, std::vector<bool>{true}) << output;

    // A handled link only means that the exchange was begun; signing in comes later through the
    // queue.
    ASSERT_TRUE(settleUntil([&] { return controller.phase().kind == AccountPhase::Kind::signedIn; }));
    settle();
    ASSERT_TRUE(controller.session());
    EXPECT_EQ(controller.session()->userID, ada.id);
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.error(), std::nullopt);
    // One code, one exchange: a second request would mean that the link was acted on twice.
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 1u);
    // The device active at the service must be the one whose ID was saved locally for this user.
    EXPECT_EQ(devices.activeDevice(ada.id), platform::stringValue(defaults, "accountDeviceID." + ada.id));
#endif
}

}  // namespace
}  // namespace velmar
