/*
 * Copies a recognizer manager's private state out to tests, overwrites it, and calls its internal
 * decoding steps directly, without running a whole stream. Getters gather fields into plain
 * structs and setters write them back, so a test can seed a situation, run one step and compare
 * the result. Each helper that takes a manager locks its mutex for that one call, so two
 * successive calls are not a single atomic operation. The nested groups for step decoding and
 * rescue work on the same manager fields as the outer helpers. Building a shared model record is
 * the exception: it needs neither a manager nor a lock.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

namespace coravox {

// Test-only view of a manager's private fields, read and written under its lock.
struct StreamingNemotronMultilingualAsrManagerProbe {
    using Manager = StreamingNemotronMultilingualAsrManager;
    using Array = std::optional<platform::ml::MultiArray>;
    using Options = std::optional<platform::ml::PredictionOptions>;
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // The member order is part of the contract, because streamState fills this struct by position.
    // Many neighbours share the type Array, so reordering two of them here alone still compiles
    // and silently swaps their values.
    struct StreamState {
        Array cacheChannel, cacheTime, cacheLen;
        // Copying this pointer shares ownership of the state object instead of duplicating it. A
        // snapshot therefore keeps the object alive, and later changes made to that object through
        // the manager show up in the snapshot too.
        std::shared_ptr<platform::ml::ModelState> encoderState;
        Array melCache, prefetchedMel, prefetchedEncoded, prefetchedEncoderProj;
        Array prefetchedCacheChannel, prefetchedCacheTime, prefetchedCacheLen;
        Array hState, cState;
        std::int32_t lastToken = 0;
        std::vector<float> audioBuffer;
        std::int64_t audioBufferOffset = 0;
        std::vector<std::int64_t> accumulatedTokenIds;
        std::vector<TokenTiming> accumulatedTokenTimings;
        std::int64_t absoluteFrameBase = 0;
        std::vector<TokenTiming> lastFinishTokenTimings;
        std::int64_t processedChunks = 0;
        std::int64_t vadConsecutiveLowChunks = 0;
        std::optional<std::string> firstDetectedLanguage;
    };

    // Filled by position in rescueState: six integers, three flags, two sample vectors, then two
    // counts. Keep the two lists in step when adding a field, since a trailing member without an
    // initializer would quietly keep its default.
    struct RescueState {
        std::int64_t frameCursor = 0, spanStartFrame = 0, spanLastSpeechFrame = 0, spanSpeechWindows = 0,
                     spanPreRollFrames = 0, silentWindowRun = 0;
        bool spanOpen = false, spanOverflowed = false, inBlankRescue = false;
        std::vector<float> spanAudio, preRollTail;
        std::int64_t detectedBlankSpanCount = 0, blankRescueCount = 0;

        // Compares member by member, with both sample vectors compared element by element using
        // exact float equality. A NaN sample therefore makes a state unequal even to its own copy.
        friend bool operator==(const RescueState&, const RescueState&) = default;
    };

    // All members start at zero, so a test names only the ones it cares about. With chunkCount set
    // to 5 and the rest left alone, setCounters stores 5 there and zero in the other seven fields.
    struct Counters {
        std::uint64_t prepNanos = 0, encNanos = 0, decNanos = 0;
        std::int64_t chunkCount = 0, vadSkipCount = 0, specWindowsTotal = 0, specWindowsAllBlank = 0,
                     specWindowsHitNonBlank = 0;

        friend bool operator==(const Counters&, const Counters&) = default;
    };

    // The seven model slots in the record's order, then the tokenizer and the batch window.
    struct Models {
        // These are shared owners, so a model held in this record stays alive after the manager
        // has dropped or replaced it. An empty slot in the manager comes out as a null pointer.
        ModelPtr encoder, decoder, joint, decoderJoint, decoderJointArgmax, decoderJointNoEncProj,
            jointNoEncProjBatched;
        std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
        std::int64_t jointNoEncProjBatchedK = 0;
    };

    // The per-model options in the same order, the scratch arrays and the mel front ends.
    struct Plumbing {
        // The seven options come first and the six scratch arrays next, each run made of one
        // repeated type. The positional list in plumbing must follow exactly this order, as the
        // compiler cannot notice two swapped entries.
        Options encoder, decoder, joint, decoderJoint, decoderJointArgmax, decoderJointNoEncProj, jointNoEncProjBatched;
        Array encoderStepBuf, encoderProjStepBuf, encProjReusable, encProjBatchReusable, tokenInputBuf, tokenLenBuf;
        std::optional<NemotronMelExtractor> melExtractor, prefetchMelExtractor;
        std::optional<std::filesystem::path> modelDirectory;
    };

    static StreamState streamState(const Manager& m) {
        // The returned struct is fully built before this guard is destroyed, so all the fields
        // come from one locked moment.
        std::lock_guard lock(m.mutex_);
        // Brace initialization refuses narrowing, so a 64-bit manager field placed where the
        // 32-bit lastToken belongs fails to compile instead of being truncated.
        return StreamState{m.cacheChannel_,
                           m.cacheTime_,
                           m.cacheLen_,
                           m.encoderState_,
                           m.melCache_,
                           m.prefetchedMel_,
                           m.prefetchedEncoded_,
                           m.prefetchedEncoderProj_,
                           m.prefetchedCacheChannel_,
                           m.prefetchedCacheTime_,
                           m.prefetchedCacheLen_,
                           m.hState_,
                           m.cState_,
                           m.lastToken_,
                           m.audioBuffer_,
                           m.audioBufferOffset_,
                           m.accumulatedTokenIds_,
                           m.accumulatedTokenTimings_,
                           m.absoluteFrameBase_,
                           m.lastFinishTokenTimings_,
                           m.processedChunks_,
                           m.vadConsecutiveLowChunks_,
                           m.firstDetectedLanguage_};
    }

    // Writes the per-stream fields a stream in progress would have set.
    static void setStreamState(Manager& m, const StreamState& s) {
        // Replaces the whole set, including members the test left at their defaults: an empty
        // optional clears the manager's field. To change one value, read the state with
        // streamState, edit it and write it back. The source is copied, so one prepared state can
        // seed several managers.
        std::lock_guard lock(m.mutex_);
        m.cacheChannel_ = s.cacheChannel;
        m.cacheTime_ = s.cacheTime;
        m.cacheLen_ = s.cacheLen;
        m.encoderState_ = s.encoderState;
        m.melCache_ = s.melCache;
        m.prefetchedMel_ = s.prefetchedMel;
        m.prefetchedEncoded_ = s.prefetchedEncoded;
        m.prefetchedEncoderProj_ = s.prefetchedEncoderProj;
        m.prefetchedCacheChannel_ = s.prefetchedCacheChannel;
        m.prefetchedCacheTime_ = s.prefetchedCacheTime;
        m.prefetchedCacheLen_ = s.prefetchedCacheLen;
        m.hState_ = s.hState;
        m.cState_ = s.cState;
        m.lastToken_ = s.lastToken;
        m.audioBuffer_ = s.audioBuffer;
        m.audioBufferOffset_ = s.audioBufferOffset;
        m.accumulatedTokenIds_ = s.accumulatedTokenIds;
        m.accumulatedTokenTimings_ = s.accumulatedTokenTimings;
        m.absoluteFrameBase_ = s.absoluteFrameBase;
        m.lastFinishTokenTimings_ = s.lastFinishTokenTimings;
        // This is separate from the chunkCount_ that setCounters writes. Setting one leaves the
        // other as it was.
        m.processedChunks_ = s.processedChunks;
        m.vadConsecutiveLowChunks_ = s.vadConsecutiveLowChunks;
        m.firstDetectedLanguage_ = s.firstDetectedLanguage;
    }

    static RescueState rescueState(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return RescueState{m.rescueFrameCursor_,       m.rescueSpanStartFrame_,    m.rescueSpanLastSpeechFrame_,
                           m.rescueSpanSpeechWindows_, m.rescueSpanPreRollFrames_, m.rescueSilentWindowRun_,
                           m.rescueSpanOpen_,          m.rescueSpanOverflowed_,    m.inBlankRescue_,
                           m.rescueSpanAudio_,         m.rescuePreRollTail_,       m.detectedBlankSpanCount_,
                           m.blankRescueCount_};
    }

    // Passing a default-constructed state puts all thirteen fields back to zero, false or empty.
    // Saving rescueState before a step and comparing afterwards shows whether the step touched the
    // tracking.
    static void setRescueState(Manager& m, const RescueState& r) {
        std::lock_guard lock(m.mutex_);
        m.rescueFrameCursor_ = r.frameCursor;
        m.rescueSpanStartFrame_ = r.spanStartFrame;
        m.rescueSpanLastSpeechFrame_ = r.spanLastSpeechFrame;
        m.rescueSpanSpeechWindows_ = r.spanSpeechWindows;
        m.rescueSpanPreRollFrames_ = r.spanPreRollFrames;
        m.rescueSilentWindowRun_ = r.silentWindowRun;
        m.rescueSpanOpen_ = r.spanOpen;
        m.rescueSpanOverflowed_ = r.spanOverflowed;
        m.inBlankRescue_ = r.inBlankRescue;
        m.rescueSpanAudio_ = r.spanAudio;
        m.rescuePreRollTail_ = r.preRollTail;
        m.detectedBlankSpanCount_ = r.detectedBlankSpanCount;
        m.blankRescueCount_ = r.blankRescueCount;
    }

    static void setCounters(Manager& m, const Counters& c) {
        std::lock_guard lock(m.mutex_);
        m.prepNanos_ = c.prepNanos;
        m.encNanos_ = c.encNanos;
        m.decNanos_ = c.decNanos;
        m.chunkCount_ = c.chunkCount;
        m.vadSkipCount_ = c.vadSkipCount;
        m.specWindowsTotal_ = c.specWindowsTotal;
        m.specWindowsAllBlank_ = c.specWindowsAllBlank;
        m.specWindowsHitNonBlank_ = c.specWindowsHitNonBlank;
    }

    // Only the three values below are taken from the stats. They live apart from the running
    // stream's fields, so the accumulated tokens and processedChunks_ stay unchanged.
    static void setLastFinish(Manager& m, const Manager::DecodeStats& stats) {
        std::lock_guard lock(m.mutex_);
        m.lastFinishTokenCount_ = stats.tokenCount;
        m.lastFinishDetectedLanguage_ = stats.detectedLanguage;
        m.lastFinishProcessedChunks_ = stats.processedChunks;
    }

    static Models models(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return Models{m.encoder_,
                      m.decoder_,
                      m.joint_,
                      m.decoderJoint_,
                      m.decoderJointArgmax_,
                      m.decoderJointNoEncProj_,
                      m.jointNoEncProjBatched_,
                      m.tokenizer_,
                      m.jointNoEncProjBatchedK_};
    }

    // Changes the number alone. The batched joint model and its prediction options keep their
    // values, so a test can make the width disagree with them; the options have their own setter,
    // setJointNoEncProjBatchedOptions.
    static void setJointNoEncProjBatchedK(Manager& m, std::int64_t k) {
        std::lock_guard lock(m.mutex_);
        m.jointNoEncProjBatchedK_ = k;
    }

    static Plumbing plumbing(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return Plumbing{m.encoderPredictionOptions_,
                        m.decoderPredictionOptions_,
                        m.jointPredictionOptions_,
                        m.decoderJointPredictionOptions_,
                        m.decoderJointArgmaxPredictionOptions_,
                        m.decoderJointNoEncProjPredictionOptions_,
                        m.jointNoEncProjBatchedPredictionOptions_,
                        m.encoderStepBuf_,
                        m.encoderProjStepBuf_,
                        m.encProjReusable_,
                        m.encProjBatchReusable_,
                        m.tokenInputBuf_,
                        m.tokenLenBuf_,
                        m.melExtractor_,
                        m.prefetchMelExtractor_,
                        m.modelDirectory_};
    }

    // The fields a folder load sets that a shared set has no value for.
    static void setFolderLeftovers(Manager& m, std::filesystem::path directory, platform::ml::MultiArray scratch) {
        std::lock_guard lock(m.mutex_);
        m.modelDirectory_ = std::move(directory);
        // The first assignment has to copy and only the second may move. In the opposite order
        // this field would be assigned from a moved-from array.
        m.encProjReusable_ = scratch;
        m.encProjBatchReusable_ = std::move(scratch);
    }

    // Returned by value, so a test that invokes the result does so after the lock has been
    // released.
    static Manager::PartialCallback partialCallback(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return m.partialCallback_;
    }

    static std::optional<std::string> currentLanguageCode(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return m.currentLanguageCode_;
    }

    // ---- The chunk decode loop ----

    static void setVocabularyBias(Manager& m, std::unique_ptr<NemotronVocabularyBias> bias) {
        // Ownership passes to the manager, and the previous bias is destroyed while the lock is
        // held. Passing null leaves the manager without a bias, which vocabularyBiasTail then
        // reports as no value.
        std::lock_guard lock(m.mutex_);
        m.vocabularyBias_ = std::move(bias);
    }

    // The bias's emitted tail; none without a bias.
    static std::optional<std::u32string> vocabularyBiasTail(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        // The check must come before the dereference below. It also keeps two cases apart: no
        // value means no bias is installed, while an empty string means a bias exists whose tail
        // is empty.
        if (!m.vocabularyBias_) return std::nullopt;
        return m.vocabularyBias_->tail();
    }

    static void setTokenInputBuf(Manager& m, Array buffer) {
        std::lock_guard lock(m.mutex_);
        m.tokenInputBuf_ = std::move(buffer);
    }

    // The next chunk's encoder output, as a prefetch would leave it.
    static void setPrefetched(Manager& m, Array encoded, Array encoderProj) {
        // Only these two fields change. With an encoded array and no projection, streamState then
        // shows prefetchedEncoded set and prefetchedEncoderProj empty, while the prefetched mel
        // and the prefetched caches hold whatever they held before.
        std::lock_guard lock(m.mutex_);
        m.prefetchedEncoded_ = std::move(encoded);
        m.prefetchedEncoderProj_ = std::move(encoderProj);
    }

    // Forgets the utterance's tokens and timings, nothing else.
    static void clearTokens(Manager& m) {
        // Both lists are emptied under one lock, so no other locked reader sees ids without their
        // timings. The last token, the decoder states and the absolute frame base survive, so
        // decoding can go on from the same point.
        std::lock_guard lock(m.mutex_);
        m.accumulatedTokenIds_.clear();
        m.accumulatedTokenTimings_.clear();
    }

    // ---- end of the chunk decode loop ----

    // ---- Step decoders and custom vocabulary ----
    struct Steps {
        enum class Route { decoderJointNoEncProj, decoderJointArgmax, decoderJoint, bare };

        // The five step models, the tokenizer and the configuration, as a load would leave them.
        static void setModels(Manager& m, ModelPtr decoder, ModelPtr joint, ModelPtr decoderJoint,
                              ModelPtr decoderJointArgmax, ModelPtr decoderJointNoEncProj,
                              std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer,
                              NemotronMultilingualStreamingConfig config) {
            // Every listed slot is overwritten, so passing null for a route the test does not need
            // also removes a model that was there. The encoder, the batched joint and all
            // prediction options are left alone; setOptions covers the options of these five
            // models.
            std::lock_guard lock(m.mutex_);
            m.decoder_ = std::move(decoder);
            m.joint_ = std::move(joint);
            m.decoderJoint_ = std::move(decoderJoint);
            m.decoderJointArgmax_ = std::move(decoderJointArgmax);
            m.decoderJointNoEncProj_ = std::move(decoderJointNoEncProj);
            m.tokenizer_ = std::move(tokenizer);
            m.config_ = std::move(config);
        }

        static void setOptions(Manager& m, Options decoder, Options joint, Options decoderJoint,
                               Options decoderJointArgmax, Options decoderJointNoEncProj) {
            // An empty optional clears that model's options. Models and options are assigned
            // independently, so setModels and setOptions may be called in either order, as long as
            // both come before the step that relies on them.
            std::lock_guard lock(m.mutex_);
            m.decoderPredictionOptions_ = std::move(decoder);
            m.jointPredictionOptions_ = std::move(joint);
            m.decoderJointPredictionOptions_ = std::move(decoderJoint);
            m.decoderJointArgmaxPredictionOptions_ = std::move(decoderJointArgmax);
            m.decoderJointNoEncProjPredictionOptions_ = std::move(decoderJointNoEncProj);
        }

        // The test picks the route itself, and nothing here checks that its models are present, so
        // install them with setModels first. Token, h, c and column come from the arguments; the
        // probe does not fill them in from the manager's stored hState_ and cState_.
        static Manager::StepResult step(Manager& m, Route route, const platform::ml::MultiArray& token,
                                        const platform::ml::MultiArray& tokenLength, const platform::ml::MultiArray& h,
                                        const platform::ml::MultiArray& c, const platform::ml::MultiArray& column) {
            std::lock_guard lock(m.mutex_);
            switch (route) {
            case Route::decoderJointNoEncProj:
                return m.decoderJointNoEncProjStepLocked(token, tokenLength, h, c, column);
            case Route::decoderJointArgmax:
                return m.decoderJointArgmaxStepLocked(token, tokenLength, h, c, column);
            case Route::decoderJoint:
                return m.decoderJointStepLocked(token, tokenLength, h, c, column);
            case Route::bare:
                // Leaves the switch for the shared return below, which gives the function a result
                // on every path. A new Route enumerator added without its own case would also end
                // up in the bare step.
                break;
            }
            return m.bareDecoderJointStepLocked(token, tokenLength, h, c, column);
        }

        static std::int64_t biasedArgmax(Manager& m, const platform::ml::MultiArray& logits) {
            std::lock_guard lock(m.mutex_);
            return m.biasedArgmaxLocked(logits);
        }

        // Logits come before ids, and within each pair the argmax value comes before the chosen
        // one. Swapping two arguments of the same type compiles without complaint, so check the
        // order at the call.
        static void logBiasFlip(const Manager& m, float argmaxLogit, float chosenLogit, std::int64_t argmaxId,
                                std::int64_t chosenId) {
            std::lock_guard lock(m.mutex_);
            m.logBiasFlipLocked(argmaxLogit, chosenLogit, argmaxId, chosenId);
        }

        // Has the same effect on the manager as the outer setVocabularyBias; either one determines
        // what biasCandidates and vocabularyBiasTail report.
        static void setVocabularyBias(Manager& m, std::unique_ptr<NemotronVocabularyBias> bias) {
            std::lock_guard lock(m.mutex_);
            m.vocabularyBias_ = std::move(bias);
        }

        // None without a bias.
        static std::optional<std::vector<NemotronVocabularyBias::Candidate>> biasCandidates(Manager& m) {
            std::lock_guard lock(m.mutex_);
            // An installed bias with no candidates yields an empty vector, which is different from
            // the missing value returned here.
            if (!m.vocabularyBias_) return std::nullopt;
            return m.vocabularyBias_->candidates();
        }

        static std::vector<CustomVocabularyTerm> vocabularyTerms(const Manager& m) {
            std::lock_guard lock(m.mutex_);
            return m.vocabularyTerms_;
        }
    };

    // ---- Encoder stage ----
    static std::pair<platform::ml::MultiArray, Array> runEncoderStage(Manager& m, const platform::ml::MultiArray& mel) {
        // The lock stays held for the whole stage. If a model called from here waits at a test's
        // gate, probe calls on the same manager from other threads block until the gate opens, so
        // open it before reading state.
        std::lock_guard lock(m.mutex_);
        return m.runEncoderStageLocked(mel);
    }

    static platform::ml::MultiArray encoderMelInput(const Manager& m, const platform::ml::MultiArray& mel) {
        std::lock_guard lock(m.mutex_);
        return m.makeEncoderMelInputLocked(mel);
    }

    // The tail is handed back as the result, and the manager is taken as const. A test that wants
    // it to serve as the stream's mel cache has to store it through setStreamState.
    static platform::ml::MultiArray melCacheTail(const Manager& m, const platform::ml::MultiArray& mel) {
        std::lock_guard lock(m.mutex_);
        return m.makeMelCacheTailLocked(mel);
    }

    static bool encoderIsStateful(const Manager& m) {
        std::lock_guard lock(m.mutex_);
        return m.encoderIsStatefulLocked();
    }

    static void checkDeclaredShapes(Manager& m) {
        // If the check throws, the guard unlocks the mutex while the exception leaves, so the test
        // can catch it and go on probing the same manager.
        std::lock_guard lock(m.mutex_);
        m.checkDeclaredShapesLocked();
    }

    // Both buffers are replaced together, and an empty optional removes one. To change a single
    // buffer, pass the current value of the other, which plumbing returns.
    static void setEncoderStepBuffers(Manager& m, Array encoderStepBuf, Array encoderProjStepBuf) {
        std::lock_guard lock(m.mutex_);
        m.encoderStepBuf_ = std::move(encoderStepBuf);
        m.encoderProjStepBuf_ = std::move(encoderProjStepBuf);
    }

    static void setEncoderPredictionOptions(Manager& m, Options options) {
        std::lock_guard lock(m.mutex_);
        m.encoderPredictionOptions_ = std::move(options);
    }

    // ---- end of the encoder stage block ----

    // ---- Blank-span tracking and rescue ----
    struct Rescue {
        static void rescueBlankSpan(Manager& m, const std::vector<float>& audio, std::int64_t startFrame,
                                    std::int64_t endFrame) {
            // Audio and frame bounds are passed through unchanged, and no span bookkeeping is
            // prepared here. A test that needs a particular tracking state calls setRescueState
            // first, then reads the outcome through rescueState, streamState or chunkCount.
            std::lock_guard lock(m.mutex_);
            m.rescueBlankSpanLocked(audio, startFrame, endFrame);
        }

        // Both vectors are stored as given, without comparing their lengths, so the caller keeps
        // ids and timings matched.
        static void setTokens(Manager& m, std::vector<std::int64_t> ids, std::vector<TokenTiming> timings) {
            std::lock_guard lock(m.mutex_);
            m.accumulatedTokenIds_ = std::move(ids);
            m.accumulatedTokenTimings_ = std::move(timings);
        }

        // Reads the same field that setCounters writes, so a test can set a starting value and
        // measure the difference after a rescue.
        static std::int64_t chunkCount(const Manager& m) {
            std::lock_guard lock(m.mutex_);
            return m.chunkCount_;
        }
    };
    // ---- end of blank-span tracking and rescue ----

    // ---- The speculative route ----

    // As a reload with another batch width leaves them: the batched joint's options.
    static void setJointNoEncProjBatchedOptions(Manager& m, Options options) {
        std::lock_guard lock(m.mutex_);
        m.jointNoEncProjBatchedPredictionOptions_ = std::move(options);
    }

    // ---- end of the speculative route block ----

    // A record the way the preload builds one.
    static SharedNemotronMultilingualModels makeShared(Models models, bool encoderIsStateful,
                                                       NemotronMultilingualStreamingConfig config,
                                                       platform::ml::ModelConfiguration mlConfiguration = {}) {
        // The record arrives by value, so moving out of it does not disturb the caller's variable
        // beyond what the caller moved in. The tokenizer goes after the configuration here, unlike
        // its place in Models, and jointNoEncProjBatchedK is not passed on, so setting it has no
        // influence on the result. The output of models can be used directly as the argument,
        // since its lock is released by the time it returns.
        return Manager::makeSharedModels(std::move(models.encoder), std::move(models.decoder), std::move(models.joint),
                                         std::move(models.decoderJoint), std::move(models.decoderJointArgmax),
                                         std::move(models.decoderJointNoEncProj),
                                         std::move(models.jointNoEncProjBatched), encoderIsStateful, std::move(config),
                                         std::move(models.tokenizer), mlConfiguration);
    }
};

}  // namespace coravox
