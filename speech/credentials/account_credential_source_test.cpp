/*
 * Checks the account source against a queue of fixed tokens that also records which provider each
 * call asked for. One test drains two tokens in order; the other starts with an empty queue, so
 * that the first call throws and the error can be compared.
 */
#include "speech/credentials/account_credential_source.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

#include "core/wire/tavrin_error.h"

namespace velmar {
namespace {

// Hands out its tokens one by one, then fails as the account's cache would.
class QueuedTokens final : public STTTokenTaker {
public:
    explicit QueuedTokens(std::deque<std::string> tokens) : tokens_(std::move(tokens)) {}

    // The provider is recorded before the empty check, so a failing call shows up in asked() too.
    std::string take(std::string_view provider, std::stop_token) override {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(provider);
        if (tokens_.empty()) throw TavrinError::transport("Účet nevydal token.");
        std::string token = tokens_.front();
        tokens_.pop_front();
        return token;
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> tokens_;
    std::vector<std::string> asked_;
};

TEST(AccountCredentialSource, TakesOneTokenOfTheProviderPerCall) {
    auto tokens = std::make_shared<QueuedTokens>(std::deque<std::string>{"tok-1", "tok-2"});
    const AccountCredentialSource source(STTProviderID::parakeetRedux, tokens);
    EXPECT_EQ(source.credential({}), (STTCredential{"tok-1", "Bearer"}));
    EXPECT_EQ(source.credential({}), (STTCredential{"tok-2", "Bearer"}));
    EXPECT_EQ(tokens->asked(), (std::vector<std::string>{"parakeetRedux", "parakeetRedux"}));
}

TEST(AccountCredentialSource, PassesTheCachesErrorOnUnchanged) {
    const AccountCredentialSource source(STTProviderID::soniox, std::make_shared<QueuedTokens>(std::deque<std::string>{}));
    try {
        source.credential({});
        // Reached only if credential() returned; without this line a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::transport("Účet nevydal token."));
    }
}

}  // namespace
}  // namespace velmar
