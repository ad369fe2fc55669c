#pragma once

#include <memory>

#include <QObject>

#include "app/shell/workspace_window.h"

class QQuickView;

namespace velmar {

class AppSettings;
class LatencyStore;

// The latency diagnostics window: the diagnostics view of the controller's latency store and
// settings, made on its first showing and kept for the rest of the run. Main thread.
class QtLatencyWindow final : public QObject, public WorkspaceWindowHost {
public:
    static constexpr int kWidth = 940;
    static constexpr int kHeight = 720;
    static constexpr const char* kTitle = "Tavrin · Latency";

    QtLatencyWindow(LatencyStore& store, AppSettings& settings);
    ~QtLatencyWindow() override;

    void present() override;

    QQuickView& view() { return *view_; }

private:
    std::unique_ptr<QQuickView> view_;
};

}  // namespace velmar
