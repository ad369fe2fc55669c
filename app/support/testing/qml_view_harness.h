#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class QGuiApplication;
class QQuickItem;
class QQuickView;
class QQuickWindow;

namespace velmar::testing {

// A GUI application on the offscreen platform with Qt Quick's software renderer, so view tests
// run without a display and render the same everywhere. One per test.
class OffscreenGuiApplication {
public:
    OffscreenGuiApplication();
    ~OffscreenGuiApplication();

private:
    int argc_ = 1;
    char name_[8] = "tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// The item of that objectName at or below `item` (depth first); null when there is none.
QQuickItem* findIn(QQuickItem* item, const QString& objectName);

// Animations cut short stop their timers through queued calls, two hops deep. Runs them now: the
// thread's animation timer outlives the application, and a timer left running there would dangle
// in (or stall) the next test's application. For the end of a test that showed animated views.
void runQueuedStops();

// Loads a QML view over scripted models in a window of its own and fails the running test on
// any QML warning or binding error met while it lives. Finds items by objectName.
class QmlViewHarness {
public:
    // What the window shows where the view draws nothing.
    static inline const QColor backdrop{128, 128, 128};

    QmlViewHarness();
    ~QmlViewHarness();
    QmlViewHarness(const QmlViewHarness&) = delete;
    QmlViewHarness& operator=(const QmlViewHarness&) = delete;

    // Creates the view of `url` with `properties` (its required ones among them), its root
    // sized to `size`; null (and a test failure) when it does not load.
    QQuickItem* load(const QUrl& url, const QVariantMap& properties, QSize size);
    QQuickItem* root() const;
    QQuickWindow* window() const;
    void resize(QSize size);
    // Lets bindings, polish and layout run.
    void settle();

    // The item of that objectName below the root; null and a test failure when there is none.
    QQuickItem* find(const QString& objectName) const;
    // Its rectangle in the root's coordinates.
    QRectF geometry(const QString& objectName) const;
    QString text(const QString& objectName) const;
    // Whether it is visible, its ancestors included.
    bool shown(const QString& objectName) const;

    // The accessible name the item carries (Accessible.name), empty when it has none.
    static QString accessibleName(QQuickItem* item);
    // The accessible description the item declares (Accessible.description); empty when none.
    static QString accessibleDescription(QQuickItem* item);
    // The accessible role the item declares (Accessible.role, a QAccessible::Role); NoRole when none.
    static int accessibleRole(QQuickItem* item);
    // Sends the item's accessible press action as assistive technology does; false without one.
    static bool accessiblePress(QQuickItem* item);

    // Renders the window; also writes it to $VELMAR_GALLERY_DIR/<name>.png when that is set.
    QImage grab(const std::string& name);

    // The warnings caught so far.
    const QStringList& warnings() const;

private:
    std::unique_ptr<QQuickView> view_;
};

}  // namespace velmar::testing
