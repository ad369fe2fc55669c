#include "app/account/personalization_sync_controller.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/snippet_store.h"
#include "core/account/url_session_account_transport.h"
#include "core/records/local_calendar.h"
#include "core/text/czech_language_pack.h"
#include "core/wire/tavrin_error.h"
#include "platform/desktop/login_item.h"
#include "platform/json/json_date.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using nlohmann::json;
using Date = std::chrono::system_clock::time_point;

// The real transport with two scripts: hold one chosen request until the test lets it go (so that
// the test can act while a sync waits for the service), or fail one as an unreachable service.
class ScriptedTransport final : public AccountTransport {
public:
    void holdNext(std::string method, std::string path) {
        std::lock_guard lock(mutex_);
        hold_ = Match{std::move(method), std::move(path)};
        held_ = false;
        released_ = false;
    }
    // Waits a bounded real while for the held request to arrive.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    bool isHeld() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Whether a held request waits for its release right now.
    bool isWaiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Lets the held request go; a hold set meanwhile waits for a release of its own.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void failNext(std::string method, std::string path) {
        std::lock_guard lock(mutex_);
        failure_ = Match{std::move(method), std::move(path)};
    }

    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop) const override {
        AccountReply reply = exchange(request, std::move(stop));
        return {std::move(reply.body), reply.status};
    }
    AccountReply exchange(const platform::HttpRequest& request, std::stop_token stop) const override {
        {
            std::unique_lock lock(mutex_);
            if (failure_ && failure_->matches(request)) {
                failure_.reset();
                throw TavrinError::transport(accountServiceUnreachableText);
            }
            if (hold_ && hold_->matches(request)) {
                hold_.reset();
                held_ = true;
                waiting_ = true;
                changed_.notify_all();
                changed_.wait(lock, stop, [this] { return released_; });
                waiting_ = false;
                if (!released_) throw TavrinError::transport(accountServiceUnreachableText);
                released_ = false;
            }
        }
        return real_.exchange(request, stop);
    }

private:
    struct Match {
        std::string method;
        std::string path;
        bool matches(const platform::HttpRequest& request) const {
            return request.method == method && request.url.find(path) != std::string::npos;
        }
    };

    URLSessionAccountTransport real_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable std::optional<Match> hold_;
    mutable std::optional<Match> failure_;
    mutable bool held_ = false;
    mutable bool waiting_ = false;
    mutable bool released_ = false;
};

class PersonalizationSyncTest : public accounttest::AccountControllerHarness {
protected:
    // Two Macs of one account run side by side here.
    PersonalizationSyncTest() { devices.setSeveralMacsActive(true); }

    static constexpr std::string_view email = "jana@example.cz";

public:
    // One Mac: its own defaults, secrets, stores and settings, its account controller and its sync
    // controller, on the shared service, clock and main queue.
    struct Device {
        Device(PersonalizationSyncTest& test, const std::string& name) : test(test) {
            test.hostName = name;
            account = test.makeController(test.configured(), defaults, secrets, transport);
            dictionary = std::make_unique<DictionaryStore>(test.clock, folder.path() / "dictionary",
                                                           [] { return CzechLanguagePack{}; });
            snippets = std::make_unique<SnippetStore>(defaults, test.clock, LocalCalendar::forZone("UTC"),
                                                      folder.path() / "snippets");
            settings = std::make_unique<AppSettings>(defaults, loginItem);
            sync = std::make_unique<PersonalizationSyncController>(PersonalizationSyncController::Services{
                *account, *dictionary, *snippets, *settings, defaults, test.scheduler, test.clock, test.queue});
            test.devices_.push_back(this);
        }
        ~Device() {
            std::erase(test.devices_, this);
            sync.reset();
            account.reset();
            test.queue.drain();
        }
        // A sync or a request of this computer runs, and no request of it is held by the test.
        bool working() const {
            if (transport->isWaiting()) return false;
            return (sync && sync->isSyncing()) || (account && account->busy());
        }

        // Restores a session of the shared user, as a launch with a saved sign-in does.
        void signIn() {
            const AuthSession session = test.sessionFor(std::string(email));
            // The sign-in that made the session registered this Mac.
            account->client()->registerDevice(session, account->deviceRegistration(session.userID), true);
            KeychainStore(secrets).save(json(session).dump(), AccountController::sessionItem);
            account->restoreSession();
            test.settle();
        }
        const AuthSession& session() const { return *account->session(); }

        std::vector<std::string> terms() const {
            std::vector<std::string> terms;
            for (const auto& entry : dictionary->personal()) terms.push_back(entry.canonical);
            std::sort(terms.begin(), terms.end());
            return terms;
        }
        // The entry's aliases, empty when there is no such entry.
        std::vector<std::string> aliases(const std::string& canonical) const {
            for (const auto& entry : dictionary->personal()) {
                if (entry.canonical == canonical) return entry.aliases;
            }
            return {};
        }
        void deleteSnippet(const std::string& trigger) {
            for (const auto& snippet : snippets->snippets()) {
                if (snippet.trigger == trigger) return snippets->deleteSnippet(snippet.id);
            }
        }
        void deleteTerm(const std::string& canonical) {
            for (const auto& entry : dictionary->personal()) {
                if (entry.canonical == canonical) return dictionary->deleteEntry(entry.id);
            }
        }
        std::map<std::string, std::string> snippetTexts() const {
            std::map<std::string, std::string> texts;
            for (const auto& snippet : snippets->snippets()) texts[snippet.trigger] = snippet.expansion;
            return texts;
        }
        std::optional<json> stored(const std::string& kind) const {
            return defaults.value("sync." + session().userID + "." + kind);
        }
        // The requests this Mac sent to a path, by method.
        std::size_t sent(const std::string& method, const std::string& path) const {
            const auto bearer = "Bearer " + session().accessToken;
            const auto requests = test.service.requestsTo(path);
            return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
                // The weekly overview reads its scope from the settings row as well.
                const bool preferences = path != "/rest/v1/user_settings" || method != "GET" ||
                                         request.queryValue("select").value_or("").starts_with("preferences");
                return request.method == method && request.headers.get("Authorization") == bearer && preferences;
            });
        }

        PersonalizationSyncTest& test;
        testsupport::TempDir folder;
        platform::InMemoryDefaults defaults;
        std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
        std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
        platform::InMemoryLoginItem loginItem;
        std::unique_ptr<AccountController> account;
        std::unique_ptr<DictionaryStore> dictionary;
        std::unique_ptr<SnippetStore> snippets;
        std::unique_ptr<AppSettings> settings;
        std::unique_ptr<PersonalizationSyncController> sync;
    };

protected:
    // Settling waits for every computer's sync, not for a quiet moment alone: on a busy machine a
    // reply can take longer than that moment.
    bool working() const override {
        return AccountControllerHarness::working() ||
               std::any_of(devices_.begin(), devices_.end(), [](const Device* device) { return device->working(); });
    }

    Date at(double seconds) const { return start + std::chrono::duration_cast<Date::duration>(
                                                       std::chrono::duration<double>(seconds)); }

    // The user's preferences as the service holds them.
    json remotePreferences() const {
        const auto user = service.userByEmail(std::string(email));
        return service.rows("user_settings", user->id).at(0).value("preferences", json());
    }
    std::map<std::string, json> remoteRows(const std::string& table, const std::string& column) const {
        const auto user = service.userByEmail(std::string(email));
        std::map<std::string, json> rows;
        for (const json& row : service.rows(table, user->id)) rows[row.at(column).get<std::string>()] = row;
        return rows;
    }

private:
    std::vector<Device*> devices_;
};

constexpr std::string_view kQuoted = R"(řekl "ahoj")";

// Each Mac's dictionary, snippets and preferences reach the other, a deletion travels as a tombstone
// (its term in quotes in the filter), and a preference changed while a sync uploads is kept for
// the next one.
TEST_F(PersonalizationSyncTest, TwoMacsShareTheirDataThreeWays) {
    Device pracovna(*this, "pracovna");
    Device notebook(*this, "notebook");
    pracovna.dictionary->upsert("Kubernetes", {"kubernetis"}, false);
    pracovna.dictionary->upsert(kQuoted, {"řekl ahoj"}, false);
    pracovna.snippets->upsert("podpis", "S pozdravem, Jana", Snippet::Mode::standalone, false, false);
    pracovna.settings->setReadWebDomain(true);
    pracovna.settings->setPersonalFillers({"jakoby"});
    notebook.dictionary->upsert("Grafana", {}, false);
    notebook.snippets->upsert("adresa", "Dlouhá 12, Praha", Snippet::Mode::anywhere, false, false);

    // The first Mac uploads everything; the service had no preferences yet.
    pracovna.signIn();
    advance(0.5);
    EXPECT_EQ(pracovna.sync->lastSyncAt(), at(0.5));
    EXPECT_EQ(remoteRows("dictionary_entries", "canonical").size(), 2u);
    EXPECT_EQ(remotePreferences().at("readWebDomain"), true);
    EXPECT_EQ(pracovna.stored("dictionary"), json({"kubernetes", kQuoted}));

    // The second one adds its own rows, takes the first one's and adopts its preferences. Its
    // own store writes schedule nothing and are no edit of the user's.
    notebook.signIn();
    advance(0.5);
    EXPECT_EQ(notebook.terms(), (std::vector<std::string>{"Grafana", "Kubernetes", std::string(kQuoted)}));
    EXPECT_EQ(notebook.dictionary->personal()[1].aliases, std::vector<std::string>{"kubernetis"});
    EXPECT_EQ(notebook.snippetTexts(), (std::map<std::string, std::string>{{"adresa", "Dlouhá 12, Praha"},
                                                                            {"podpis", "S pozdravem, Jana"}}));
    EXPECT_TRUE(notebook.settings->readWebDomain());
    EXPECT_EQ(notebook.settings->personalFillers(), std::vector<std::string>{"jakoby"});
    EXPECT_FALSE(notebook.sync->snippetEditedAt("podpis"));
    EXPECT_FALSE(notebook.sync->snippetEditedAt("adresa")) << "in step since its upload";
    EXPECT_FALSE(notebook.sync->preferencesChangedAt());
    advance(PersonalizationSyncController::changeDelay);
    EXPECT_EQ(notebook.sent("GET", "/rest/v1/dictionary_entries"), 1u);

    // A deletion on the first Mac marks the row deleted on the service and takes the second
    // Mac's rows in.
    const auto& personal = pracovna.dictionary->personal();
    const platform::Uuid quoted =
        std::find_if(personal.begin(), personal.end(), [](const auto& entry) { return entry.canonical == kQuoted; })->id;
    pracovna.dictionary->deleteEntry(quoted);
    advance(PersonalizationSyncController::changeDelay);
    // The push goes out on the network's own thread: wait for it rather than for a quiet spell.
    ASSERT_TRUE(settleUntil([&] {
        const auto sent = service.requestsTo("/rest/v1/dictionary_entries");
        return !sent.empty() && sent.back().method == "PATCH";
    }));
    const auto patches = service.requestsTo("/rest/v1/dictionary_entries");
    ASSERT_EQ(patches.back().method, "PATCH");
    EXPECT_EQ(patches.back().queryValue("canonical"), R"q(in.("řekl \"ahoj\""))q");
    const auto rows = remoteRows("dictionary_entries", "canonical");
    EXPECT_FALSE(rows.at(std::string(kQuoted)).at("deleted_at").is_null());
    EXPECT_TRUE(rows.at("Grafana").at("deleted_at").is_null());
    EXPECT_EQ(pracovna.terms(), (std::vector<std::string>{"Grafana", "Kubernetes"}));
    EXPECT_EQ(pracovna.snippetTexts().count("adresa"), 1u);
    EXPECT_EQ(pracovna.stored("dictionary"), json({"grafana", "kubernetes"}));

    // The second Mac drops the deleted term with its next sync. While that sync uploads its
    // preferences, another setting changes: the upload misses it, so it stays marked.
    notebook.settings->setCorrectorEnabled(false);
    notebook.transport->holdNext("PATCH", "/rest/v1/user_settings");
    advance(PersonalizationSyncController::changeDelay);
    ASSERT_TRUE(notebook.transport->waitUntilHeld());
    advance(1.0);
    notebook.settings->setStyleRulesEnabled(false);
    notebook.transport->release();
    settle();
    EXPECT_EQ(notebook.terms(), (std::vector<std::string>{"Grafana", "Kubernetes"}));
    EXPECT_EQ(remotePreferences().at("correctorEnabled"), false);
    EXPECT_EQ(remotePreferences().at("styleRulesEnabled"), true);
    EXPECT_EQ(notebook.sync->preferencesChangedAt(), at(8.0));
    EXPECT_FALSE(notebook.sync->isSyncing());

    advance(PersonalizationSyncController::changeDelay);
    EXPECT_EQ(remotePreferences().at("styleRulesEnabled"), false);
    EXPECT_FALSE(notebook.sync->preferencesChangedAt());

    // The first Mac's periodic sync adopts both settings.
    advance(PersonalizationSyncController::periodicInterval);
    EXPECT_FALSE(pracovna.settings->correctorEnabled());
    EXPECT_FALSE(pracovna.settings->styleRulesEnabled());
    EXPECT_TRUE(pracovna.settings->readWebDomain());
    EXPECT_FALSE(pracovna.sync->lastError());
}

// The settings are read once the service's preferences are in: a change made while they were
// pulled goes up instead of being overwritten, and the service's change of another setting is
// taken in beside it.
TEST_F(PersonalizationSyncTest, APreferenceChangedWhileThePreferencesArePulledIsKept) {
    Device mac(*this, "pracovna");
    mac.signIn();
    advance(0.5);
    advance(1.0);
    SyncedPreferences other = mac.sync->localPreferences();
    other.readWebDomain = true;
    mac.account->client()->pushPreferences(mac.session(), other);

    mac.transport->holdNext("GET", "/rest/v1/user_settings");
    mac.dictionary->upsert("Docker", {}, false);
    advance(PersonalizationSyncController::changeDelay);
    ASSERT_TRUE(mac.transport->waitUntilHeld());
    advance(1.0);
    mac.settings->setPersonalFillers({"ehm"});
    mac.transport->release();
    settle();
    EXPECT_EQ(mac.settings->personalFillers(), std::vector<std::string>{"ehm"});
    EXPECT_TRUE(mac.settings->readWebDomain());
    EXPECT_EQ(remotePreferences().at("personalFillers"), json({"ehm"}));
    EXPECT_EQ(remotePreferences().at("readWebDomain"), true);
    EXPECT_FALSE(mac.sync->preferencesChangedAt());
}

TEST_F(PersonalizationSyncTest, ChangesWhileSignedOutWaitForTheSignInAndThenSyncAfterHalfASecond) {
    Device mac(*this, "pracovna");
    mac.dictionary->upsert("Docker", {}, false);
    mac.settings->setReadWebDomain(true);
    advance(10);
    EXPECT_EQ(service.requestCount(), 0u);

    mac.signIn();
    advance(0.25);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 0u);
    advance(0.25);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 1u);
    EXPECT_EQ(remoteRows("dictionary_entries", "canonical").count("Docker"), 1u);
    EXPECT_EQ(mac.sync->lastSyncAt(), at(10.5));
}

TEST_F(PersonalizationSyncTest, ABurstOfEditsLeadsToOneSyncTwoSecondsAfterTheLast) {
    Device mac(*this, "pracovna");
    mac.signIn();
    advance(0.5);
    ASSERT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 1u);

    for (const char* term : {"Docker", "Nomad", "Consul"}) {
        mac.dictionary->upsert(term, {}, false);
        advance(0.5);
    }
    advance(1.25);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 1u);
    advance(0.25);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 2u);
    EXPECT_EQ(mac.sent("POST", "/rest/v1/dictionary_entries"), 1u);
    EXPECT_EQ(remoteRows("dictionary_entries", "canonical").size(), 3u);
}

// Every 15 minutes while signed in; preferences equal on both sides send nothing but renew the
// preferences sync date.
TEST_F(PersonalizationSyncTest, APeriodicSyncRunsEveryFifteenMinutes) {
    Device mac(*this, "pracovna");
    mac.settings->setReadWebDomain(true);
    mac.signIn();
    advance(0.5);
    ASSERT_EQ(mac.sent("PATCH", "/rest/v1/user_settings"), 1u);

    advance(PersonalizationSyncController::periodicInterval - 0.75);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 1u);
    advance(0.25);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 2u);
    advance(PersonalizationSyncController::periodicInterval);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 3u);
    EXPECT_EQ(mac.sent("PATCH", "/rest/v1/user_settings"), 1u);
    EXPECT_EQ(mac.stored("preferencesSyncedAt"), platform::referenceDateToJson(at(1800)));
    EXPECT_EQ(mac.sync->lastSyncAt(), at(1800));
}

TEST_F(PersonalizationSyncTest, SigningOutStopsThePeriodicSync) {
    Device mac(*this, "pracovna");
    mac.signIn();
    advance(0.5);
    const AuthSession used = mac.session();
    const auto pulls = [&] {
        const auto requests = service.requestsTo("/rest/v1/dictionary_entries");
        return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.method == "GET" && request.headers.get("Authorization") == "Bearer " + used.accessToken;
        });
    };
    ASSERT_EQ(pulls(), 1);
    mac.account->signOut();
    advance(PersonalizationSyncController::periodicInterval * 2);
    EXPECT_EQ(pulls(), 1);
    EXPECT_EQ(service.requestsTo("/rest/v1/dictionary_entries").size(), 1u) << "no sync without a session";
}

// The request of an edit made while a sync waits for the service joins that sync, which plans
// again from the rows as they are then: the edit reaches the service with it.
TEST_F(PersonalizationSyncTest, ARequestDuringASyncJoinsItWhichThenTakesTheEdit) {
    Device mac(*this, "pracovna");
    mac.dictionary->upsert("Docker", {}, false);
    mac.signIn();
    mac.transport->holdNext("GET", "/rest/v1/dictionary_entries");
    advance(0.5);
    ASSERT_TRUE(mac.transport->waitUntilHeld());
    EXPECT_TRUE(mac.sync->isSyncing());

    mac.dictionary->upsert("Nomad", {}, false);
    advance(PersonalizationSyncController::changeDelay);
    mac.transport->release();
    settle();
    EXPECT_FALSE(mac.sync->isSyncing());
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 2u);
    EXPECT_EQ(remoteRows("dictionary_entries", "canonical").count("Nomad"), 1u);
    EXPECT_EQ(mac.stored("dictionary"), json({"docker", "nomad"}));
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Nomad"}));
}

// Keys saved by an earlier version, without their rows: the first sync merges such a key two ways
// (the union of the aliases), as before, and saves the rows; from then on a removal holds.
TEST_F(PersonalizationSyncTest, KeysSavedWithoutTheirRowsMergeTwoWaysOnceThenThreeWays) {
    Device mac(*this, "pracovna");
    mac.dictionary->upsert("Kubernetes", {"kubernetis"}, false);
    mac.signIn();
    mac.account->client()->pushDictionary(mac.session(), {{"Kubernetes", {"kubernetiz"}, "manual", 1.0, 0, true}});
    mac.defaults.setValue("sync." + mac.session().userID + ".dictionary", json({"kubernetes"}));
    const auto remoteAliases = [&] {
        return remoteRows("dictionary_entries", "canonical").at("Kubernetes").at("aliases");
    };

    advance(0.5);
    EXPECT_EQ(mac.aliases("Kubernetes"), (std::vector<std::string>{"kubernetis", "kubernetiz"}));
    EXPECT_EQ(remoteAliases(), json({"kubernetis", "kubernetiz"}));
    const auto rows = mac.stored("dictionaryRows");
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ(rows->at(0).at("aliases"), json({"kubernetis", "kubernetiz"}));

    mac.dictionary->upsert("Kubernetes", {"kubernetis"}, true);
    advance(PersonalizationSyncController::changeDelay);
    EXPECT_EQ(mac.aliases("Kubernetes"), std::vector<std::string>{"kubernetis"});
    EXPECT_EQ(remoteAliases(), json({"kubernetis"}));
}

// Edits that keep coming while the service is asked: after a bounded number of plans the store is
// left alone, what went up is kept as in step, and a later sync finishes the work.
TEST_F(PersonalizationSyncTest, EditsDuringEveryWaitLeaveTheStoreAloneAndSyncAgainLater) {
    Device mac(*this, "pracovna");
    mac.signIn();
    advance(0.5);
    mac.account->client()->pushDictionary(mac.session(), {{"Grafana", {}, "manual", 1.0, 0, true}});

    mac.dictionary->upsert("Docker", {}, false);
    mac.transport->holdNext("GET", "/rest/v1/dictionary_entries");
    advance(PersonalizationSyncController::changeDelay);
    for (int round = 0; round < PersonalizationSyncController::planRounds; ++round) {
        ASSERT_TRUE(mac.transport->waitUntilHeld()) << round;
        mac.dictionary->upsert("Term" + std::to_string(round), {}, false);
        const bool last = round + 1 == PersonalizationSyncController::planRounds;
        if (!last) mac.transport->holdNext("GET", "/rest/v1/dictionary_entries");
        mac.transport->release();
        if (!last) {
            ASSERT_TRUE(settleUntil([&] { return mac.transport->isHeld(); })) << round;
        }
    }
    settle();
    EXPECT_EQ(mac.sent("GET", "/rest/v1/dictionary_entries"), 1u + PersonalizationSyncController::planRounds);
    EXPECT_FALSE(mac.sync->isSyncing());
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Term0", "Term1", "Term2"})) << "nothing applied";
    EXPECT_EQ(mac.stored("dictionary"), json({"docker", "term0", "term1"})) << "what went up is in step";

    advance(PersonalizationSyncController::changeDelay);
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Grafana", "Term0", "Term1", "Term2"}));
    EXPECT_EQ(mac.stored("dictionary"), json({"docker", "grafana", "term0", "term1", "term2"}));
    EXPECT_EQ(remoteRows("dictionary_entries", "canonical").size(), 5u);
}

// A failed upload leaves the stores, the keys in step and the other kinds as they were; the next
// sync plans from the same point and clears the error.
TEST_F(PersonalizationSyncTest, AFailedUploadChangesNothingHereAndIsReported) {
    Device mac(*this, "pracovna");
    mac.dictionary->upsert("Docker", {}, false);
    mac.signIn();
    advance(0.5);
    const auto keys = mac.stored("dictionary");
    const auto syncedAt = mac.sync->lastSyncAt();
    // Another Mac uploads a term.
    mac.account->client()->pushDictionary(mac.session(), {{"Grafana", {}, "manual", 1.0, 0, true}});

    platform::ScopedLogCapture capture;
    mac.dictionary->upsert("Nomad", {}, false);
    mac.transport->failNext("POST", "/rest/v1/dictionary_entries");
    advance(PersonalizationSyncController::changeDelay);
    EXPECT_EQ(mac.sync->lastError(), std::string(PersonalizationSyncController::failureMessage));
    EXPECT_EQ(mac.sync->lastSyncAt(), syncedAt);
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Nomad"}));
    EXPECT_EQ(mac.stored("dictionary"), keys);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/snippets"), 1u);
    EXPECT_EQ(mac.sent("GET", "/rest/v1/user_settings"), 1u);
    std::vector<std::string> logged;
    for (const auto& record : capture.records()) {
        if (record.category == "sync" && record.level == platform::LogLevel::error) logged.push_back(record.message);
    }
    EXPECT_EQ(logged, std::vector<std::string>{"personalization sync failed: " + std::string(accountServiceUnreachableText)});

    advance(PersonalizationSyncController::periodicInterval);
    EXPECT_FALSE(mac.sync->lastError());
    EXPECT_EQ(mac.sync->lastSyncAt(), clock.wallNow());
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Grafana", "Nomad"}));
    EXPECT_EQ(mac.stored("dictionary"), json({"docker", "grafana", "nomad"}));
}

// Preferences taken from the service choose their style only when it is one the application or
// the preferences themselves know; every other value is applied either way.
TEST_F(PersonalizationSyncTest, AppliedPreferencesChooseOnlyAKnownStyle) {
    const DictationStyle own{"custom-1", "Můj", "Piš stručně.", false};
    struct Case {
        std::string styleID;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{DictationStyle::email().id, DictationStyle::email().id},
                                           {own.id, own.id},
                                           {DictationStyle::format().id, DictationStyle::direct().id},
                                           {"neznámý", DictationStyle::direct().id}}) {
        service.removeUser(service.addUser(std::string(email)).id);
        Device mac(*this, "pracovna");
        SyncedPreferences remote;
        remote.styleID = c.styleID;
        remote.customStyles = {own};
        remote.readWebDomain = true;
        remote.personalFillers = {"ehm"};
        const AuthSession other = sessionFor(std::string(email));
        mac.account->client()->pushPreferences(other, remote);

        mac.signIn();
        advance(0.5);
        EXPECT_EQ(mac.settings->styleID(), c.expected) << c.styleID;
        EXPECT_EQ(mac.settings->customStyles(), std::vector<DictationStyle>{own}) << c.styleID;
        EXPECT_TRUE(mac.settings->readWebDomain()) << c.styleID;
        EXPECT_EQ(mac.settings->personalFillers(), std::vector<std::string>{"ehm"}) << c.styleID;
        EXPECT_FALSE(mac.sync->preferencesChangedAt()) << c.styleID;
        EXPECT_EQ(mac.sent("PATCH", "/rest/v1/user_settings"), 0u) << c.styleID;
        advance(PersonalizationSyncController::changeDelay);
        EXPECT_EQ(mac.sent("GET", "/rest/v1/user_settings"), 1u) << c.styleID;
    }
}

// The controller goes while its sync waits for the service: the call is stopped and nothing runs
// on afterwards.
TEST_F(PersonalizationSyncTest, AControllerThatGoesDuringASyncEndsItQuietly) {
    Device mac(*this, "pracovna");
    mac.dictionary->upsert("Docker", {}, false);
    mac.signIn();
    mac.transport->holdNext("GET", "/rest/v1/dictionary_entries");
    advance(0.5);
    ASSERT_TRUE(mac.transport->waitUntilHeld());

    mac.sync.reset();
    mac.dictionary->upsert("Nomad", {}, false);
    advance(PersonalizationSyncController::periodicInterval);
    EXPECT_EQ(service.requestsTo("/rest/v1/dictionary_entries").size(), 0u);
    EXPECT_EQ(mac.terms(), (std::vector<std::string>{"Docker", "Nomad"}));
}

// ---- Two computers, one service: the merge cases ----

using Edit = std::function<void(PersonalizationSyncTest&, PersonalizationSyncTest::Device&)>;

// One case: edits on the first computer (A) and its sync, then on the second (B) and its sync; an
// edit made on A while A's sync waits for its dictionary pull; then both sync until in step.
struct TwoComputersCase {
    std::string name;
    std::chrono::seconds serviceClockOffset{0};
    Edit onA;                 // then A syncs
    Edit onB;                 // then B syncs
    Edit whileAWaits;         // a third sync of A, held at its dictionary pull while this edit is made
    bool aSyncFailsAtSnippets = false;  // A's first sync here fails at its snippets
    // What both computers and the service hold at the end.
    std::vector<std::string> aliases;  // of "Kubernetes"; empty: the entry is gone everywhere
    std::map<std::string, std::string> snippets;
    bool readWebDomain = false;
    std::vector<std::string> fillers = {};
    std::string waitsFor = "/rest/v1/dictionary_entries";  // the pull that A's third sync waits for
};

void PrintTo(const TwoComputersCase& c, std::ostream* os) { *os << c.name; }

class PersonalizationTwoComputersTest : public PersonalizationSyncTest,
                                        public testing::WithParamInterface<TwoComputersCase> {
protected:
    // Both computers in step: A had the entry, two snippets and the default preferences first.
    void bothInStep(Device& a, Device& b) {
        a.dictionary->upsert("Kubernetes", {"kubernetis", "kubernetiz"}, false);
        a.snippets->upsert("podpis", "S pozdravem", Snippet::Mode::standalone, false, false);
        a.snippets->upsert("adresa", "Dlouhá 12", Snippet::Mode::anywhere, false, false);
        a.signIn();
        advance(0.5);
        b.signIn();
        advance(0.5);
        ASSERT_EQ(b.aliases("Kubernetes"), (std::vector<std::string>{"kubernetis", "kubernetiz"}));
        ASSERT_EQ(b.snippetTexts(), a.snippetTexts());
    }

    // The service's aliases of the entry; empty when it is a tombstone or missing.
    std::vector<std::string> remoteAliases(const std::string& canonical) const {
        const auto rows = remoteRows("dictionary_entries", "canonical");
        const auto found = rows.find(canonical);
        if (found == rows.end() || !found->second.at("deleted_at").is_null()) return {};
        auto aliases = found->second.at("aliases").get<std::vector<std::string>>();
        std::sort(aliases.begin(), aliases.end());
        return aliases;
    }
    std::map<std::string, std::string> remoteSnippets() const {
        std::map<std::string, std::string> texts;
        for (const auto& [trigger, row] : remoteRows("snippets", "spoken_trigger")) {
            if (row.at("deleted_at").is_null()) texts[trigger] = row.at("expansion").get<std::string>();
        }
        return texts;
    }
};

const std::vector<TwoComputersCase>& twoComputersCases() {
    using Device = PersonalizationSyncTest::Device;
    const auto noEdit = [](PersonalizationSyncTest&, Device&) {};
    const auto editPodpis = [](std::string text) {
        return [text](PersonalizationSyncTest&, Device& d) {
            d.snippets->upsert("podpis", text, Snippet::Mode::standalone, false, true);
        };
    };
    const std::vector<std::string> both = {"kubernetis", "kubernetiz"};
    const std::map<std::string, std::string> snippets = {{"adresa", "Dlouhá 12"}, {"podpis", "S pozdravem"}};
    static const std::vector<TwoComputersCase> cases = [&] {
        std::vector<TwoComputersCase> all = {
            {"AliasRemovedOnA", {},
             [](PersonalizationSyncTest&, Device& a) { a.dictionary->upsert("Kubernetes", {"kubernetis"}, true); },
             noEdit, nullptr, false, {"kubernetis"}, snippets},
            {"AliasRemovedOnB", {}, noEdit,
             [](PersonalizationSyncTest&, Device& b) { b.dictionary->upsert("Kubernetes", {"kubernetiz"}, true); },
             nullptr, false, {"kubernetiz"}, snippets},
            {"AliasRemovedOnAAndAddedOnB", {},
             [](PersonalizationSyncTest&, Device& a) { a.dictionary->upsert("Kubernetes", {"kubernetis"}, true); },
             [](PersonalizationSyncTest&, Device& b) { b.dictionary->upsert("Kubernetes", {"kubrnetes"}, false); },
             nullptr, false, {"kubernetis", "kubrnetes"}, snippets},
            {"UnlearnedOnAStaysUnlearned", {},
             [](PersonalizationSyncTest&, Device& a) { a.dictionary->unlearn("Kubernetes", "kubernetiz"); }, noEdit,
             nullptr, false, {"kubernetis"}, snippets},
            {"SnippetXOnAAndSnippetYOnB", {}, editPodpis("Jana"),
             [](PersonalizationSyncTest&, Device& b) {
                 b.snippets->upsert("adresa", "Krátká 3", Snippet::Mode::anywhere, false, true);
             },
             nullptr, false, both, {{"adresa", "Krátká 3"}, {"podpis", "Jana"}}},
            {"EntryDeletedOnAWhileItsSyncWaits", {}, noEdit,
             [](PersonalizationSyncTest&, Device& b) { b.dictionary->upsert("Kubernetes", {"kubectl"}, false); },
             [](PersonalizationSyncTest&, Device& a) { a.deleteTerm("Kubernetes"); }, false, {}, snippets},
            {"AliasAddedOnAWhileItsSyncWaits", {}, noEdit,
             [](PersonalizationSyncTest&, Device& b) { b.dictionary->upsert("Kubernetes", {"kubectl"}, false); },
             [](PersonalizationSyncTest&, Device& a) { a.dictionary->upsert("Kubernetes", {"k8s"}, false); }, false,
             {"k8s", "kubectl", "kubernetis", "kubernetiz"}, snippets},
            // A deletes; B, which has not pulled since, adds an alias: the entry lives on with it.
            {"EntryDeletedOnAThenAliasAddedOnB", {},
             [](PersonalizationSyncTest&, Device& a) { a.deleteTerm("Kubernetes"); },
             [](PersonalizationSyncTest&, Device& b) { b.dictionary->upsert("Kubernetes", {"kubectl"}, false); },
             nullptr, false, {"kubectl", "kubernetis", "kubernetiz"}, snippets},
            {"SnippetDeletedOnAWhileItsSyncWaits", {}, noEdit, editPodpis("Petr"),
             [](PersonalizationSyncTest&, Device& a) { a.deleteSnippet("podpis"); }, false, both,
             {{"adresa", "Dlouhá 12"}}, false, {}, "/rest/v1/snippets"},
            {"SnippetEditedOnAWhileItsSyncWaits", {}, noEdit,
             [](PersonalizationSyncTest&, Device& b) {
                 b.snippets->upsert("adresa", "Krátká 3", Snippet::Mode::anywhere, false, true);
             },
             editPodpis("Jana"), false, both, {{"adresa", "Krátká 3"}, {"podpis", "Jana"}}, false, {},
             "/rest/v1/snippets"},
        };
        for (const std::chrono::seconds offset :
             {std::chrono::seconds(0), std::chrono::seconds(600), std::chrono::seconds(-600)}) {
            const std::string at = offset.count() == 0 ? "" : offset.count() > 0 ? "ServiceAhead" : "ServiceBehind";
            // B's sync stamps its edit; A's own, made later, is the newer one and wins on both.
            all.push_back({"BothEditASnippetAndALaterEditWins" + at, offset, noEdit, editPodpis("Petr"),
                           [](PersonalizationSyncTest&, Device& a) {
                               a.snippets->upsert("podpis", "Jana", Snippet::Mode::standalone, false, true);
                           },
                           false, both, {{"adresa", "Dlouhá 12"}, {"podpis", "Jana"}}});
            // A edits first but fails to sync; B's edit reaches the service later and wins on both.
            all.push_back({"BothEditASnippetAndTheLaterServiceStampWins" + at, offset, editPodpis("Jana"),
                           editPodpis("Petr"), nullptr, true, both, {{"adresa", "Dlouhá 12"}, {"podpis", "Petr"}}});
            all.push_back({"PreferenceChangedOnB" + at, offset, noEdit,
                           [](PersonalizationSyncTest&, Device& b) { b.settings->setReadWebDomain(true); }, nullptr,
                           false, both, snippets, true});
            all.push_back({"PreferenceChangedOnA" + at, offset,
                           [](PersonalizationSyncTest&, Device& a) { a.settings->setReadWebDomain(true); }, noEdit,
                           nullptr, false, both, snippets, true});
            // Different settings on the two: both changes stay.
            all.push_back({"PreferencesChangedOnBoth" + at, offset,
                           [](PersonalizationSyncTest&, Device& a) { a.settings->setReadWebDomain(true); },
                           [](PersonalizationSyncTest&, Device& b) { b.settings->setPersonalFillers({"jako"}); },
                           nullptr, false, both, snippets, true, {"jako"}});
            // One list setting on both: it merges by element, so each computer's filler stays.
            all.push_back({"OneListPreferenceChangedOnBoth" + at, offset,
                           [](PersonalizationSyncTest&, Device& a) { a.settings->setPersonalFillers({"ehm"}); },
                           [](PersonalizationSyncTest&, Device& b) { b.settings->setPersonalFillers({"jako"}); },
                           nullptr, false, both, snippets, false, {"ehm", "jako"}});
            // A deletes; B, which has not pulled since, edits afterwards: the later edit lives on.
            all.push_back({"SnippetDeletedOnAThenEditedOnB" + at, offset,
                           [](PersonalizationSyncTest&, Device& a) { a.deleteSnippet("podpis"); }, editPodpis("Petr"),
                           nullptr, false, both, {{"adresa", "Dlouhá 12"}, {"podpis", "Petr"}}});
            // A's edit fails to go up; B deletes afterwards: the later delete wins on both.
            all.push_back({"SnippetEditedOnAThenDeletedOnB" + at, offset, editPodpis("Jana"),
                           [](PersonalizationSyncTest&, Device& b) { b.deleteSnippet("podpis"); }, nullptr, true, both,
                           {{"adresa", "Dlouhá 12"}}});
            // B has only ever pulled, yet tells its edit in the service's clock: the later edit wins.
            all.push_back({"ALaterEditOnAComputerThatOnlyPulledWins" + at, offset, editPodpis("Jana"),
                           editPodpis("Petr"), nullptr, false, both, {{"adresa", "Dlouhá 12"}, {"podpis", "Petr"}}});
        }
        return all;
    }();
    return cases;
}

TEST_P(PersonalizationTwoComputersTest, BothEndInStepWithEveryEdit) {
    const TwoComputersCase& c = GetParam();
    setServiceClockOffset(c.serviceClockOffset);
    Device a(*this, "pracovna");
    Device b(*this, "notebook");
    bothInStep(a, b);

    if (c.aSyncFailsAtSnippets) a.transport->failNext("GET", "/rest/v1/snippets");
    c.onA(*this, a);
    advance(PersonalizationSyncController::changeDelay);
    advance(1.0);
    c.onB(*this, b);
    advance(PersonalizationSyncController::changeDelay);
    advance(1.0);
    if (c.whileAWaits) {
        // Any change starts A's sync; the edit comes while it waits for a pull.
        a.settings->setCorrectorEnabled(false);
        a.transport->holdNext("GET", c.waitsFor);
        advance(PersonalizationSyncController::changeDelay);
        ASSERT_TRUE(a.transport->waitUntilHeld());
        c.whileAWaits(*this, a);
        a.transport->release();
        settle();
    }
    for (int round = 0; round < 2; ++round) advance(PersonalizationSyncController::periodicInterval);

    for (Device* device : {&a, &b}) {
        SCOPED_TRACE(device == &a ? "A" : "B");
        EXPECT_EQ(device->aliases("Kubernetes"), c.aliases);
        if (c.aliases.empty()) {
            EXPECT_EQ(device->terms(), std::vector<std::string>{});
        }
        EXPECT_EQ(device->snippetTexts(), c.snippets);
        EXPECT_EQ(device->settings->readWebDomain(), c.readWebDomain);
        EXPECT_FALSE(device->sync->lastError());
    }
    EXPECT_EQ(remoteAliases("Kubernetes"), c.aliases);
    EXPECT_EQ(remoteSnippets(), c.snippets);
    EXPECT_EQ(remotePreferences().at("readWebDomain"), c.readWebDomain);
    EXPECT_EQ(a.settings->personalFillers(), c.fillers);
    EXPECT_EQ(b.settings->personalFillers(), c.fillers);
    EXPECT_EQ(remotePreferences().at("personalFillers"), json(c.fillers));
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonalizationTwoComputersTest, testing::ValuesIn(twoComputersCases()),
                         [](const testing::TestParamInfo<TwoComputersCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmar
