#pragma once

#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>

namespace velmar::companiontest {

// A companion's panel in memory: what was asked of it, in order, and the areas that count as
// panels of the application.
template <typename Window>
class FakeCompanionPanel : public Window {
public:
    explicit FakeCompanionPanel(std::vector<std::string>& log) : log_(log) {}

    std::vector<QRectF> panelAreas;

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override {
        frame_ = frame;
        log_.push_back("frame");
    }
    bool isVisible() const override { return visible_; }
    void orderFrontRegardless() override {
        visible_ = true;
        log_.push_back("front");
    }
    void orderOut() override {
        visible_ = false;
        log_.push_back("out");
    }
    bool isPanelAt(QPointF point) const override {
        for (const QRectF& area : panelAreas) {
            if (area.contains(point)) return true;
        }
        return frame_.contains(point);
    }

protected:
    std::vector<std::string>& log_;
    QRectF frame_;
    bool visible_ = false;
};

}  // namespace velmar::companiontest
