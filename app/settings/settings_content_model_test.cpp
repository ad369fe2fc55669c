// The settings container and the transcription connection section's actions over a controller
// of fakes: the Keychain in memory, and for the connection check the real provider against a
// loopback server, its 6 s watchdog on the controller's manual clock.
#include "app/settings/settings_content_model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/providers/foundation_websocket_connection.h"
#include "speech/providers/stt_provider_factory.h"
#include "speech/testing/loopback_connection.h"
#include "tests/support/scripted_soniox_server.h"

namespace velmar {
namespace {

// A TCP port that takes connections into its backlog and never answers them: a handshake that
// hangs.
class SilentPort {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname reads back into the
    // same struct. accept is not called, so a client can connect through the backlog of 8 but gets
    // no answer to its WebSocket handshake.
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The port comes back in network byte order and is turned round for use in a URL.
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Runs the model over the harness's controller with one in-memory store behind both, so a key
// stored by a test is also the one the connection check sends.
class SettingsContentModelTest : public controllertest::AppControllerHarness {
protected:
    SettingsContentModelTest() {
        // Set before open() calls make(), so the controller is built with this store.
        keychainStore = secrets;
        // The lambdas capture the fixture and read its fields when called, so a test can still
        // change localFailure once the model is open. localSupported has to be set before open(),
        // because the model asks for it once, in its constructor.
        setSettingsContentServices({
            .keychain = KeychainStore(secrets),
            .makeProvider =
                [this](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
                    // Recorded at creation, so a test can tell how many checks got as far as
                    // making a provider.
                    madeProviders.push_back(id);
                    return std::shared_ptr<STTProvider>(
                        STTProviderFactory::make(id, std::move(credentials), connections, providerTimers));
                },
            .loadLocalModel =
                [this](std::stop_token) {
                    // Runs on the model's worker thread; tests read the count after checkEnds()
                    // has seen the result arrive.
                    ++localLoads;
                    if (localFailure) throw TavrinError::message(*localFailure);
                },
            .localModelSupported = [this] { return localSupported; },
            .mainQueue = &queue,
        });
    }
    // The model goes first, which joins its workers while the fakes they use still exist. Then the
    // lambdas pointing at this fixture are taken out of the process-wide set, so a later test
    // cannot call them.
    ~SettingsContentModelTest() override {
        content.reset();
        setSettingsContentServices({});
    }

    // A second call builds a fresh model over the same controller. The section is set before the
    // controller because the first controller triggers the Keychain read; in the other order
    // "advanced" would be read as well, and the tests could not tell which section asked.
    SettingsContentModel& open(const char* section = "advanced") {
        if (!controller) make();
        content = std::make_unique<SettingsContentModel>();
        content->setSection(QString::fromUtf8(section));
        content->setController(controller.get());
        return *content;
    }
    // Writes through a KeychainStore of its own, so the model is not told and has to read again to
    // notice.
    void store(const std::string& value, const std::string& account) { KeychainStore(secrets).save(value, account); }
    std::optional<std::string> stored(const std::string& account) { return KeychainStore(secrets).read(account, {}); }
    // Runs the main queue until the check has ended (the provider works on real sockets).
    bool checkEnds() {
        // Gives up after 200 rounds and returns false, so a check that hangs fails the test
        // instead of blocking it.
        for (int i = 0; i < 200 && content->testing(); ++i) settle(std::chrono::milliseconds(10));
        return !content->testing();
    }
    std::string status() const { return content->statusText().toStdString(); }

    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    // The providers' own time-outs stand still: only the check's watchdog runs on the manual clock.
    platform::ManualClock providerClock;
    // Built from providerClock, which therefore has to be declared above it.
    std::shared_ptr<platform::ManualScheduler> providerTimers = std::make_shared<platform::ManualScheduler>(providerClock);
    WebSocketConnectionFactory connections;
    int localLoads = 0;
    std::optional<std::string> localFailure;
    bool localSupported = true;
    std::unique_ptr<SettingsContentModel> content;
};

// Follows both flags through section changes, a mode change and a failing store, to show which
// event reads which item.
TEST_F(SettingsContentModelTest, FlagsFollowTheKeychainForTheSectionShown) {
    store("", "broker");  // an item holding nothing counts as none
    store("sk-1", "openai");
    // Account mode makes "broker" the credential's item, so the empty value stored above is the
    // one being read.
    settings->setCredentialMode(CredentialMode::account);
    audioDevices->devices.push_back({.id = 7, .inputChannels = 1, .transport = 0, .uniqueID = "mic-7", .name = "Mic"});

    open("advanced");
    EXPECT_FALSE(content->storedCredential());
    EXPECT_FALSE(content->storedPolishKey()) << "the transcription section reads only its own flag";
    EXPECT_EQ(controller->inputDevices().size(), 1u) << "coming on screen refreshes the inputs";
    EXPECT_EQ(content->credentialAccount(), "broker");

    // Changes the Keychain behind the model's back: storedCredential stays false through the visit
    // to "styles" and turns true when "advanced" reads again.
    store("tok", "broker");
    content->setSection("styles");
    EXPECT_TRUE(content->storedPolishKey());
    EXPECT_FALSE(content->storedCredential()) << "the styles section reads only the language-model flag";
    content->setSection("advanced");
    EXPECT_TRUE(content->storedCredential()) << "account mode shows the broker's item";

    // The mode change alone moves the flag from "broker", which holds "tok", to "soniox", which
    // holds nothing yet.
    settings->setCredentialMode(CredentialMode::developerKey);
    EXPECT_EQ(content->credentialAccount(), "soniox");
    EXPECT_FALSE(content->storedCredential());
    store("x", "soniox");
    content->refreshStoredCredential();
    EXPECT_TRUE(content->storedCredential());

    // A failing Keychain is not reported: the flag only goes off.
    secrets->failWith(platform::SecretOperation::findMatching, -25308);
    // Both lookup operations are made to fail, so the flag goes off although "x" is still stored
    // under "soniox".
    secrets->failWith(platform::SecretOperation::copyMatching, -25308);
    content->refreshStoredCredential();
    EXPECT_FALSE(content->storedCredential());
    EXPECT_EQ(content->credentialStatus(), "");
}

// Each change goes there and back, so the final choice equals the first one. The clearing must
// then come from the change itself, not from comparing the choice before and after.
TEST_F(SettingsContentModelTest, ChangingTheProviderOrModeEmptiesTheTypedSecretAndTheStatus) {
    open();
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"provider there and back",
         [&] {
             settings->setProvider(STTProviderID::parakeetRedux);
             settings->setProvider(STTProviderID::soniox);
         }},
        {"mode there and back",
         [&] {
             settings->setCredentialMode(CredentialMode::broker);
             settings->setCredentialMode(CredentialMode::developerKey);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        content->setSecret("half-typed");
        content->deleteCredential();  // leaves a status
        // deleteCredential emptied the field, so the secret is typed again; otherwise the check
        // for an empty secret below would prove nothing.
        content->setSecret("half-typed");
        ASSERT_FALSE(content->credentialStatus().isEmpty());
        change.change();
        EXPECT_EQ(content->secret(), "");
        EXPECT_EQ(content->credentialStatus(), "");
    }

    // The language-model field and status follow the same rule through polishProviderChanged.
    content->setPolishSecret("sk-typed");
    content->setPolishStatus("Uloženo.");
    store("sk", "anthropic");
    settings->setPolishProvider(PolishProviderID::anthropic);
    settings->setPolishProvider(PolishProviderID::openai);
    EXPECT_EQ(content->polishSecret(), "");
    EXPECT_EQ(content->polishStatus(), "");
}

TEST_F(SettingsContentModelTest, SavesTheTrimmedKeyAndNeverShowsIt) {
    open();
    // Blanks trim to nothing, so canSave is false and a direct call to saveCredential stores
    // nothing either.
    content->setSecret(" \n\t ");
    EXPECT_FALSE(content->canSave());
    content->saveCredential();
    EXPECT_EQ(stored("soniox"), std::nullopt);

    // The two leading spaces and the newline are cut off before the key is stored.
    content->setSecret("  soniox-secret-123\n");
    EXPECT_TRUE(content->canSave());
    content->saveCredential();
    EXPECT_EQ(stored("soniox"), "soniox-secret-123");
    EXPECT_EQ(content->secret(), "") << "the secure field is emptied after a save";
    EXPECT_EQ(status(), "Uloženo v úložišti klíčů.");
    EXPECT_TRUE(content->storedCredential());

    // A new view over the same Keychain names the credential, never its value.
    open();
    // The new model has no status of its own, so this text comes from the stored flag.
    EXPECT_EQ(status(), "API klíč Soniox je uložen v úložišti klíčů (z bezpečnostních důvodů se nezobrazuje).");

    // A failed save keeps what was typed, for another try.
    secrets->failWith(platform::SecretOperation::update, -61);
    content->setSecret("soniox-secret-456");
    content->saveCredential();
    EXPECT_EQ(status(), "Nelze uložit údaj do úložiště klíčů (-61).");
    EXPECT_EQ(content->secret(), "soniox-secret-456");
    EXPECT_EQ(stored("soniox"), "soniox-secret-123");
}

// Covers three cases: nothing stored, an item present, and a store that refuses the removal.
TEST_F(SettingsContentModelTest, DeletesEvenWhenNothingIsStored) {
    open();
    content->deleteCredential();
    EXPECT_EQ(status(), "Přístupový údaj byl smazán.");
    EXPECT_FALSE(content->storedCredential());

    store("k", "soniox");
    content->setSecret("typed");
    content->deleteCredential();
    EXPECT_EQ(stored("soniox"), std::nullopt);
    EXPECT_EQ(content->secret(), "");

    // The failure applies to removal alone, so the store call after it still works and there is an
    // item to delete.
    secrets->failWith(platform::SecretOperation::remove, -25293);
    store("k", "soniox");
    content->deleteCredential();
    EXPECT_EQ(status(), "Úložiště klíčů: -25293");
}

// Each row checks the field, the settings and the message together, since a refused address stays
// visible in the field but must not reach the settings.
TEST_F(SettingsContentModelTest, BrokerAddressIsStoredOnlyWhenSafe) {
    settings->setCredentialMode(CredentialMode::broker);
    open();
    EXPECT_TRUE(content->showBrokerField());
    EXPECT_EQ(content->credentialName(), "Přístupový token brokeru");
    const std::string before = settings->brokerURL();
    EXPECT_EQ(content->brokerURL().toStdString(), before);
    EXPECT_EQ(content->brokerURLMessage(), "");

    const struct {
        const char* typed;
        bool stored;
    } rows[] = {
        {"http://broker.example/v1/stt/token", false}, {"http://10.0.0.2:8787/v1/stt/token", false},
        {"https://broker.example/v1/stt/token", true},  {"http://127.0.0.9:8787/v1/stt/token", true},
        {"http://[::1]:8787/v1/stt/token", true},       {"ftp://127.0.0.1/", false},
    };
    std::string last = before;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        content->setBrokerURL(QString::fromUtf8(row.typed));
        EXPECT_EQ(content->brokerURL(), QString::fromUtf8(row.typed)) << "the field keeps what was typed";
        if (row.stored) last = row.typed;
        EXPECT_EQ(settings->brokerURL(), last);
        EXPECT_EQ(content->brokerURLMessage().isEmpty(), row.stored);
        if (!row.stored) {
            EXPECT_EQ(content->brokerURLMessage(), "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.");
        }
    }
}

// Runs the whole path from stored key to status text with the real provider, then reads the
// server's record to see what was sent.
TEST_F(SettingsContentModelTest, CheckOpensAndClosesARealSessionAgainstTheLoopbackService) {
    testsupport::ScriptedSonioxServer server{{.apiKey = "soniox-key"}};
    speechtest::LoopbackConnections loopback{server.loopback()};
    connections = loopback.factory();
    store("soniox-key", "soniox");
    settings->setModel("stt-rt-v3");
    open();

    content->checkConnection();
    // Still true right after the call, because the result has to come through the main queue,
    // which checkEnds() runs.
    EXPECT_TRUE(content->testing());
    EXPECT_EQ(content->credentialStatus(), "");
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Připojení funguje.");
    EXPECT_EQ(madeProviders, std::vector<STTProviderID>{STTProviderID::soniox});
    // Waits for the server to finish with its first connection before its record is read.
    ASSERT_TRUE(server.waitUntilEnded(0));
    const auto wire = server.connection(0);
    ASSERT_TRUE(wire.configuration);
    // Shows that the model name set in the settings reaches the session's configuration.
    EXPECT_EQ(wire.configuration->at("model"), "stt-rt-v3");
    EXPECT_TRUE(wire.endOfStream) << "the session was stopped, not only dropped";
    EXPECT_TRUE(server.violations().empty());
}

// The error text from the provider becomes the status as it is, so this also checks that the
// rejected key does not appear in it.
TEST_F(SettingsContentModelTest, ARefusedKeyEndsWithItsDescription) {
    testsupport::ScriptedSonioxServer server{{.refuseWith = 401}};
    speechtest::LoopbackConnections loopback{server.loopback()};
    connections = loopback.factory();
    store("wrong-soniox-key", "soniox");
    open();

    content->checkConnection();
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Soniox: HTTP 401. Ověřte credential, model a limity účtu.");
    EXPECT_EQ(status().find("wrong-soniox-key"), std::string::npos);
}

// The handshake hangs on a real socket while time moves on the manual clock, so the 6 s limit is
// tested without waiting for it.
TEST_F(SettingsContentModelTest, AHungStartIsCancelledByTheWatchdogAfterSixSeconds) {
    SilentPort silent;
    // Sends the provider to the silent port by replacing just the URL; the rest of its request is
    // kept.
    connections = [&](const platform::HttpRequest& request) -> std::shared_ptr<WebSocketConnection> {
        platform::HttpRequest local = request;
        local.url = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/transcribe-websocket";
        return std::make_shared<FoundationWebSocketConnection>(local);
    };
    store("soniox-key", "soniox");
    open();

    content->checkConnection();
    content->checkConnection();  // the button is off while a check runs
    // 5.9 s leaves the watchdog waiting and the next 0.1 s brings it to 6.0 s, which pins the
    // limit from both sides.
    advance(5.9);
    EXPECT_TRUE(content->testing()) << "still waiting before the watchdog";
    // The check cleared the old status, so the text describes the stored key while the check is
    // running.
    EXPECT_EQ(content->statusText(), "API klíč Soniox je uložen v úložišti klíčů (z bezpečnostních důvodů se nezobrazuje).");
    advance(0.1);
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Ověření vypršelo.");
    // One provider for two calls shows that the second one was turned away.
    EXPECT_EQ(madeProviders.size(), 1u);

    // The button works again.
    content->checkConnection();
    EXPECT_TRUE(content->testing());
    // The second check has its own watchdog, counted from its own start, so it takes another full
    // 6 s.
    advance(6);
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Ověření vypršelo.");
}

// The check ends inside the call, before a provider is made, so the queue does not have to run.
TEST_F(SettingsContentModelTest, AccountModeWithoutSignInHasNothingToCheck) {
    settings->setCredentialMode(CredentialMode::account);
    open();
    content->checkConnection();
    EXPECT_FALSE(content->testing());
    EXPECT_EQ(status(), "Přihlaste se v Účet a tarif – režim Účet Velmar bez přihlášení nemá co ověřit.");
    EXPECT_TRUE(madeProviders.empty());
}

// The same button takes the other branch: the model is loaded on the worker and no provider is
// made.
TEST_F(SettingsContentModelTest, TheOnDeviceProviderLoadsItsModelInstead) {
    settings->setProvider(STTProviderID::parakeetRedux);
    open();
    EXPECT_EQ(status(), "Ověření připraví lokální model bez API klíče.");
    content->checkConnection();
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Lokální model je připravený. Teď zkuste diktát.");
    EXPECT_EQ(localLoads, 1);
    EXPECT_TRUE(madeProviders.empty());

    // Set while no worker is running. The text thrown by the load should come out unchanged as the
    // status.
    localFailure = "Stažení modelu selhalo.";
    content->checkConnection();
    ASSERT_TRUE(checkEnds());
    EXPECT_EQ(status(), "Stažení modelu selhalo.");
}

// Availability is read once, when open() builds the model, so it is switched off before that.
TEST_F(SettingsContentModelTest, WithoutABackendTheOnDeviceProviderOffersNoDownload) {
    localSupported = false;
    settings->setProvider(STTProviderID::parakeetRedux);
    open();
    EXPECT_FALSE(content->localModelAvailable());
    EXPECT_FALSE(content->canCheck());
    EXPECT_EQ(content->providerCaption().toStdString(),
              "Lokální přepis na tomto systému není k dispozici: model Parakeet tu nejde spustit, proto se nic "
              "nestahuje.");
    EXPECT_EQ(status(), "Na tomto systému není k dispozici.");
    // Calls the action directly, past the disabled button, to show that checkConnection refuses by
    // itself.
    content->checkConnection();
    EXPECT_FALSE(content->testing());
    EXPECT_EQ(localLoads, 0) << "nothing was fetched";

    // The cloud providers are unaffected.
    settings->setProvider(STTProviderID::soniox);
    EXPECT_TRUE(content->canCheck());
    EXPECT_EQ(content->providerCaption().toStdString(),
              "Soniox rozpoznává češtinu i angličtinu v jedné větě. Při testování můžete přepnout na lokální Redux.");
}

// busy follows the controller's state, so a dictation is started and cancelled to see it go on and
// off.
TEST_F(SettingsContentModelTest, WhileADictationRunsTheSectionIsBusy) {
    open();
    EXPECT_FALSE(content->busy());
    int changes = 0;
    QObject::connect(content.get(), &SettingsContentModel::busyChanged, [&] { ++changes; });
    press();
    settle();
    EXPECT_TRUE(content->busy());
    // Tests for at least one signal, not an exact number, because busyChanged is sent with each
    // state change even when busy stays the same.
    EXPECT_GT(changes, 0);
    controller->cancel();
    settle();
    EXPECT_FALSE(content->busy());
}

}  // namespace
}  // namespace velmar
