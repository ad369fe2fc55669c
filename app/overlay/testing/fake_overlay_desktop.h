#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "app/overlay/overlay_companions.h"
#include "app/overlay/model/overlay_model.h"
#include "app/overlay/overlay_platform.h"

namespace velmar {

// Observers in memory; tokens that end take their observer out.
template <class... Args>
class FakeObservers {
public:
    platform::ObservationToken add(std::function<void(Args...)> observer) {
        const int id = next_++;
        observers_->emplace(id, std::move(observer));
        ++added;
        return platform::ObservationToken([observers = std::weak_ptr(observers_), id] {
            if (auto list = observers.lock()) list->erase(id);
        });
    }
    void notify(Args... args) {
        const auto copy = *observers_;
        for (const auto& [id, observer] : copy) observer(args...);
    }
    std::size_t count() const { return observers_->size(); }
    int added = 0;

private:
    std::shared_ptr<std::map<int, std::function<void(Args...)>>> observers_ =
        std::make_shared<std::map<int, std::function<void(Args...)>>>();
    int next_ = 0;
};

class FakeScreenList final : public ScreenList {
public:
    std::vector<OverlayScreen> list;
    // Index into `list` of the main screen; none: the first.
    std::optional<std::size_t> mainIndex;
    FakeObservers<> changes;
    FakeObservers<> spaceChanges;

    std::vector<OverlayScreen> screens() override { return list; }
    std::optional<OverlayScreen> mainScreen() override {
        if (list.empty()) return std::nullopt;
        return list.at(mainIndex.value_or(0));
    }
    platform::ObservationToken observeChanges(std::function<void()> onChange) override {
        return changes.add(std::move(onChange));
    }
    platform::ObservationToken observeSpaceChanges(std::function<void()> onChange) override {
        return spaceChanges.add(std::move(onChange));
    }
};

class FakePointerSource final : public PointerSource {
public:
    QPointF location{-10000, -10000};
    QPointF mouseLocation() override { return location; }
};

class FakePointerEventMonitor final : public PointerEventMonitor {
public:
    bool refuseMouseDown = false;
    bool refuseMouseMoved = false;
    FakeObservers<> mouseDowns;
    FakeObservers<> mouseMoves;

    std::optional<platform::ObservationToken> observeMouseDown(std::function<void()> handler) override {
        if (refuseMouseDown) return std::nullopt;
        return mouseDowns.add(std::move(handler));
    }
    std::optional<platform::ObservationToken> observeMouseMoved(std::function<void()> handler) override {
        if (refuseMouseMoved) return std::nullopt;
        return mouseMoves.add(std::move(handler));
    }
};

class FakeCursorStack final : public CursorStack {
public:
    int pushes = 0;
    int pops = 0;
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
};

class FakeAgentMonitoring final : public AgentMonitoring {
public:
    int starts = 0;
    bool pending = false;
    FakeObservers<bool> observers;

    void start() override { ++starts; }
    platform::ObservationToken observePendingPresent(std::function<void(bool)> onChange) override {
        onChange(pending);
        return observers.add(std::move(onChange));
    }
    void publish(bool present) {
        pending = present;
        observers.notify(present);
    }

    FakeObservers<> undelivered;
    platform::ObservationToken observeUndeliveredAnswers(std::function<void()> onUndelivered) override {
        return undelivered.add(std::move(onUndelivered));
    }
    // An answer that could not be written.
    void failAnswer() { undelivered.notify(); }
};

class FakeNowPlayingWatching final : public NowPlayingWatching {
public:
    int starts = 0;
    std::optional<NowPlayingTrack> track;
    std::map<std::string, std::string> bundleIDs;
    FakeObservers<const std::optional<NowPlayingTrack>&> observers;

    void start() override { ++starts; }
    platform::ObservationToken observeTrack(
        std::function<void(const std::optional<NowPlayingTrack>&)> onTrack) override {
        onTrack(track);
        return observers.add(std::move(onTrack));
    }
    std::optional<std::string> bundleID(const std::string& app) const override {
        const auto it = bundleIDs.find(app);
        if (it == bundleIDs.end()) return std::nullopt;
        return it->second;
    }
    void publish(std::optional<NowPlayingTrack> value) {
        track = std::move(value);
        observers.notify(track);
    }
};

class FakeMusicLevelsFollowing final : public MusicLevelsFollowing {
public:
    std::vector<std::optional<std::string>> follows;
    void follow(const std::optional<std::string>& bundleID) override { follows.push_back(bundleID); }
};

class FakeCameraMirrorControl final : public CameraMirrorControl {
public:
    std::optional<bool> embedded;
    int closes = 0;
    void setEmbedded(bool value) override { embedded = value; }
    void close() override { ++closes; }
};

}  // namespace velmar
