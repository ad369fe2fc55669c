#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/diarization-streaming/diarizer.h"
#include "engine/diarization-streaming/lseend_feature_provider.h"
#include "engine/diarization-streaming/lseend_model.h"
#include "engine/diarization/timeline/diarizer_timeline.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The streaming diarizer over an LS-EEND model: audio at any rate is resampled, turned into
// normalised log-mel chunks by the feature provider, each chunk is predicted with the model's
// recurrent caches advanced in place, and every emitted frame goes to the timeline as final.
// It holds no lock of its own: the caller serialises all calls on one instance.
class LSEENDDiarizer final : public Diarizer {
public:
    // An unavailable diarizer; without a configuration the default one (1 speaker, 0.1 s frames).
    explicit LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    // Installs the model; the feature provider's construction error is passed on.
    explicit LSEENDDiarizer(std::shared_ptr<LSEENDModel> model,
                            std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    // Loads the model from the hub cache (fetched when missing) on the CPU, then installs it.
    // The transfer context only steers the download (tests point it at a loopback hub).
    LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                   std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt,
                   const ModelHub::TransferContext& context = {});

    LSEENDDiarizer(const LSEENDDiarizer&) = delete;
    LSEENDDiarizer& operator=(const LSEENDDiarizer&) = delete;

    // The default timeline configuration before a model overrides its speakers and frame duration.
    static DiarizerTimelineConfig defaultTimelineConfig();

    // Installs a model into this diarizer: a new feature provider, a fresh timeline from the stored
    // configuration, a stream reset. Nothing changes when the provider cannot be built.
    void initialize(std::shared_ptr<LSEENDModel> model);
    // Loads with the hub loader and then installs; a load error leaves the diarizer unchanged.
    void initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                    std::optional<std::filesystem::path> cacheDirectory, platform::ml::ComputeUnits computeUnits,
                    ProgressHandler progressHandler, const ModelHub::TransferContext& context = {});

    // Diarizer
    bool isAvailable() const override { return isAvailable_; }
    std::int64_t numFramesProcessed() const override;
    std::optional<std::int64_t> targetSampleRate() const override { return targetSampleRate_; }
    std::optional<double> modelFrameHz() const override { return modelFrameHz_; }
    std::optional<std::int64_t> numSpeakers() const override { return numSpeakers_; }
    std::shared_ptr<DiarizerTimeline> timeline() const override { return timeline_; }

    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) override;
    std::optional<DiarizerTimelineUpdate> process() override;
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;
    void reset() override;
    void cleanup() override;
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

    // The timeline is the caller's to replace; a null one is refused (std::invalid_argument).
    void setTimeline(std::shared_ptr<DiarizerTimeline> timeline);

    const std::shared_ptr<LSEENDModel>& model() const { return model_; }
    const std::shared_ptr<LSEENDFeatureProvider>& session() const { return session_; }
    std::int64_t framesFedToModel() const { return framesFedToModel_; }
    const DiarizerTimelineConfig& timelineConfig() const { return timelineConfig_; }
    bool finalized() const { return finalized_; }
    const AppLogger& logger() const { return logger_; }

private:
    void install(std::shared_ptr<LSEENDModel> model, std::shared_ptr<LSEENDFeatureProvider> provider);
    void resetSessionState();
    std::optional<DiarizerTimelineUpdate> processReadyChunks(bool trackWarmup,
                                                             const ProgressCallback& progressCallback);
    void runToCompletion(bool finalizeOnCompletion, const ProgressCallback& progressCallback);
    // Steps shared by both whole-input forms before the audio is fed.
    void prepareCompleteRun(std::optional<bool> keepingEnrolledSpeakers);
    std::int64_t samplesPerChunk() const;

    std::shared_ptr<LSEENDModel> model_;
    std::shared_ptr<LSEENDFeatureProvider> session_;
    std::shared_ptr<DiarizerTimeline> timeline_;
    bool isAvailable_ = false;
    std::optional<std::int64_t> targetSampleRate_;
    std::optional<double> modelFrameHz_;
    std::optional<std::int64_t> numSpeakers_;
    std::int64_t framesFedToModel_ = 0;
    DiarizerTimelineConfig timelineConfig_;
    bool finalized_ = false;
    AppLogger logger_;
};

}  // namespace coravox
