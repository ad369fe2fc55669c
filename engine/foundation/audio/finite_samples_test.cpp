#include "engine/foundation/audio/finite_samples.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/canary_manager.h"
#include "engine/asr-extra/canary/testing/scripted_canary_models.h"
#include "engine/asr-extra/cohere/cohere_pipeline.h"
#include "engine/asr-extra/cohere/testing/cohere_scripted_models.h"
#include "engine/asr-extra/canary/canary_keyword_booster.h"
#include "engine/asr-extra/paraformer/paraformer_manager.h"
#include "engine/asr-extra/paraformer/testing/paraformer_synthetic_models.h"
#include "engine/asr-extra/sensevoice/sensevoice_manager.h"
#include "engine/asr-extra/sensevoice/testing/sensevoice_scripted_models.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/asr/unified/streaming_unified_asr_manager.h"
#include "engine/asr/unified/unified_asr_manager.h"
#include "engine/asr/unified/unified_model_loading.h"
#include "engine/diarization-offline/campplus_embedder.h"
#include "engine/diarization-offline/offline_diarizer_manager.h"
#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization-offline/testing/synthetic_campplus_models.h"
#include "engine/hub/models/model_names.h"
#include "engine/streaming/enhancement/local_vqe_manager.h"
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_mimi_encoder.h"
#include "engine/streaming/enhancement/testing/synthetic_local_vqe.h"
#include "engine/streaming/vad/fsmn_vad_manager.h"
#include "engine/streaming/vad/testing/fsmn_scripted_models.h"
#include "engine/vocabulary/testing/synthetic_ctc_models.h"
#include "platform/audio/testing/test_audio.h"
#include "engine/asr/unified/testing/streaming_unified_models.h"
#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/diarization-streaming/lseend_diarizer.h"
#include "engine/diarization-streaming/nemotron3_diarizer.h"
#include "engine/diarization-streaming/offline_sortformer_diarizer.h"
#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"
#include "engine/diarization-streaming/testing/toy_offline_sortformer_model.h"
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"
#include "engine/diarization/online/audio_validation.h"
#include "engine/diarization/online/diarizer_manager.h"
#include "engine/diarization/online/testing/synthetic_embedding_model.h"
#include "engine/diarization/online/testing/synthetic_segmentation_model.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/environment.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/streaming/eou/streaming_chunk_size.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "engine/streaming/eou/testing/eou_scripted_models.h"
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"
#include "engine/streaming/nemotron/testing/nemotron_scripted_models.h"
#include "engine/streaming/vad/testing/silero_synthetic_model.h"
#include "engine/streaming/vad/vad_manager.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace finite_samples_test {

namespace fs = std::filesystem;
using Inputs = std::vector<std::vector<float>>;

// `seconds` of a 440 Hz tone at `rate` with `bad` written over the middle sample.
std::vector<float> toneWith(double rate, double seconds, float bad) {
    // One second at 48 kHz gives 48000 samples with the bad one at index 24000. At least one
    // sample is needed, or the write to the middle would be out of range.
    const auto count = static_cast<std::size_t>(rate * seconds);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    }
    // Passing 0 for `bad` gives the reference signal, which differs from the spoiled ones in this
    // sample alone.
    samples[count / 2] = bad;
    return samples;
}

// Both factories give optionals that are used unchecked, so the rate must make a valid format.
platform::PcmBuffer monoBufferAt(double rate, const std::vector<float>& samples) {
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(rate), static_cast<std::uint32_t>(samples.size()));
    // The length is set as well as the capacity, since readers go by frameLength, as the mending
    // of buffers does.
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
    // The move is spelled out because *buffer is not itself a local variable, so a plain return
    // would copy it.
    return std::move(*buffer);
}

TEST(FiniteSamplesTest, OnlyTheSamplesThatAreNoNumbersBecomeSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    // The largest float and −0.0 are finite and must survive; a check by magnitude could wrongly
    // catch the first. As −0.0 == 0.0, the comparison below does not look at the sign of zero.
    const std::vector<float> samples{0.5f, nan, -infinity, largest, infinity, -0.0f};
    const FiniteSamples finite(samples);
    // The view lies elsewhere than the input, so the mending went into a copy and not into the
    // caller's samples.
    EXPECT_EQ(finite.view().data() == samples.data(), false);
    EXPECT_EQ(std::vector<float>(finite.view().begin(), finite.view().end()),
              (std::vector<float>{0.5f, 0.0f, 0.0f, largest, 0.0f, -0.0f}));

    // Finite audio is read where it lies.
    const std::vector<float> clean{0.5f, -largest};
    const FiniteSamples untouched(clean);
    // The same address proves that no copy was made.
    EXPECT_EQ(untouched.view().data(), clean.data());
    EXPECT_TRUE(allSamplesFinite(clean));
    EXPECT_FALSE(allSamplesFinite(samples));
}

// One entry that takes audio: it is fed `samples` at `rate` and gives what its stand-in
// networks were given.
struct Entry {
    const char* name;
    double rate;
    double seconds;
    // Runs once per signal, with results compared value by value. It therefore has to build fresh
    // state on each call and return its inputs in a repeatable order.
    std::function<Inputs(const std::vector<float>& samples)> modelInputs;
};

// The character U+2581 marks the start of a word in SentencePiece vocabularies.
const std::map<std::int64_t, std::string> kNemotronVocabulary{{0, "\u2581he"}, {1, "llo"}};
const std::map<std::int64_t, std::string> kEouVocabulary{{5, "\u2581hello"}, {6, "\u2581world"}};
const std::map<std::int64_t, std::string> kUnifiedVocabulary{{5, "\u2581hel"}, {6, "lo"}};

Inputs nemotronAppendAudio(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const NemotronStreamingConfig geometry = nemotrontest::smallGeometry();
    const nemotrontest::NemotronScriptedModels models(geometry, nemotrontest::tokensAt({}, 6));
    // The scripted models are installed under this folder before loadModels opens it. The registry
    // and the temporary folder are declared first, so they outlive the manager.
    const fs::path folder = temp.path() / "models" / "nemotron-streaming" / "2240ms";
    models.install(registry, folder, kNemotronVocabulary, false, nemotrontest::metadataJson(geometry));
    StreamingNemotronAsrManager manager;
    manager.loadModels(folder);
    manager.appendAudio(monoBufferAt(48000, samples));
    manager.processBufferedAudio();
    // Finishing the stream belongs to the run, so encoder calls made at its end are compared as
    // well.
    manager.finish();
    Inputs inputs;
    // The recorded features are compared, not the transcript: a spoiled feature could still decode
    // to the same text.
    for (const auto& call : models.encoderCalls()) inputs.push_back(call.mel);
    return inputs;
}

Inputs endOfUtteranceAppendAudio(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const StreamingChunkSize size = StreamingChunkSize::ms160;
    const auto folder = eoutest::makeModelFolder(temp.path() / std::string(modelSubdirectory(size)), melFrames(size),
                                                 preCacheSize(size), validOutputLen(size), eoutest::byFrameAndLabel({}));
    folder.serve(registry, true, kEouVocabulary);
    // The manager gets a fixed environment with no entries, so the run does not hang on settings
    // of the machine.
    StreamingEouAsrManager manager(platform::ml::ModelConfiguration{}, size, 1280, false, fixedEnvironment({}));
    manager.loadModels(folder.folder);
    manager.appendAudio(monoBufferAt(48000, samples));
    manager.processBufferedAudio();
    manager.finish();
    Inputs inputs;
    for (const auto& call : folder.encoder->calls()) inputs.push_back(call.audioSignal);
    return inputs;
}

Inputs unifiedStreamingAppendAudio(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const UnifiedConfig config{70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10};
    unifiedtest::ScriptedUnifiedEncoder encoder(unifiedtest::streamingEncoderOptions(config));
    unifiedtest::ScriptedUnifiedDecoder decoder;
    // The joint gives the same answer to each call, so decoding cannot differ between the runs
    // being compared.
    unifiedtest::ScriptedUnifiedJoint joint([](const unifiedtest::JointCall&) { return unifiedtest::JointAnswer{1024, 0.9f}; });
    StreamingUnifiedAsrManager manager(std::nullopt, config, UnifiedEncoderPrecision::int8);
    unifiedtest::serveStreamingModels(registry, temp.path(), config, UnifiedEncoderPrecision::int8,
                                      {encoder.model(), decoder.model(), joint.model(), kUnifiedVocabulary});
    manager.loadModels(temp.path());
    manager.appendAudio(monoBufferAt(48000, samples));
    manager.processBufferedAudio();
    manager.finish();
    Inputs inputs;
    for (const auto& call : encoder.calls()) inputs.push_back(call.mel);
    return inputs;
}

Inputs cohereTranscribe(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const coheretest::ScriptedCohereEncoder encoder;
    const coheretest::ScriptedCohereDecoder decoder(coheretest::ScriptedCohereDecoder::emitting(64, {}));
    const auto variant = CoherePipeline::DecoderVariant::v2;
    // Each model needs both a bundle on disk and a registry entry under the same path.
    testsupport::SyntheticModelRegistry::writeBundle(temp.path(), "cohere_encoder.mlmodelc");
    testsupport::SyntheticModelRegistry::writeBundle(temp.path(), std::string(compiledFileName(variant)));
    testsupport::writeFile(temp.path() / "vocab.json", R"({"5": "w5"})");
    registry.add(temp.path() / "cohere_encoder.mlmodelc", encoder.factory());
    registry.add(temp.path() / std::string(compiledFileName(variant)), decoder.factory());
    const CoherePipeline pipeline(std::make_shared<const CohereMelSpectrogram>(CohereMelSpectrogram::Config(
        16000, 400, 160, 128, 0.0f, 8000.0f, 0.97f, 2.0f, std::ldexp(1.0f, -24), 1e-5f)));
    // The transcript is dropped. What matters is that the encoder is called and records its input.
    pipeline.transcribe(samples, CoherePipeline::loadModels(temp.path(), temp.path(), temp.path(), variant,
                                                            platform::ml::ComputeUnits::cpuOnly),
                        CohereAsrConfig::Language::english, 4, 1.0f, 0);
    Inputs inputs;
    // Just the first band of each encoder call is recorded and compared, not the full spectrogram.
    for (const auto& call : encoder.calls()) inputs.push_back(call.firstBand);
    return inputs;
}

Inputs canaryTranscribe(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    const canarytest::ScriptedCanaryPreprocessor preprocessor;
    const canarytest::ScriptedCanaryEncoder encoder;
    const canarytest::ScriptedCanaryDecoder decoder;
    const canarytest::ScriptedCanaryProjection projection(canarytest::ScriptedCanaryProjection::emitting({}));
    testsupport::writeFile(temp.path() / "vocab.json", R"({"3": "<|endoftext|>"})");
    CanaryManager manager(CanaryModels{preprocessor.model(), encoder.model(), decoder.model(), projection.model(),
                                       std::make_shared<const Tokenizer>(temp.path() / "vocab.json")},
                          std::vector<std::int32_t>(CanaryConfig::promptEnTranscribePnc.begin(),
                                                    CanaryConfig::promptEnTranscribePnc.end()));
    manager.transcribe(std::span<const float>(samples));
    Inputs inputs;
    // The audio is caught at the preprocessor, before any features are computed, so a bad sample
    // would be seen as such.
    for (const auto& call : preprocessor.calls()) inputs.push_back(call.audio);
    return inputs;
}

Inputs nemotronProcessChunk(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const NemotronStreamingConfig geometry = nemotrontest::smallGeometry();
    const nemotrontest::NemotronScriptedModels models(geometry, nemotrontest::tokensAt({}, 6));
    const fs::path folder = temp.path() / "models" / "nemotron-streaming" / "2240ms";
    models.install(registry, folder, kNemotronVocabulary, false, nemotrontest::metadataJson(geometry));
    StreamingNemotronAsrManager manager;
    manager.loadModels(folder);
    const auto chunk = static_cast<std::size_t>(geometry.chunkSamples());
    // Feeds whole chunks only; a shorter rest at the end is left out. The test on at + chunk keeps
    // subspan within the samples.
    for (std::size_t at = 0; at + chunk <= samples.size(); at += chunk) {
        manager.processChunk(std::span<const float>(samples).subspan(at, chunk));
    }
    Inputs inputs;
    for (const auto& call : models.encoderCalls()) inputs.push_back(call.mel);
    return inputs;
}

Inputs onlineDiarization(const std::vector<float>& samples) {
    const auto segmentation = diarizationtest::SyntheticSegmentationModel::scoringBest(
        [](std::int64_t, std::span<const float>) { return 1; });
    const diarizationtest::SyntheticEmbeddingModel embedding;
    DiarizerManager manager(DiarizerConfig::defaults());
    manager.initialize({segmentation->model(), embedding.model(), 1.5});
    manager.performCompleteDiarization(samples);
    return segmentation->receivedAudio();
}

Inputs vadProcess(const std::vector<float>& samples) {
    const silerotest::SyntheticSileroModel model;
    VadManager manager(VadConfig::defaults(), model.model());
    // The buffer is at 48 kHz, so this takes the entry for PCM buffers instead of the one for
    // plain samples.
    manager.process(monoBufferAt(48000, samples));
    Inputs inputs;
    for (const auto& call : model.calls()) inputs.push_back(call.audio);
    return inputs;
}

// The toy Sortformer network's predictions, which it makes from the features it is given.
Inputs sortformerAddAudio(const std::vector<float>& samples) {
    const auto diarizer = sortformertest::toyDiarizer();
    diarizer->addAudio(std::span<const float>(samples), 48000.0);
    diarizer->process();
    // The session is finalized before the read, because the timeline is asked for its finalized
    // predictions only.
    diarizer->finalizeSession();
    return {diarizer->timeline()->finalizedPredictions()};
}

Inputs offlineSortformerProcessComplete(const std::vector<float>& samples) {
    // The model writes into this shared record, which stays readable after the model itself has
    // been handed to the diarizer.
    const auto record = std::make_shared<offlinesortformertest::ToyOfflineSortformerRecord>();
    const OfflineSortformerConfig config = OfflineSortformerConfig::offlineV2_1();
    OfflineSortformerDiarizer diarizer(config);
    diarizer.initialize(OfflineSortformerModels(config, offlinesortformertest::makeToyOfflineSortformerModel({}, record), 0));
    diarizer.processComplete(samples, std::nullopt);
    Inputs inputs;
    // One entry per model run, so a change in the number of runs shows up as well as a change in
    // the features.
    for (const auto& run : record->runs()) inputs.push_back(run.mel);
    return inputs;
}

Inputs lseendAddAudio(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const fs::path location = temp.path() / "toy.mlmodelc";
    registry.add(location, [](const platform::ml::ModelConfiguration&) {
        lseendtest::ToyLSEENDOptions options;
        // The toy model is set to take its probabilities from the features. Fixed probabilities
        // would look the same with a spoiled feature and prove nothing.
        options.probs = lseendtest::ToyLSEENDOptions::Probs::features;
        return lseendtest::makeToyLSEENDModel(lseendtest::toyMetadata(), options);
    });
    // The model is opened by path, so the registration above has to come first.
    LSEENDDiarizer diarizer(std::make_shared<LSEENDModel>(location, platform::ml::ComputeUnits::cpuOnly));
    diarizer.addAudio(std::span<const float>(samples), 48000.0);
    diarizer.process();
    diarizer.finalizeSession();
    return {diarizer.timeline()->finalizedPredictions()};
}

std::unique_ptr<Nemotron3Diarizer> toyNemotron3() {
    // The same config shapes the toy model, the model set and the diarizer. Each call builds a new
    // diarizer, so no stream state passes from one run to the next.
    const Nemotron3Config config(4, 0, 1, 8, 24, 4, "toy.mlmodelc", false);
    return std::make_unique<Nemotron3Diarizer>(
        config, Nemotron3Models(config, nemotron3test::makeToyNemotron3Model(config, {}),
                                nemotron3test::toySilenceEmbedding(Nemotron3Config::preEncoderDims), std::nullopt, 0.0));
}

Inputs nemotron3AppendAudio(const std::vector<float>& samples) {
    const auto diarizer = toyNemotron3();
    diarizer->appendAudio(samples);
    Inputs inputs;
    for (auto& result : diarizer->processBufferedAudio()) inputs.push_back(std::move(result.probabilities));
    // Results from finishStream are added after those of the buffered audio, so the end of the
    // stream is compared too.
    for (auto& result : diarizer->finishStream()) inputs.push_back(std::move(result.probabilities));
    return inputs;
}

Inputs nemotron3ProcessComplete(const std::vector<float>& samples) {
    // The whole recording gives one result, so this entry always yields a single vector.
    return {toyNemotron3()->processComplete(samples).probabilities};
}

// In a set order: the chunks of long audio run on several workers at once.
Inputs audioSignals(const asrtest::ScriptedAsrSet& set) {
    Inputs inputs;
    for (const auto& input : set.preprocessorInputs->inputs()) inputs.push_back(input.audioSignal);
    std::sort(inputs.begin(), inputs.end(), [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) {
            // Comparing bit patterns gives a strict order even for NaN. With a plain < on floats a
            // NaN would break the ordering std::sort relies on, in just the case this test is
            // meant to expose.
            return std::bit_cast<std::uint32_t>(x) < std::bit_cast<std::uint32_t>(y);
        });
    });
    return inputs;
}

Inputs asrTranscribe(const std::vector<float>& samples) {
    const asrtest::ScriptedAsrSet set(AsrModelVersion::v3, {});
    const auto manager = AsrManager::create(ASRConfig::defaultConfig(), set.models, fixedEnvironment({}));
    TdtDecoderState state(2);
    // The length of the tone decides the path: the table runs this function with 2 s and again
    // with 20 s, which is split into chunks.
    manager->transcribe(samples, state);
    return audioSignals(set);
}

// A 32-bit float file, long enough to go the disk-backed way.
Inputs asrTranscribeDiskBackedFile(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    const fs::path path = temp.path() / "speech.wav";
    // A float file can carry NaN and infinities to the reader; an integer format could not store
    // them.
    platform::testaudio::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, samples);
    const asrtest::ScriptedAsrSet set(AsrModelVersion::v3, {});
    // The tone of 31 s is 496000 samples at 16 kHz, more than the 480000 passed here.
    const auto manager = AsrManager::create(ASRConfig(16000, TdtConfig::defaultConfig(), 1024, 4, true, 480000),
                                            set.models, fixedEnvironment({}));
    TdtDecoderState state(2);
    manager->transcribe(path, state);
    return audioSignals(set);
}

Inputs unifiedTranscribe(const std::vector<float>& samples) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const UnifiedConfig config{70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10};
    const auto precision = UnifiedEncoderPrecision::int8;
    const unifiedtest::ScriptedUnifiedEncoder encoder;
    const unifiedtest::ScriptedUnifiedDecoder decoder;
    const unifiedtest::ScriptedUnifiedJoint joint(unifiedtest::ScriptedUnifiedJoint::emitting({}, 1024));
    const fs::path folder = UnifiedModelLoading::modelFolder(temp.path() / "models");
    const std::string encoderFile = ModelNames::ParakeetUnified::offlineEncoderFile(precision);
    const std::string decoderFile(ModelNames::ParakeetUnified::decoderFile);
    const std::string jointFile(ModelNames::ParakeetUnified::jointDecisionFile);
    registry.add(folder / encoderFile, [&](const platform::ml::ModelConfiguration&) { return encoder.model(); });
    registry.add(folder / decoderFile, [&](const platform::ml::ModelConfiguration&) { return decoder.model(); });
    registry.add(folder / jointFile, [&](const platform::ml::ModelConfiguration&) { return joint.model(); });
    for (const auto& name : {encoderFile, decoderFile, jointFile}) testsupport::SyntheticModelRegistry::writeBundle(folder, name);
    testsupport::writeFile(folder / "vocab.json", R"({"5": "\u2581hel"})");
    UnifiedAsrManager manager(std::nullopt, config, precision);
    manager.loadModels(folder);
    manager.transcribeWithTimings(samples);
    Inputs inputs;
    for (const auto& call : encoder.calls()) inputs.push_back(call.mel);
    return inputs;
}

const ParaformerModels::Vocabulary kParaformerVocabulary{{0, "<blank>"}, {1, "<s>"}, {2, "</s>"}, {3, "\u2581hello"}};

template <class Transcribe>
Inputs paraformerInputs(const std::vector<float>& samples, Transcribe transcribe) {
    // The nets are built anew for each call. The caller passes in the method to run, so both
    // Paraformer entries share this setup and differ in that one call.
    const paraformertest::SyntheticParaformer nets;
    ParaformerManager manager(
        ParaformerModels{nets.preprocessor, nets.encoder, nets.cifAlphas, nets.decoder, kParaformerVocabulary});
    transcribe(manager, std::span<const float>(samples));
    Inputs inputs;
    for (const auto& call : nets.encoderCalls()) inputs.push_back(call.speech);
    // The decoder's two inputs are collected too, so a value spoiled between the encoder and the
    // decoder is also found.
    for (const auto& call : nets.decoderCalls()) {
        inputs.push_back(call.enc);
        inputs.push_back(call.ac);
    }
    return inputs;
}

Inputs paraformerTranscribe(const std::vector<float>& samples) {
    return paraformerInputs(samples, [](ParaformerManager& manager, std::span<const float> audio) { manager.transcribe(audio); });
}

Inputs paraformerTranscribeWithTimestamps(const std::vector<float>& samples) {
    return paraformerInputs(samples, [](ParaformerManager& manager, std::span<const float> audio) {
        manager.transcribeWithTimestamps(audio);
    });
}

Inputs senseVoiceTranscribe(const std::vector<float>& samples) {
    const sensevoicetest::ScriptedSenseVoicePreprocessor preprocessor;
    sensevoicetest::ScriptedEncoderOptions options;
    options.script = [](const sensevoicetest::EncoderCall& call) {
        // The answer has bucket + 4 rows, so its size follows the call. Each id is 0, the blank in
        // the vocabulary below, so no text is decoded.
        return sensevoicetest::rowsForIds(std::vector<std::int64_t>(static_cast<std::size_t>(call.bucket + 4), 0), 2);
    };
    const sensevoicetest::ScriptedSenseVoiceEncoder encoder(std::move(options));
    SenseVoiceManager manager(SenseVoiceModels{preprocessor.model(), encoder.model(), {{0, "<blank>"}, {1, "\u2581hi"}}}, 3, 14);
    manager.transcribe(std::span<const float>(samples));
    return preprocessor.waveforms();
}

Inputs fsmnDetect(const std::vector<float>& samples) {
    const fsmntest::FsmnScriptedPreprocessor preprocessor;
    // This scorer judges silence by level, so unlike a fixed script its answer depends on the
    // features it is given.
    const fsmntest::FsmnScriptedScorer scorer({.silence = fsmntest::silenceByLevel(0.01f)});
    FsmnVadManager manager(FsmnVadModels{preprocessor.model(), scorer.model()});
    manager.detect(std::span<const float>(samples));
    // The raw waveforms come first, then the features of each scorer call, which covers the audio
    // before and after feature extraction.
    Inputs inputs = preprocessor.waveforms();
    for (const auto& call : scorer.calls()) inputs.push_back(call.feats);
    return inputs;
}

Inputs localVqeInputs(const std::vector<float>& mic, const std::vector<float>& reference) {
    localvqetest::SyntheticVqeOptions options;
    options.samplesPerCall = samplesPerCall(LocalVqeChunk::batch256ms);
    const localvqetest::SyntheticLocalVqe vqe(options);
    LocalVqeManager manager({LocalVqeVariant::v13, LocalVqeChunk::batch256ms, platform::ml::ComputeUnits::cpuOnly},
                            vqe.model());
    // An empty reference selects the process call without a far-end signal.
    if (reference.empty()) manager.process(mic);
    else manager.process(mic, reference);
    Inputs inputs;
    for (const auto& call : vqe.calls()) {
        // Two entries per model call, microphone then reference. A bad sample that leaked from one
        // signal into the other would show as well.
        inputs.push_back(call.mic);
        inputs.push_back(call.ref);
    }
    return inputs;
}

Inputs localVqeProcess(const std::vector<float>& samples) { return localVqeInputs(samples, {}); }

// The bad sample in the far end's signal.
Inputs localVqeProcessReference(const std::vector<float>& samples) {
    // The microphone gets a finite tone of the same length, with 0.1 as its middle sample, so the
    // bad value can come from the reference alone.
    return localVqeInputs(toneWith(16000, static_cast<double>(samples.size()) / 16000.0, 0.1f), samples);
}

Inputs campPlusEmbed(const std::vector<float>& samples) {
    const campplustest::CampScriptedPreprocessor preprocessor;
    const campplustest::CampScriptedEmbedding embedding;
    CampPlusEmbedder embedder(CampPlusModels{preprocessor.model(), embedding.model()});
    embedder.embed(std::span<const float>(samples));
    // What the preprocessor received is compared; the embedding itself is dropped.
    return preprocessor.waveforms();
}

// The segmentation stand-in's view of its input: the mean of each frame's samples.
Inputs offlineDiarizerProcess(const std::vector<float>& samples) {
    using offlinetest::SyntheticOfflineModel;
    auto means = std::make_shared<std::vector<float>>();
    const auto segmentation = SyntheticOfflineModel::segmentation([means](float frameMean) {
        means->push_back(frameMean);
        return 1;  // one speaker all through
    });
    const auto fbank = SyntheticOfflineModel::fbank();
    const auto embedding = SyntheticOfflineModel::embedding();
    const auto rho = SyntheticOfflineModel::pldaRho();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    manager.initialize({segmentation->model(), fbank->model(), embedding->model(), rho->model(),
                        std::vector<double>(offlinetest::rhoValues, 1.0), 0.0});
    manager.process(samples);
    // The means of the whole run form one vector, so they are compared in the order in which the
    // frames were scored.
    return {*means};
}

Inputs pocketTtsCloneVoice(const std::vector<float>& samples) {
    const auto log = std::make_shared<pockettest::ToyMimiEncoderLog>();
    const auto encoder = pockettest::makeToyMimiEncoder({.log = log});
    PocketTtsVoiceCloner::cloneVoice(samples, *encoder);
    // The log has its own mutex, held here while its audio is copied out. Only the audio of the
    // encoder's latest call is kept.
    const std::lock_guard lock(log->mutex);
    return {log->lastAudio};
}

// The keyword booster's spotter, which the vocabulary boosting of the recognisers shares.
Inputs ctcKeywordBoost(const std::vector<float>& samples) {
    const vocabtest::SyntheticCtcMel mel;
    const vocabtest::SyntheticCtcEncoder encoder(
        vocabtest::SyntheticCtcEncoder::always(LogProbFrames(188, std::vector<float>{0.0f, 12.0f})));
    const CanaryKeywordBooster booster(CtcKeywordSpotter(vocabtest::makeCtcModels(mel, encoder), 1), nullptr, -3.0f, 0.6f,
                                       0.97f, false, -2.0f);
    CustomVocabularyContext vocabulary;
    // The term comes with its token ids, so no tokenizer is needed to look them up.
    vocabulary.terms.push_back(CustomVocabularyTerm("Velmar", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t>{0}));
    booster.boost("we ship it", samples, vocabulary);
    Inputs inputs;
    for (const auto& call : mel.calls()) inputs.push_back(call.audio);
    return inputs;
}

TEST(FiniteSamplesTest, EveryEntryThatTakesAudioHearsOneBadSampleAsOneSampleOfSilence) {
    const std::vector<Entry> entries{
        {"the converter (48 kHz)", 48000, 1.0,
         [](const std::vector<float>& samples) {
             // The converter has no model behind it, so its output itself takes the place of the
             // model inputs.
             return Inputs{AudioConverter().resampleBuffer(monoBufferAt(48000, samples))};
         }},
        {"English Nemotron appendAudio (48 kHz)", 48000, 1.0, nemotronAppendAudio},
        {"English Nemotron processChunk (16 kHz)", 16000, 1.0, nemotronProcessChunk},
        {"end-of-utterance appendAudio (48 kHz)", 48000, 1.0, endOfUtteranceAppendAudio},
        {"unified streaming appendAudio (48 kHz, 8 s)", 48000, 8.0, unifiedStreamingAppendAudio},
        {"CoherePipeline::transcribe (16 kHz, 10 s)", 16000, 10.0, cohereTranscribe},
        {"CanaryManager::transcribe (16 kHz, 2 s)", 16000, 2.0, canaryTranscribe},
        {"VadManager::process (48 kHz buffer)", 48000, 1.0, vadProcess},
        {"Sortformer addAudio (48 kHz, 3 s)", 48000, 3.0, sortformerAddAudio},
        {"offline Sortformer processComplete (16 kHz, 3 s)", 16000, 3.0, offlineSortformerProcessComplete},
        {"LS-EEND addAudio (48 kHz, 3 s)", 48000, 3.0, lseendAddAudio},
        {"Nemotron 3 appendAudio (16 kHz, 4 s)", 16000, 4.0, nemotron3AppendAudio},
        {"Nemotron 3 processComplete (16 kHz, 4 s)", 16000, 4.0, nemotron3ProcessComplete},
        {"online diarizer performCompleteDiarization (16 kHz, 12 s)", 16000, 12.0, onlineDiarization},
        {"AsrManager transcribe samples (16 kHz, 2 s)", 16000, 2.0, asrTranscribe},
        {"AsrManager transcribe samples, in chunks (16 kHz, 20 s)", 16000, 20.0, asrTranscribe},
        {"AsrManager transcribe a float file, disk-backed (48 kHz, 31 s)", 48000, 31.0, asrTranscribeDiskBackedFile},
        {"UnifiedAsrManager transcribeWithTimings (16 kHz, 20 s)", 16000, 20.0, unifiedTranscribe},
        {"Paraformer transcribe (16 kHz, 2 s)", 16000, 2.0, paraformerTranscribe},
        {"Paraformer transcribeWithTimestamps (16 kHz, 2 s)", 16000, 2.0, paraformerTranscribeWithTimestamps},
        {"SenseVoice transcribe (16 kHz, 2 s)", 16000, 2.0, senseVoiceTranscribe},
        {"FSMN detect (16 kHz, 2 s)", 16000, 2.0, fsmnDetect},
        {"LocalVQE process, microphone (16 kHz, 1 s)", 16000, 1.0, localVqeProcess},
        {"LocalVQE process, reference (16 kHz, 1 s)", 16000, 1.0, localVqeProcessReference},
        {"CAM++ embed (16 kHz, 2 s)", 16000, 2.0, campPlusEmbed},
        {"offline diarizer process (16 kHz, 12 s)", 16000, 12.0, offlineDiarizerProcess},
        {"CTC keyword boosting (16 kHz, 2 s)", 16000, 2.0, ctcKeywordBoost},
        {"PocketTTS voice cloning (24 kHz, 2 s)", 24000, 2.0, pocketTtsCloneVoice},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // The reference run, with a true zero where the other runs have the bad value. Mending the
        // audio before any processing must lead to the same numbers.
        const Inputs silent = entry.modelInputs(toneWith(entry.rate, entry.seconds, 0.0f));
        // Without a single recorded value the loops below would compare nothing and the entry
        // would pass unnoticed.
        EXPECT_FALSE(silent.empty() || silent.front().empty());
        // Each entry is checked whole, so one that fails does not hide the others.
        for (const float bad : {nan, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(bad);
            // A complete new run per bad value. The infinities are tried separately, since a check
            // for NaN alone would let them through.
            const Inputs heard = entry.modelInputs(toneWith(entry.rate, entry.seconds, bad));
            EXPECT_EQ(heard.size(), silent.size()) << "model calls";
            // The check above does not stop the test when the counts differ, so the loop goes no
            // further than the shorter list.
            for (std::size_t call = 0; call < std::min(heard.size(), silent.size()); ++call) {
                EXPECT_EQ(heard[call].size(), silent[call].size()) << "call " << call;
                // Vectors of different length are already reported; comparing them value by value
                // could read past the end.
                if (heard[call].size() != silent[call].size()) continue;
                std::size_t differing = 0, nonFinite = 0;
                for (std::size_t i = 0; i < heard[call].size(); ++i) {
                    // Bit for bit: a NaN equals nothing, a finite value only itself.
                    differing += heard[call][i] != silent[call][i] ? 1 : 0;
                    // Counted apart from the differences: a non-finite value means the bad sample
                    // got through, while a finite difference points to a wrong replacement or to
                    // its spreading into neighbouring values.
                    nonFinite += std::isfinite(heard[call][i]) ? 0 : 1;
                }
                // One check per call on the totals keeps the output short, where a check per value
                // could print thousands of lines.
                EXPECT_EQ(differing, 0u) << "call " << call << ", of " << heard[call].size() << " values";
                EXPECT_EQ(nonFinite, 0u) << "call " << call;
            }
        }
    }
}

TEST(FiniteSamplesTest, AudioValidationCountsASampleThatIsNoNumberAsSilence) {
    const AudioValidation validation;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto silentOne = toneWith(16000, 2.0, 0.0f);
    const auto badOne = toneWith(16000, 2.0, nan);
    // Exact equality holds because the bad sample adds 0 to the sum and still counts in the
    // length. Leaving it out altogether would change the mean.
    EXPECT_EQ(validation.calculateRMS(badOne), validation.calculateRMS(silentOne));
    EXPECT_TRUE(validation.validateAudio(badOne).isValid);

    // Ten seconds of nothing but NaN or infinities are silence, not valid audio.
    for (const float bad : {nan, std::numeric_limits<float>::infinity()}) {
        // 160000 samples are ten seconds at 16 kHz. Loudness is the single issue expected, so the
        // length must pass.
        const AudioValidationResult result = validation.validateAudio(std::vector<float>(160000, bad));
        EXPECT_FALSE(result.isValid);
        EXPECT_EQ(result.issues, std::vector<std::string>{"Audio too quiet or silent"});
        EXPECT_EQ(validation.calculateRMS(std::vector<float>(160000, bad)), 0.0f);
    }
}

}  // namespace finite_samples_test
}  // namespace coravox
