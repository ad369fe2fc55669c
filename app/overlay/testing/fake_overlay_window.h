/*
 * Keeps in-memory doubles of the overlay's window, tooltip and content measurer. Setters store
 * what they are given, and several also count the call, so a test can check both the final state
 * and how often it was written. Showing, hiding and moving take effect at once; a fade is the one
 * operation that waits, as a task on the scheduler. A generation number, shared by setAlpha and
 * animateAlpha, decides whether a finished fade may still change the alpha.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/overlay/overlay_platform.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"

namespace velmar {

// The overlay panel in memory. Fades run on the given scheduler: the alpha reaches its target
// when the fade's time is up, unless a newer alpha change came first; the completion runs in
// either case, as the system's animation completions do.
class FakeOverlayWindow final : public OverlayWindow {
public:
    // A fade as it was requested, not as it ended: one that a later alpha change overtook stays in
    // the list.
    struct Fade {
        double alpha;
        double seconds;
    };

    explicit FakeOverlayWindow(platform::Scheduler& scheduler) : scheduler_(scheduler) {}

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override {
        frame_ = frame;
        ++frameSets;
    }
    void setContentFrame(const QRectF& frame) override { contentFrame = frame; }

    bool isVisible() const override { return visible_; }
    void orderFrontRegardless() override {
        visible_ = true;
        ++ordersFront;
    }
    void orderOut() override {
        visible_ = false;
        ++ordersOut;
    }

    double alpha() const override { return alpha_; }
    // Raising the generation makes a pending fade stale. After animateAlpha(0, 0.3) takes
    // generation 1, setAlpha(1) makes it 2; at 0.3 seconds the fade finds 1 against 2, leaves the
    // alpha at 1 and still runs its completion.
    void setAlpha(double alpha) override {
        ++alphaGeneration_;
        alpha_ = alpha;
    }
    void animateAlpha(double alpha, double seconds, std::function<void()> completion) override {
        fades.push_back({alpha, seconds});
        const auto generation = ++alphaGeneration_;
        // The task captures a bare `this` and may come due after the window is gone, so it carries
        // a weak pointer to the window's token as well.
        scheduler_.schedule(platform::durationFromSeconds(seconds),
                            [this, alive = std::weak_ptr<bool>(alive_), generation, alpha, completion] {
                                // Must stay the first step: the lines below touch members of the
                                // window.
                                if (alive.expired()) return;
                                // The alpha is written before the completion runs, so a completion
                                // that reads alpha() sees the finished value.
                                if (generation == alphaGeneration_) alpha_ = alpha;
                                // An empty std::function throws when called, and a fade may be
                                // started without a completion.
                                if (completion) completion();
                            });
    }

    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool ignores) override {
        ignoresMouse_ = ignores;
        ++ignoresMouseSets;
    }
    void setAcceptsMouseMovedEvents(bool accepts) override { acceptsMouseMoved = accepts; }
    void setLevel(int level) override { level_ = level; }
    int level() const override { return level_; }
    void setMovesToActiveSpace(bool moves) override { movesToActiveSpace = moves; }
    void setHasShadow(bool shadow) override { hasShadow = shadow; }

    bool allowsKey() const override { return allowsKey_; }
    void setAllowsKey(bool allows) override { allowsKey_ = allows; }
    bool isKeyWindow() const override { return key; }
    // Counts a call even when the window was not key.
    void resignKeyWindow() override {
        key = false;
        ++resigns;
    }

    // The parameter hides the field of the same name, hence `this->`.
    void setIdleMouse(std::function<bool(Phase, QPointF)> idleMouse) override { this->idleMouse = std::move(idleMouse); }

    // Checks.
    QRectF contentFrame;
    int frameSets = 0;
    int ordersFront = 0;
    int ordersOut = 0;
    int ignoresMouseSets = 0;
    std::vector<Fade> fades;
    bool acceptsMouseMoved = false;
    bool movesToActiveSpace = false;
    bool hasShadow = true;
    // Set by the test itself: ordering the window front does not make it key.
    bool key = false;
    int resigns = 0;
    std::function<bool(Phase, QPointF)> idleMouse;

private:
    platform::Scheduler& scheduler_;
    // Its lifetime is what matters, not its value: it goes with the window, and the weak pointers
    // held by waiting fades expire.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QRectF frame_;
    bool visible_ = false;
    double alpha_ = 1;
    unsigned alphaGeneration_ = 0;
    bool ignoresMouse_ = false;
    int level_ = 0;
    bool allowsKey_ = false;
};

// A tooltip panel whose text has a fixed fitting size.
class FakeTooltipWindow final : public TooltipWindow {
public:
    QSizeF fittingSize{80, 24};
    std::string text;
    QRectF frame;
    bool visible = false;
    int ordersOut = 0;

    // The answer does not depend on the text, so a test that needs another size changes
    // fittingSize first.
    QSizeF setText(const std::string& value) override {
        text = value;
        return fittingSize;
    }
    void setFrame(const QRectF& value) override { frame = value; }
    void orderFrontRegardless() override { visible = true; }
    void orderOut() override {
        visible = false;
        ++ordersOut;
    }
    bool isVisible() const override { return visible; }
};

// A content measurer that answers one size for every proposal, and remembers the proposals.
class FakeContentMeasurer final : public OverlayContentMeasurer {
public:
    QSizeF size{300, 100};
    std::vector<std::pair<double, bool>> proposals;

    // Proposals are kept in call order, repeated ones included; the model is not looked at.
    QSizeF fittingSize(OverlayModel&, double proposedWidth, bool measuring) override {
        proposals.emplace_back(proposedWidth, measuring);
        return size;
    }
};

}  // namespace velmar
