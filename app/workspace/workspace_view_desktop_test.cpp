// The workspace's root view on the test X server with the scene graph's own renderer, which
// draws shader effects: the page behind an open settings pane is blurred and sharp again after.
#include <cstdlib>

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

TEST(WorkspaceViewDesktopTest, ThePageBehindAnOpenPaneIsBlurredAndSharpAgainAfter) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
    // The application's own renderer, not the software one the other desktop tests ask for; the
    // scene graph takes it when its first window is made.
    qunsetenv("QT_QUICK_BACKEND");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    workspacetest::ShellFixture f;
    f.ready();
    f.settings.setProfileName("Jana");
    {
        QQuickView view;
        addResourceImportPath(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"shell", QVariant::fromValue<QObject*>(&f.shell)}, {"reduceMotion", true}});
        view.setSource(workspace::workspaceComponentUrl("WorkspaceView.qml"));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.resize(1120, 780);
        view.show();
        ASSERT_TRUE(spinUntil([&] { return view.isExposed(); }));
        ASSERT_EQ(view.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL)
            << "run it in a process of its own, as ctest does";
        auto frame = [&] {
            testing::spinFor(std::chrono::milliseconds(150));
            return view.grabWindow();
        };
        // The page's title and the sidebar's rows.
        const QRect title(264, 95, 200, 40);
        const QRect rows(18, 84, 196, 170);

        const QImage sharp = frame();
        f.shell.toggleSettings();
        const QImage open = frame();
        f.shell.closeModal();
        const QImage after = frame();
        if (const char* gallery = std::getenv("VELMAR_GALLERY_DIR")) {
            open.save(QString::fromUtf8(gallery) + "/workspace-settings-open-x11.png");
        }

        for (const QRect& area : {title, rows}) {
            SCOPED_TRACE(area.y());
            ASSERT_GT(detail(sharp, area), 1000) << "nothing drawn to blur";
            // The dimming alone leaves 58 % of every step; the blur takes most of the rest.
            EXPECT_LT(detail(open, area), 0.25 * 0.58 * detail(sharp, area));
            EXPECT_NEAR(detail(after, area), detail(sharp, area), 0.01 * detail(sharp, area));
        }
        EXPECT_EQ(after.pixelColor(300, 110), sharp.pixelColor(300, 110));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace velmar
