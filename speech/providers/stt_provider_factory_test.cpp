#include "speech/providers/stt_provider_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "speech/providers/deepgram_stt_provider.h"
#include "speech/providers/soniox_stt_provider.h"
#include "speech/testing/scripted_connection.h"
#include "speech/testing/speech_fakes.h"
#include "speech/providers/websocket_stt_session.h"

namespace velmar {
namespace {

class STTProviderFactoryTest : public ::testing::Test {
protected:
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
    EXPECT_NE(dynamic_cast<SonioxSTTProvider*>(soniox.get()), nullptr);
    EXPECT_NE(dynamic_cast<DeepgramSTTProvider*>(deepgram.get()), nullptr);
    EXPECT_NE(dynamic_cast<OpenAISTTProvider*>(openai.get()), nullptr);

    auto another = make(STTProviderID::soniox);
    EXPECT_NE(soniox->partialTranscriptStream(), another->partialTranscriptStream());
    EXPECT_TRUE(connections.requests().empty()) << "making a provider opens nothing";
    EXPECT_EQ(credentials->calls(), 0) << "nor reads a credential";

    soniox->startSession(speechtest::dictationConfig("stt-rt-v3", 16000), {});
    EXPECT_EQ(connections.requests().size(), 1u);
    EXPECT_FALSE(another->partialTranscriptStream()->isFinished());
    soniox->cancelSession();
    EXPECT_FALSE(another->partialTranscriptStream()->isFinished()) << "no shared stream";
}

TEST_F(STTProviderFactoryTest, TheOnDeviceProviderIsNotInThisBuild) {
    EXPECT_THROW(make(STTProviderID::parakeetRedux), std::logic_error);
    EXPECT_EQ(credentials->calls(), 0);
}

}  // namespace
}  // namespace velmar
