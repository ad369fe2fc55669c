#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>

#include "app/companions/levels/band_meter.h"
#include "app/overlay/overlay_companions.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/playback_capture.h"

namespace velmar {

// The notch's music bars: listens to what the followed player plays, and only to that player,
// never to the whole output, and publishes six band levels. The player keeps sounding as before.
// Main thread only; the analysis runs on a queue of its own and its results come back through
// the main queue.
class MusicLevels final : public QObject, public MusicLevelsFollowing {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> levels READ levels NOTIFY levelsChanged)
    // The capture has delivered audible music at least once since this object was made.
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    static constexpr double fallbackSampleRate = 48000;

    struct Services {
        platform::PlaybackCapture& capture;
        platform::Clock& clock;
        platform::MainQueue& mainQueue;
    };

    explicit MusicLevels(Services services, QObject* parent = nullptr);
    ~MusicLevels() override;

    QList<qreal> levels() const { return levels_; }
    bool available() const { return available_; }
    // The player being captured; none while idle.
    const std::optional<std::string>& running() const { return running_; }

    // Starts, switches or stops the capture: the player's application identity, or none.
    void follow(const std::optional<std::string>& bundleID) override;

    // What the player's streams go by on this desktop: for the two players' bundle identifiers
    // the names their Linux programs give (Spotify's program and its Flatpak identifier; GNOME
    // Music's application identifier and program); any other identity stands for itself.
    static std::vector<std::string> streamNamesOf(const std::string& bundleID);
    // The streams that belong to the player: every one whose application identifier, program
    // or application name begins with one of its names, so a player's helpers count with it.
    static std::vector<platform::PlaybackStream> streamsOf(const std::vector<platform::PlaybackStream>& streams,
                                                           const std::string& bundleID);
    // The rate the streams are analysed at: the first one's, or 48000 Hz when it has none.
    static double sampleRateOf(const std::vector<platform::PlaybackStream>& streams);

signals:
    void levelsChanged();
    void availableChanged();

private:
    bool start(const std::string& bundleID);
    void teardown();
    void apply(const BandMeter::Result& result);
    void captureLost(std::uint64_t generation);

    Services services_;
    QList<qreal> levels_;
    bool available_ = false;
    std::optional<std::string> running_;
    std::unique_ptr<platform::PlaybackTap> tap_;
    std::uint64_t generation_ = 0;
    BandMeter meter_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: its jobs use the meter, and it is gone before the members above.
    platform::SerialExecutor queue_;
};

}  // namespace velmar
