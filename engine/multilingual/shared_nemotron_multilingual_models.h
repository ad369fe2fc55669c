#pragma once

#include <memory>
#include <utility>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

class NemotronMultilingualTokenizer;
class StreamingNemotronMultilingualAsrManager;

// One loaded copy of a multilingual variant's models, configuration and tokenizer, shared by
// every manager initialised from it. Copying the record shares the models and the tokenizer;
// only the preload makes one, and nothing changes it afterwards.
class SharedNemotronMultilingualModels {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;
    using TokenizerPtr = std::shared_ptr<const NemotronMultilingualTokenizer>;

    // Always present in a record the preload returns.
    const ModelPtr& encoder() const { return encoder_; }
    const ModelPtr& decoder() const { return decoder_; }
    const ModelPtr& joint() const { return joint_; }
    const ModelPtr& decoderJoint() const { return decoderJoint_; }
    const ModelPtr& decoderJointArgmax() const { return decoderJointArgmax_; }
    const ModelPtr& decoderJointNoEncProj() const { return decoderJointNoEncProj_; }
    const ModelPtr& jointNoEncProjBatched() const { return jointNoEncProjBatched_; }
    // The encoder keeps its caches in a model state: each consumer makes its own.
    bool encoderIsStateful() const { return encoderIsStateful_; }
    const NemotronMultilingualStreamingConfig& config() const { return config_; }
    const TokenizerPtr& tokenizer() const { return tokenizer_; }
    const platform::ml::ModelConfiguration& mlConfiguration() const { return mlConfiguration_; }

private:
    friend class StreamingNemotronMultilingualAsrManager;

    SharedNemotronMultilingualModels(ModelPtr encoder, ModelPtr decoder, ModelPtr joint,
                                     ModelPtr decoderJoint, ModelPtr decoderJointArgmax,
                                     ModelPtr decoderJointNoEncProj, ModelPtr jointNoEncProjBatched,
                                     bool encoderIsStateful, NemotronMultilingualStreamingConfig config,
                                     TokenizerPtr tokenizer,
                                     platform::ml::ModelConfiguration mlConfiguration)
        : encoder_(std::move(encoder)),
          decoder_(std::move(decoder)),
          joint_(std::move(joint)),
          decoderJoint_(std::move(decoderJoint)),
          decoderJointArgmax_(std::move(decoderJointArgmax)),
          decoderJointNoEncProj_(std::move(decoderJointNoEncProj)),
          jointNoEncProjBatched_(std::move(jointNoEncProjBatched)),
          encoderIsStateful_(encoderIsStateful),
          config_(std::move(config)),
          tokenizer_(std::move(tokenizer)),
          mlConfiguration_(mlConfiguration) {}

    ModelPtr encoder_;
    ModelPtr decoder_;
    ModelPtr joint_;
    ModelPtr decoderJoint_;
    ModelPtr decoderJointArgmax_;
    ModelPtr decoderJointNoEncProj_;
    ModelPtr jointNoEncProjBatched_;
    bool encoderIsStateful_ = false;
    NemotronMultilingualStreamingConfig config_;
    TokenizerPtr tokenizer_;
    platform::ml::ModelConfiguration mlConfiguration_;
};

}  // namespace coravox
