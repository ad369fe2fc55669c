#include <utility>

#include "app/account/account_controller.h"

namespace velmar {

namespace {

// The account credential source's view of the cache: each take hands out one token.
class CachedTokenTaker final : public STTTokenTaker {
public:
    explicit CachedTokenTaker(std::shared_ptr<STTTokenCache> cache) : cache_(std::move(cache)) {}

    std::string take(std::string_view provider, std::stop_token stop) override {
        return cache_->take(provider, std::move(stop)).access_token;
    }

private:
    std::shared_ptr<STTTokenCache> cache_;
};

}  // namespace

std::shared_ptr<STTTokenTaker> AccountController::sttTokenSource(STTProviderID) {
    // The caller pairs the taker with its provider; the cache is one for all of them.
    if (!client_ || !phase_.isSignedIn()) return nullptr;
    return std::make_shared<CachedTokenTaker>(sttTokens());
}

void AccountController::prewarmSTTToken(std::optional<STTProviderID> provider) {
    if (!client_) return;
    // Both only take the cache's lock briefly; the fetches run on the cache's own threads. Called
    // in turn here, two quick changes reach the cache in the order they were made.
    const std::shared_ptr<STTTokenCache>& cache = sttTokens();
    if (provider) {
        cache->keepWarm(provider->rawValue());
    } else {
        cache->clear();
    }
}

std::optional<std::string> AccountController::takeCurrentGrant() {
    const std::optional<platform::Uuid> grant = std::exchange(currentGrant_, std::nullopt);
    if (!grant) return std::nullopt;
    return grant->uuidString();
}

}  // namespace velmar
