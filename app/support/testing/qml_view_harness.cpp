/*
 * Shows QML views in an offscreen application and turns the warnings they log into test failures.
 * The harness constructor installs a process-wide message handler that gathers warnings in a
 * shared list; the destructor takes the view down, restores the earlier handler and checks the
 * list. The application object has to exist before load() and outlive the harness. load() has to
 * precede resize() and grab(), which use the view unchecked, while root() and the lookups built on
 * it also work without one.
 */
#include "app/support/testing/qml_view_harness.h"

#include <cstdlib>
#include <mutex>

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include "app/support/interface_font.h"
#include "app/support/qml_imports.h"

namespace velmar::testing {

namespace {

// The warnings of the harness alive now; Qt's message handler is process-wide.
std::mutex gMutex;
// Null while no harness lives, in which case trapMessage() only passes messages on.
QStringList* gWarnings = nullptr;
QtMessageHandler gPrevious = nullptr;

void trapMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        // Messages can come from any thread, such as a render thread, so the list changes under
        // the lock. The block ends before the earlier handler runs, which keeps its output out of
        // the locked stretch.
        std::lock_guard lock(gMutex);
        // The offscreen platform says so of every raise and size hint; that is no fault of a view.
        const bool platformNote = message.startsWith("This plugin does not support");
        if (gWarnings && type != QtDebugMsg && type != QtInfoMsg && !platformNote) {
            const QString category = QString::fromUtf8(context.category ? context.category : "");
            // A message "x" of category "qml" is recorded as "qml: x", which shows where it came
            // from.
            gWarnings->append(category.isEmpty() ? message : category + ": " + message);
        }
    }
    if (gPrevious) gPrevious(type, context, message);
}

}  // namespace

void runQueuedStops() {
    // processEvents() alone does not deliver every deferred deletion when no event loop is
    // running, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Each round can deliver what the one before it queued, so calls that queue further calls get
    // their turn as well.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QQuickItem* findIn(QQuickItem* item, const QString& objectName) {
    if (!item) return nullptr;
    if (item->objectName() == objectName) return item;
    // A child's whole subtree is searched before the next child, so with duplicate names a deep
    // item under the first child wins over a direct second child.
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, objectName)) return found;
    return nullptr;
}

OffscreenGuiApplication::OffscreenGuiApplication() {
    // Qt picks its platform plug-in while the application is constructed, so this has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chosen once: the scene graph keeps its first backend for the process.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)software;
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives. Both are
    // members declared before app_, so they are destroyed after it.
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    // Views measure with the font the program draws in.
    applyInterfaceFont();
}

OffscreenGuiApplication::~OffscreenGuiApplication() {
    // Runs before app_ is destroyed, while queued events can still be delivered.
    runQueuedStops();
}

QmlViewHarness::QmlViewHarness() {
    std::lock_guard lock(gMutex);
    static QStringList warnings;
    // The list is static and outlives each harness; without clearing, a test would fail on the
    // warnings of the one before.
    warnings.clear();
    gWarnings = &warnings;
    // Only one harness may live at a time: a second would empty the shared list and save
    // trapMessage() as its own predecessor, which would then call itself.
    gPrevious = qInstallMessageHandler(trapMessage);
}

QmlViewHarness::~QmlViewHarness() {
    // The view goes while the handler is still in place, so warnings from its teardown count too.
    view_.reset();
    runQueuedStops();
    QStringList caught;
    {
        std::lock_guard lock(gMutex);
        qInstallMessageHandler(gPrevious);
        gPrevious = nullptr;
        if (gWarnings) caught = *gWarnings;
        gWarnings = nullptr;
    }
    EXPECT_TRUE(caught.isEmpty()) << "QML warnings:\n" << caught.join('\n').toStdString();
}

const QStringList& QmlViewHarness::warnings() const {
    static const QStringList none;
    // The reference is to the live list, which grows with further warnings; copy it to compare
    // before and after.
    return gWarnings ? *gWarnings : none;
}

QQuickItem* QmlViewHarness::load(const QUrl& url, const QVariantMap& properties, QSize size) {
    view_ = std::make_unique<QQuickView>();
    addResourceImportPath(*view_->engine());
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    // The software renderer grabs without alpha: a grey backdrop keeps clear areas apart from
    // the dark surfaces.
    view_->setColor(backdrop);
    // Required properties need their values when the root object is created, so they are handed
    // over before setSource().
    view_->setInitialProperties(properties);
    view_->setSource(url);
    // A view still loading counts as a failure too, so the url has to be one that loads at once,
    // such as a resource or local file.
    if (view_->status() != QQuickView::Ready || !view_->rootObject()) {
        QStringList errors;
        for (const auto& error : view_->errors()) errors << error.toString();
        ADD_FAILURE() << "cannot load " << url.toString().toStdString() << ":\n" << errors.join('\n').toStdString();
        return nullptr;
    }
    view_->resize(size);
    view_->show();
    settle();
    return view_->rootObject();
}

QQuickItem* QmlViewHarness::root() const { return view_ ? view_->rootObject() : nullptr; }

QQuickWindow* QmlViewHarness::window() const { return view_.get(); }

void QmlViewHarness::resize(QSize size) {
    view_->resize(size);
    settle();
}

void QmlViewHarness::settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // Schedules a polish of the root, which the next round of events can carry out.
    if (root()) root()->polish();
    QCoreApplication::processEvents();
}

QQuickItem* QmlViewHarness::find(const QString& objectName) const {
    QQuickItem* found = findIn(root(), objectName);
    // The failure does not end the test: geometry(), text() and shown() go on with an empty or
    // false result. To check that an item is absent, use findIn(), which records no failure.
    if (!found) ADD_FAILURE() << "no item named " << objectName.toStdString();
    return found;
}

QRectF QmlViewHarness::geometry(const QString& objectName) const {
    QQuickItem* item = find(objectName);
    if (!item) return {};
    // The mapping includes the ancestors' positions and transforms: a 100 by 20 item at (5, 5) in
    // a parent at (10, 30) of the root gives (15, 35, 100, 20).
    return item->mapRectToItem(root(), QRectF(0, 0, item->width(), item->height()));
}

QString QmlViewHarness::text(const QString& objectName) const {
    QQuickItem* item = find(objectName);
    return item ? item->property("text").toString() : QString();
}

bool QmlViewHarness::shown(const QString& objectName) const {
    QQuickItem* item = find(objectName);
    return item && item->isVisible();
}

namespace {

// The Accessible attached object is a child of its item.
QObject* accessibleAttached(QQuickItem* item) {
    if (!item) return nullptr;
    // The class is private to Qt, so it is recognised by name. An item whose QML never uses
    // Accessible has no such child.
    for (QObject* child : item->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") return child;
    return nullptr;
}

}  // namespace

QString QmlViewHarness::accessibleName(QQuickItem* item) {
    QObject* attached = accessibleAttached(item);
    return attached ? attached->property("name").toString() : QString();
}

QString QmlViewHarness::accessibleDescription(QQuickItem* item) {
    QObject* attached = accessibleAttached(item);
    return attached ? attached->property("description").toString() : QString();
}

int QmlViewHarness::accessibleRole(QQuickItem* item) {
    QObject* attached = accessibleAttached(item);
    return attached ? attached->property("role").toInt() : int(QAccessible::NoRole);
}

bool QmlViewHarness::accessiblePress(QQuickItem* item) {
    // The accessibility bridge does this for its "Press" action, which it offers for an item that
    // handles the signal. (Its interfaces cannot be asked here: they are gone in a test program
    // once its first application has.)
    QObject* attached = accessibleAttached(item);
    // True means that the signal was sent, not that a handler in the view did anything.
    return attached && QMetaObject::invokeMethod(attached, "pressAction");
}

QImage QmlViewHarness::grab(const std::string& name) {
    settle();
    QImage image = view_->grabWindow();
    EXPECT_FALSE(image.isNull()) << "the view did not render";
    // Unset and empty both mean that no file is written. With /tmp/g and the name "menu" the image
    // goes to /tmp/g/menu.png, and the folder is created if needed.
    if (const char* folder = std::getenv("VELMAR_GALLERY_DIR"); folder && *folder) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString(name) + ".png");
        EXPECT_TRUE(image.save(path)) << "cannot write " << path.toStdString();
    }
    return image;
}

}  // namespace velmar::testing
