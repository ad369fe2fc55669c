#pragma once

#include <optional>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRegion>

struct _XDisplay;

namespace velmar::overlay {

enum class WindowShapeKind { bounding, input };

// Sets the X shape of `kind` of `window` to `region` (device pixels; empty: none of the window),
// or back to the whole window when absent. On Qt's own X connection; false without X11 or the
// shape extension.
bool setWindowShape(unsigned long window, WindowShapeKind kind, const std::optional<QRegion>& region);

// Whether a compositing manager runs on the default X screen, that is, owns the selection
// _NET_WM_CM_S<screen>. Without one, a translucent window shows opaque: its transparent pixels
// are black. Follows the owner through XFixes selection events, so asking costs nothing.
class CompositingWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The application's watch: made on first use, gone with the application; null without X11.
    static CompositingWatch* instance();
    ~CompositingWatch() override;

    bool active() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activeChanged(bool active);

private:
    explicit CompositingWatch(_XDisplay* display);
    bool ownerPresent() const;

    _XDisplay* display_;
    unsigned long selection_ = 0;
    // Absent without XFixes: each question then asks the server.
    std::optional<int> selectionEvent_;
    bool active_ = false;
};

}  // namespace velmar::overlay
