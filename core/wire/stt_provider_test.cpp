/*
 * Checks the one method STTProvider implements itself, using a minimal provider that overrides
 * only the pure virtual ones.
 */
#include "core/wire/stt_provider.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A provider that keeps no timed pieces relies on the interface's default.
class UntimedProvider : public STTProvider {
public:
    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return stream_; }
    void startSession(const STTSessionConfig&, std::stop_token) override {}
    void sendAudio(std::span<const std::uint8_t>, std::stop_token) override {}
    STTResult stopSession(std::stop_token) override { return {"hotovo", "soniox", 0, {}}; }
    void cancelSession() override { stream_->finish(); }

private:
    // Holds four unread elements, the limit the interface sets for partial transcripts.
    std::shared_ptr<platform::Channel<std::string>> stream_ =
        std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4});
};

TEST(STTProvider, FinalizedSegmentsDefaultsToNone) {
    UntimedProvider provider;
    // Called through the base reference, as a caller that knows only the interface would.
    STTProvider& base = provider;
    EXPECT_TRUE(base.finalizedSegments().empty());
}

}  // namespace
}  // namespace velmar
