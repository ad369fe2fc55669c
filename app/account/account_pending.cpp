// Temporary: the operations still being written, so that the controller links meanwhile.
#include <stdexcept>

#include "app/account/account_controller.h"

namespace velmar {

namespace {
// Each operation below ends here with a std::logic_error that names it, such as "not built yet:
// signOut". Because of [[noreturn]], those with a result, such as hasLeaderboard, need no return
// statement after the call.
[[noreturn]] void notYet(const char* name) { throw std::logic_error(std::string("not built yet: ") + name); }
}  // namespace

// sign-in (7.102)
void AccountController::sendCode(const std::string&) { notYet("sendCode"); }
void AccountController::verifyCode(const std::string&) { notYet("verifyCode"); }
void AccountController::startOAuthSignIn(OAuthProvider) { notYet("startOAuthSignIn"); }
void AccountController::cancelOAuthSignIn() { notYet("cancelOAuthSignIn"); }
void AccountController::exchangeOAuthCode(const std::string&) { notYet("exchangeOAuthCode"); }
// The co_return is never reached, but it makes the function a coroutine. The exception then goes
// to the task's promise and not straight out of the call, and no Task has to be built and returned
// by hand.
platform::Task<void> AccountController::completeSignIn(AuthSession, std::stop_token) { notYet("completeSignIn"); co_return; }
// deep links (7.103)
bool AccountController::handleDeepLink(const std::string&) { notYet("handleDeepLink"); }
// sign-out and devices (7.107)
void AccountController::signOut() { notYet("signOut"); }
// runRenewal and handleDeviceDisplaced call this too, so its exception can surface inside a
// background task as well as in a direct call.
void AccountController::resetLocalAccount() { notYet("resetLocalAccount"); }
void AccountController::deleteAccount() { notYet("deleteAccount"); }
void AccountController::removeDevice(const std::string&) { notYet("removeDevice"); }
std::string AccountController::currentDeviceID() { notYet("currentDeviceID"); }
// The co_return serves the same purpose as in completeSignIn.
platform::Task<void> AccountController::runAccountLoad(bool, std::stop_token) { notYet("runAccountLoad"); co_return; }
// history, leaderboard, notifications, overviews (next issue)
void AccountController::connectHistory(HistoryStore&, std::function<bool()>) { notYet("connectHistory"); }
void AccountController::setHistorySync(bool) { notYet("setHistorySync"); }
void AccountController::scheduleHistorySync(double) { notYet("scheduleHistorySync"); }
void AccountController::maybeNudgeWeeklyOverview(long) { notYet("maybeNudgeWeeklyOverview"); }
bool AccountController::hasLeaderboard() const { notYet("hasLeaderboard"); }
void AccountController::loadLeaderboard() { notYet("loadLeaderboard"); }
void AccountController::loadGlobalStats() { notYet("loadGlobalStats"); }
platform::Task<void> AccountController::checkNotifications(std::stop_token) { notYet("checkNotifications"); co_return; }

}  // namespace velmar
