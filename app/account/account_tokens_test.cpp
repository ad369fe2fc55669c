/*
 * Exercises how a signed-in account supplies speech credentials, with a loopback service issuing
 * the tokens. The fixture takes a credential on a second thread while the test's own thread keeps
 * settling the harness and polls the future. The tests then compare what arrived with the
 * service's list of issued tokens, which keeps growing over a test, so counts are taken relative
 * to an earlier size. They follow a token from request or prewarming through the cache, its
 * one-time grant, and the sign-out of a displaced device.
 */
#include <future>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "speech/credentials/account_credential_source.h"
#include "tests/support/loopback_account_tokens.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

const STTProviderID allProviders[] = {STTProviderID::soniox, STTProviderID::deepgram, STTProviderID::openai,
                                      STTProviderID::parakeetRedux};

class AccountTokensTest : public AccountControllerHarness {
protected:
    // A provider's credential taken as the provider's session does, off the main thread.
    std::future<STTCredential> credentialOf(STTProviderID provider) {
        // The source is built on the calling thread and just credential() runs on the other one;
        // the lambda's copy of the shared pointer keeps it alive until that call returns.
        auto source = std::make_shared<AccountCredentialSource>(provider, account->sttTokenSource(provider));
        return std::async(std::launch::async, [source] { return source->credential({}); });
    }

    template <class T>
    bool settleUntilReady(std::future<T>& future) {
        // A zero wait polls without blocking. This relies on std::launch::async above: a deferred
        // task would answer deferred here and never become ready.
        return settleUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    testsupport::LoopbackAccountTokens tokens{service};
};

TEST_F(AccountTokensTest, NoTokenSourceWithoutASignedInAccount) {
    // Covers both ways to lack an account: a controller made without a configuration, and a
    // configured one that nobody has signed in to.
    for (const bool configured : {false, true}) {
        auto& controller = configured ? make() : make(std::nullopt);
        for (const STTProviderID provider : allProviders) {
            EXPECT_FALSE(controller.sttTokenSource(provider)) << configured << " " << provider.rawValue();
        }
    }
    restoreSignedIn();
    for (const STTProviderID provider : allProviders) {
        EXPECT_TRUE(account->sttTokenSource(provider)) << provider.rawValue();
    }
}

TEST_F(AccountTokensTest, AProviderGetsTheServicesTokenAndItsGrantIsTakenOnce) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "with a grant" : "without a grant");
        tokens.setGrants(granted);
        // Drops the controller of the previous pass, so that a grant or cached token it held
        // cannot satisfy this one.
        account.reset();
        const AuthSession session = restoreSignedIn();
        const auto before = tokens.issued().size();

        auto first = credentialOf(STTProviderID::soniox);
        ASSERT_TRUE(settleUntilReady(first));
        const STTCredential credential = first.get();
        auto issued = tokens.issued();
        ASSERT_EQ(issued.size(), before + 1);
        EXPECT_EQ(credential.secret, issued.back().accessToken);
        EXPECT_EQ(credential.scheme, "Bearer");
        EXPECT_EQ(issued.back().provider, "soniox");
        EXPECT_EQ(issued.back().userID, session.userID);
        EXPECT_EQ(issued.back().deviceID, account->deviceRegistration(session.userID).id);

        settle();
        const std::optional<std::string> grant = account->takeCurrentGrant();
        if (granted) {
            ASSERT_TRUE(grant);
            // Compared as parsed UUIDs, so a difference in letter case between the two texts does
            // not matter.
            EXPECT_EQ(platform::Uuid::fromString(*grant), platform::Uuid::fromString(*issued.back().sessionID));
        } else {
            EXPECT_FALSE(grant);
        }
        EXPECT_FALSE(account->takeCurrentGrant()) << "a grant is taken once";

        // The token went to one session: the next one gets a token of its own.
        auto second = credentialOf(STTProviderID::soniox);
        ASSERT_TRUE(settleUntilReady(second));
        EXPECT_NE(second.get().secret, credential.secret);
        EXPECT_EQ(tokens.issued().size(), before + 2);
    }
}

TEST_F(AccountTokensTest, APrewarmedProviderHasATokenReadyAndNoneEmptiesTheCache) {
    restoreSignedIn();
    account->prewarmSTTToken(STTProviderID::deepgram);
    // Time is manual: advancing by zero lets work that is already due run without aging the token.
    advance(0);
    const auto& cache = account->sttTokens();
    ASSERT_TRUE(settleUntil([&] { return cache->cached("deepgram").has_value(); }));
    ASSERT_EQ(tokens.issued().size(), 1u);
    EXPECT_EQ(cache->cached("deepgram")->access_token, tokens.issued()[0].accessToken);

    // The dictation takes the spare token at once, and the cache fetches the next one.
    auto taken = credentialOf(STTProviderID::deepgram);
    ASSERT_TRUE(settleUntilReady(taken));
    // Index 0 shows that the prewarmed token was handed out, not one fetched on demand.
    EXPECT_EQ(taken.get().secret, tokens.issued()[0].accessToken);
    advance(0);
    ASSERT_TRUE(settleUntil([&] { return cache->cached("deepgram").has_value(); }));

    account->prewarmSTTToken(std::nullopt);
    EXPECT_FALSE(cache->cached("deepgram"));
    const auto issued = tokens.issued().size();
    // An hour passes with no provider set, long enough for a refresh still scheduled within it to
    // show up as another issued token.
    advance(3600);
    EXPECT_EQ(tokens.issued().size(), issued) << "a cleared provider is no longer kept warm";
}

TEST_F(AccountTokensTest, ADisplacedMacIsSignedOutBeforeTheDictationGetsTheError) {
    const AuthSession session = restoreSignedIn();
    tokens.displace(account->deviceRegistration(session.userID).id);
    auto taking = credentialOf(STTProviderID::openai);
    bool errorArrivedFirst = false;
    // Latches whether the credential's future was already ready at a phase change. Once true it
    // stays true, so a later change cannot hide an error that came too early.
    QObject::connect(account.get(), &AccountController::phaseChanged, [&] {
        errorArrivedFirst = errorArrivedFirst || taking.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    ASSERT_TRUE(settleUntilReady(taking));
    // get() rethrows on this thread what credential() threw on the other.
    EXPECT_THROW(taking.get(), DeviceDisplaced);
    EXPECT_FALSE(errorArrivedFirst);
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_FALSE(account->session());
    EXPECT_EQ(account->notice(), DeviceDisplaced::description());
    EXPECT_FALSE(account->takeCurrentGrant());
    // The service's own session count is waited for separately, as it may fall after the local
    // phase has changed.
    ASSERT_TRUE(settleUntil([&] { return service.liveSessionCount(session.userID) == 0; }));
}

}  // namespace
}  // namespace velmar
