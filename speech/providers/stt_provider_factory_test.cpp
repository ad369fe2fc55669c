/*
 * Checks which concrete provider each identifier yields and that building one has no side effects.
 * The scripted connections and the fake credential source record their use, so zero requests and
 * zero calls show that nothing was opened or read. Separate providers are then compared through
 * their partial transcript streams, since ending one must leave the other's open.
 */
#include "speech/providers/stt_provider_factory.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "speech/providers/deepgram_stt_provider.h"
#include "speech/providers/parakeet_redux_stt_provider.h"
#include "speech/providers/soniox_stt_provider.h"
#include "speech/testing/scripted_connection.h"
#include "speech/testing/speech_fakes.h"
#include "speech/providers/websocket_stt_session.h"

namespace velmar {
namespace {

class STTProviderFactoryTest : public ::testing::Test {
protected:
    // Goes through the overload with injected parts, so no test here touches the production
    // connection or the process's timer thread.
    std::unique_ptr<STTProvider> make(STTProviderID id) {
        return STTProviderFactory::make(id, credentials, connections.factory(), timers);
    }

    std::shared_ptr<speechtest::FakeCredentialSource> credentials =
        std::make_shared<speechtest::FakeCredentialSource>(STTCredential{"key", "Token"});
    speechtest::ScriptedConnections connections;
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
};

TEST_F(STTProviderFactoryTest, EachCloudIdentifierGetsItsOwnFreshProviderWithoutTouchingTheNetwork) {
    auto soniox = make(STTProviderID::soniox);
    auto deepgram = make(STTProviderID::deepgram);
    auto openai = make(STTProviderID::openai);
    // dynamic_cast gives null for any other class, so each check pins the concrete type behind the
    // common interface.
    EXPECT_NE(dynamic_cast<SonioxSTTProvider*>(soniox.get()), nullptr);
    EXPECT_NE(dynamic_cast<DeepgramSTTProvider*>(deepgram.get()), nullptr);
    EXPECT_NE(dynamic_cast<OpenAISTTProvider*>(openai.get()), nullptr);

    auto another = make(STTProviderID::soniox);
    // Compares the stream pointers: two providers of the same kind must not hand out the same
    // object.
    EXPECT_NE(soniox->partialTranscriptStream(), another->partialTranscriptStream());
    EXPECT_TRUE(connections.requests().empty()) << "making a provider opens nothing";
    EXPECT_EQ(credentials->calls(), 0) << "nor reads a credential";

    // The first request appears only now, which shows that the zero above came from construction
    // being passive and not from a recorder that misses requests.
    soniox->startSession(speechtest::dictationConfig("stt-rt-v3", 16000), {});
    EXPECT_EQ(connections.requests().size(), 1u);
    EXPECT_FALSE(another->partialTranscriptStream()->isFinished());
    // Cancelling ends this provider's session, and a stream shared between the two would be
    // finished for the other one as well.
    soniox->cancelSession();
    EXPECT_FALSE(another->partialTranscriptStream()->isFinished()) << "no shared stream";
}

TEST_F(STTProviderFactoryTest, TheOnDeviceProviderGetsTheStreamingPresetAndNoCredentialOrConnection) {
    auto local = make(STTProviderID::parakeetRedux);
    auto another = make(STTProviderID::parakeetRedux);
    const auto* provider = dynamic_cast<ParakeetReduxSTTProvider*>(local.get());
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(provider, nullptr);
    const coravox::SlidingWindowAsrConfig& config = provider->streamingConfig();
    // The preset's values are written out so that a change to the streaming defaults shows up
    // here. They are compared exactly, which suits values assigned as literals and not computed.
    EXPECT_EQ(config.chunkSeconds, 11.0);
    EXPECT_EQ(config.hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(config.leftContextSeconds, 2.0);
    EXPECT_EQ(config.rightContextSeconds, 2.0);
    EXPECT_EQ(config.minContextForConfirmation, 10.0);
    EXPECT_EQ(config.confirmationThreshold, 0.8);
    EXPECT_FALSE(config.tdtConfig.has_value());
    EXPECT_FALSE(config.language.has_value());
    EXPECT_FALSE(provider->isStreaming());

    EXPECT_NE(local->partialTranscriptStream(), another->partialTranscriptStream());
    // Cancelled without having been started; the other provider's stream has to stay open all the
    // same.
    local->cancelSession();
    EXPECT_FALSE(another->partialTranscriptStream()->isFinished()) << "no shared stream";
    EXPECT_EQ(credentials->calls(), 0);
    EXPECT_TRUE(connections.requests().empty());
}

}  // namespace
}  // namespace velmar
