#pragma once

// Header-only: the library glob takes every .cpp.

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QRectF>
#include <gtest/gtest.h>

#include "app/companions/mirror/mirror_panel.h"
#include "app/companions/testing/fake_companion_panel.h"
#include "app/overlay/testing/fake_overlay_desktop.h"
#include "platform/concurrency/main_queue.h"

namespace velmar::mirrortest {

// The mirror's panel in memory, which the user can also drag.
class FakeMirrorPanelWindow final : public companiontest::FakeCompanionPanel<MirrorPanelWindow> {
public:
    using FakeCompanionPanel::FakeCompanionPanel;

    void animateFrame(const QRectF& frame) override {
        frame_ = frame;
        log_.push_back("animate");
    }
    // The user moved it.
    void drag(QPointF by) { frame_.translate(by); }
};

// The part of a mirror that its panel sees, opened and closed by hand as the mirror would.
class PanelTestMirror final : public MirrorPanelHost {
public:
    explicit PanelTestMirror(std::vector<std::string>& log) : log_(log) {}

    QObject model;
    bool shown = false;
    QPointF growsFrom{0.5, 1};
    int generationValue = 0;
    bool closed = true;

    QObject& panelModel() override { return model; }
    void setShown(bool value) override {
        shown = value;
        log_.push_back(value ? "shown" : "folded");
    }
    void setGrowsFrom(QPointF point) override { growsFrom = point; }
    int generation() const override { return generationValue; }
    bool isClosed() const override { return closed; }
    void closeMirror() override {
        log_.push_back("close");
        closed = true;
        ++generationValue;
    }

private:
    std::vector<std::string>& log_;
};

inline OverlayScreen screen(QRectF frame, QRectF visibleFrame) {
    OverlayScreen made;
    made.frame = frame;
    made.visibleFrame = visibleFrame;
    return made;
}

// A mirror's panel over fakes and a manual clock; `log` gets every call to the window and the mirror.
struct MirrorPanelFixture {
    platform::ManualMainQueue mainQueue;
    FakeScreenList screens;
    FakePointerSource pointer;
    FakePointerEventMonitor pointerEvents;
    std::vector<std::string> log;
    PanelTestMirror& mirror = *new PanelTestMirror(log);  // owned by the panel
    FakeMirrorPanelWindow* window = nullptr;
    int windowsMade = 0;
    AnchoredMirrorPanel panel{AnchoredMirrorPanel::Services{[this](QObject& model) {
                                                EXPECT_EQ(&model, &mirror.model);
                                                ++windowsMade;
                                                auto made = std::make_unique<FakeMirrorPanelWindow>(log);
                                                window = made.get();
                                                return made;
                                            },
                                                            screens, pointer, pointerEvents, mainQueue},
                              std::unique_ptr<MirrorPanelHost>(&mirror)};

    MirrorPanelFixture() { screens.list.push_back(screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 772))); }

    // What the mirror does around its panel.
    void open(QRectF anchor, OverlayPlacement placement) {
        mirror.closed = false;
        ++mirror.generationValue;
        panel.show(anchor, placement);
    }
    void close() {
        mirror.closed = true;
        ++mirror.generationValue;
        panel.removeClickMonitors();
        mirror.setShown(false);
    }
    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry ? 1 : 0;
        return n;
    }
};

}  // namespace velmar::mirrortest
