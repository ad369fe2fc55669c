// Temporary: the operations still being written, so that the controller links meanwhile.
#include <stdexcept>

#include "app/account/account_controller.h"

namespace velmar {

namespace {
[[noreturn]] void notYet(const char* name) { throw std::logic_error(std::string("not built yet: ") + name); }
}  // namespace

// tokens (7.105)
std::shared_ptr<STTTokenTaker> AccountController::sttTokenSource(STTProviderID) { notYet("sttTokenSource"); }
void AccountController::prewarmSTTToken(std::optional<STTProviderID>) { notYet("prewarmSTTToken"); }
std::optional<std::string> AccountController::takeCurrentGrant() { notYet("takeCurrentGrant"); }
// usage (7.106)
void AccountController::setUsage(UsageStore*) { notYet("setUsage"); }
void AccountController::reportUsage(const std::string&, double, long, const std::string&, const std::string&) { notYet("reportUsage"); }
void AccountController::reportLocalUsage(long, double) { notYet("reportLocalUsage"); }
platform::Task<void> AccountController::syncUsage(std::stop_token) { notYet("syncUsage"); co_return; }
void AccountController::startUsageSync() { notYet("startUsageSync"); }
// history, leaderboard, notifications, overviews (next issue)

}  // namespace velmar
