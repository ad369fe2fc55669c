// What an open workspace window costs while nobody touches it: the real window over the real
// controller and desktop services, on the X server with the application's own renderer. Needs a
// desktop session:
//   scripts/with-desktop-session build/bench/idle_workspace_window_bench
// "Time" is the process's CPU time per second of rest; "cpu_percent" the share of one core it
// is (the goal: under 1), "frames_per_s" the frames the window presented meanwhile, "settled" 1
// when the window came to rest before the measurement (0: frames never stopped).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QQuickView>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/shell/desktop_services.h"
#include "app/shell/workspace_window.h"
#include "app/support/testing/presented_frames.h"
#include "app/workspace/workspace_navigation.h"
#include "app/workspace/workspace_shell_model.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using velmar::testing::PresentedFrames;
using velmar::testing::restFor;

std::chrono::nanoseconds processCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The window on the overview page of a user who has finished the onboarding, with a developer
// key: what a returning user opens. Made once for the run.
struct OpenWindow {
    OpenWindow() {
        controller.settings().setCredentialMode(velmar::CredentialMode::developerKey);
        services.defaults->setValue("onboardingFinished", true);
        services.defaults->setValue("onboardingMigrated", true);
        window = std::make_unique<velmar::QtWorkspaceWindow>(controller, services.account, *services.defaults,
                                                            navigation);
        // The workspace itself, whatever the session grants.
        window->shell().setPermissionsGranted(true);
        window->shell().setHotkeyActive(true);
        frames.emplace(window->view());
        window->present();
        restFor(1500ms);
    }

    velmar::DesktopServices services{velmar::DesktopServices::Options{}};
    velmar::AppController controller{services.controllerServices()};
    velmar::WorkspaceNavigation navigation;
    std::unique_ptr<velmar::QtWorkspaceWindow> window;
    std::optional<PresentedFrames> frames;
};

OpenWindow* gWindow = nullptr;

// One iteration is one second of rest; the time reported is the CPU time it took.
void measureRest(benchmark::State& state) {
    if (!gWindow->window->view().isExposed()) {
        state.SkipWithError("the window is not on the screen");
        return;
    }
    // What the change of page or pane draws is not measured; the first showing of the modal
    // takes a few seconds on a software GL driver. A window that never rests is measured as it is.
    const bool settled = gWindow->frames->settle();
    std::chrono::nanoseconds cpu{0};
    std::chrono::nanoseconds wall{0};
    const int framesBefore = gWindow->frames->count();
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = processCpuTime();
        restFor(1s);
        const auto spent = processCpuTime() - cpuStart;
        wall += std::chrono::steady_clock::now() - wallStart;
        cpu += spent;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    const double seconds = std::chrono::duration<double>(wall).count();
    state.counters["cpu_percent"] = 100.0 * std::chrono::duration<double>(cpu).count() / seconds;
    state.counters["frames_per_s"] = (gWindow->frames->count() - framesBefore) / seconds;
    state.counters["settled"] = settled ? 1 : 0;
}

void BM_IdleOverviewPage(benchmark::State& state) {
    gWindow->navigation.setSettingsPane(std::nullopt);
    gWindow->navigation.setRoute(velmar::WorkspaceRoute::overview);
    measureRest(state);
}
BENCHMARK(BM_IdleOverviewPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The argument is the pane, in the order of SettingsPane (0 "Diktování", the one a modal opens on).
void BM_IdleSettingsOverOverview(benchmark::State& state) {
    const auto pane = static_cast<velmar::SettingsPane>(state.range(0));
    state.SetLabel(std::string(velmar::rawValue(pane)));
    gWindow->navigation.setRoute(velmar::WorkspaceRoute::overview);
    gWindow->navigation.setSettingsPane(pane);
    measureRest(state);
    gWindow->navigation.setSettingsPane(std::nullopt);
}
BENCHMARK(BM_IdleSettingsOverOverview)
    ->DenseRange(static_cast<int>(velmar::SettingsPane::dictation), static_cast<int>(velmar::SettingsPane::developer))
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fputs("needs a desktop session: scripts/with-desktop-session <this program>\n", stderr);
        return 1;
    }
    // The user's own settings and stores stay untouched.
    testsupport::TempDir root;
    for (const char* folder : {"config", "data"}) std::filesystem::create_directories(root.path() / folder);
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        OpenWindow window;
        gWindow = &window;
        benchmark::RunSpecifiedBenchmarks();
        gWindow = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
