// The workspace's root view on the test X server with the scene graph's own renderer, which
// draws shader effects: the page behind an open settings pane is blurred and sharp again after.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include "app/support/qml_imports.h"
#include "app/support/testing/selection_clients.h"
#include "app/workspace/testing/shell_fixture.h"
#include "app/workspace/workspace_qml_types.h"

namespace velmar {
namespace {

using testing::spinUntil;

// How much the picture changes from one pixel to the next in `area`: edges of text and shapes
// count, a blurred picture has few left.
double detail(const QImage& image, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
        }
    }
    return sum;
}

// What differs from a blurred page behind an open pane, and sharp after; empty when nothing.
std::string blurProblem() {
    // The application's own renderer, not the software one the other desktop tests ask for.
    qunsetenv("QT_QUICK_BACKEND");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != "xcb") return "not on the X server";

    std::string problem;
    workspacetest::ShellFixture f;
    f.ready();
    f.settings.setProfileName("Jana");
    {
        QQuickView view;
        addResourceImportPath(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"shell", QVariant::fromValue<QObject*>(&f.shell)}, {"reduceMotion", true}});
        view.setSource(workspace::workspaceComponentUrl("WorkspaceView.qml"));
        if (view.status() != QQuickView::Ready) return "the view did not load";
        view.resize(1120, 780);
        view.show();
        if (!spinUntil([&] { return view.isExposed(); })) return "the window never showed";
        if (view.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) return "no OpenGL renderer";
        auto frame = [&] {
            testing::spinFor(std::chrono::milliseconds(150));
            return view.grabWindow();
        };
        const QImage sharp = frame();
        f.shell.toggleSettings();
        const QImage open = frame();
        f.shell.closeModal();
        const QImage after = frame();
        if (const char* gallery = std::getenv("VELMAR_GALLERY_DIR")) {
            open.save(QString::fromUtf8(gallery) + "/workspace-settings-open-x11.png");
        }
        // The page's title and the sidebar's rows.
        for (const QRect& area : {QRect(264, 95, 200, 40), QRect(18, 84, 196, 170)}) {
            const double before = detail(sharp, area), behind = detail(open, area), again = detail(after, area);
            const std::string where = " at y " + std::to_string(area.y());
            // The dimming alone leaves 58 % of every step; the blur takes most of the rest.
            if (before < 1000) problem += "nothing drawn to blur" + where + "\n";
            if (behind >= 0.25 * 0.58 * before) problem += "not blurred" + where + "\n";
            if (std::abs(again - before) > 0.01 * before) problem += "not sharp again" + where + "\n";
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return problem;
}

// In a process of its own: the scene graph keeps the renderer a process first picks, and the
// other desktop tests pick the software one, which draws no shader effects.
TEST(WorkspaceViewDesktopTest, ThePageBehindAnOpenPaneIsBlurredAndSharpAgainAfter) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problem = blurProblem();
            std::fputs(problem.c_str(), stderr);
            // Without exit handlers: the GL driver keeps its objects to the end, and the leak
            // check of a sanitizer build would count them against the verdict.
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmar
