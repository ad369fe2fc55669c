/*
 * Drives the controller through fakes: each test starts offline, records into the queue, and in
 * many cases then reports the network as back and checks what was sent, stored and shown. Time
 * moves only through advance, and settle lets started tasks run before the checks. Tests that loop
 * over cases build a new controller for each one, which begins with an empty queue, while settings
 * and the fakes' records are set or cleared by hand where a case depends on them.
 */
#include "app/controller/app_controller.h"

#include <deque>
#include <numeric>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "platform/log/capture_log_sink.h"

namespace velmar::controllertest {
namespace {

// The fake overlay records a nudge as the word followed by its text. This is the form for the
// first item, which carries no number.
const std::string firstSaved = "nudge Uloženo offline. Přepíšu po připojení.";

// Leaves the constructor with a started controller that is already offline, so a later
// applyNetworkState(true) counts as a return of the network.
class OfflineTest : public AppControllerHarness {
protected:
    OfflineTest() {
        // One provider per made session, in order; the shared one once they run out.
        providerMaker = [this](STTProviderID id, std::shared_ptr<const CredentialSource>) {
            madeProviders.push_back(id);
            // Both branches cast to the base pointer because a lambda without a declared return
            // type needs the same type from each return.
            if (queued.empty()) return std::static_pointer_cast<STTProvider>(provider);
            auto next = queued.front();
            queued.pop_front();
            return std::static_pointer_cast<STTProvider>(next);
        };
        make().start();
        settle();
        controller->applyNetworkState(false);
        // Clears what starting up called, so the sync checks see only calls made by the test
        // itself.
        account.calls.clear();
    }

    // Providers are handed out in the order they are queued here, one per replayed item. The
    // returned pointer lets a test inspect the fake after the controller has used it. With
    // startFailure set, the session fails at its start.
    std::shared_ptr<FakeProvider> queueProvider(std::string text, std::optional<std::string> startFailure = {}) {
        auto next = std::make_shared<FakeProvider>();
        next->finalText = std::move(text);
        next->startFailure = std::move(startFailure);
        queued.push_back(next);
        return next;
    }

    // A held press that records `seconds` of audio at the level in one chunk.
    void recordOffline(double seconds, float level = 0.5f) {
        press();
        settle();
        // A fatal assertion leaves only this helper; the calling test carries on, and its own
        // checks then fail as well.
        ASSERT_TRUE(controller->offlineCapturing());
        const int rate = audio.starts.back().first;
        // The sample count is cut to a whole number before doubling, so a chunk never ends in the
        // middle of a 16-bit sample: 1.0 s at 16000 Hz is 32000 bytes.
        sendChunk(level, static_cast<std::size_t>(seconds * rate) * 2);
        // The hold is measured by the clock, so time has to pass as well as audio arrive. At least
        // 0.2 s is spent even for a shorter clip.
        advance(std::max(seconds, 0.2));
        controller->handleRelease(now());
        settle();
    }

    // Lengths in queue order, so one comparison checks content and order together.
    std::vector<double> queuedSeconds() const {
        std::vector<double> seconds;
        for (const auto& item : controller->offlineQueue()) seconds.push_back(item.seconds);
        return seconds;
    }

    // Keeps only errors of the dictation category, so other log output cannot disturb an exact
    // comparison.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            if (record.category == "dictation" && record.level == platform::LogLevel::error) {
                lines.push_back(record.message);
            }
        }
        return lines;
    }

    std::deque<std::shared_ptr<FakeProvider>> queued;
    // Members are built before the constructor body runs, so logging is captured from the
    // controller's start on.
    platform::ScopedLogCapture logs;
};

// MARK: recording into the queue

TEST_F(OfflineTest, ARecordingGoesIntoTheQueueWithTheFrontApplicationAndANumberedNudge) {
    recordOffline(1.0);
    recordOffline(2.0);
    recordOffline(0.5);
    ASSERT_EQ(queuedSeconds(), (std::vector<double>{1.0, 2.0, 0.5}));
    const auto& item = controller->offlineQueue().front();
    // One second at 16000 samples of two bytes each.
    EXPECT_EQ(item.pcm.size(), 32000u);
    EXPECT_EQ(item.sampleRate, 16000);
    EXPECT_EQ(item.appName, "Editor");
    EXPECT_EQ(item.appBundleID, "org.example.editor");
    EXPECT_EQ(overlay.count("nudge"), 3);
    // Collected in call order, because the numbering depends on how many items were queued before.
    std::vector<std::string> nudges;
    for (const auto& call : overlay.calls) {
        if (call.rfind("nudge", 0) == 0) nudges.push_back(call);
    }
    EXPECT_EQ(nudges, (std::vector<std::string>{firstSaved, "nudge Uloženo offline (2). Přepíšu po připojení.",
                                                "nudge Uloženo offline (3). Přepíšu po připojení."}));
    // Nothing of a dictation is written while offline.
    EXPECT_TRUE(history->entries().empty());
    EXPECT_TRUE(latency->records().empty());
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_FALSE(controller->activeID());
    // Recording offline must not create a provider; that waits for the replay.
    EXPECT_TRUE(madeProviders.empty());
}

TEST_F(OfflineTest, AFullQueueRefusesANewRecordingWithANudge) {
    struct Case {
        double queued;
        bool records;
    };
    // The two sides of the limit: 179 queued seconds still let a recording begin, 180 refuse it.
    for (const Case c : {Case{179, true}, Case{180, false}}) {
        SCOPED_TRACE(c.queued);
        make().start();
        settle();
        controller->applyNetworkState(false);
        // One long recording fills the queue to the wanted length in a single step.
        recordOffline(c.queued);
        ASSERT_EQ(controller->offlineQueuedSeconds(), c.queued);
        // Baseline for the count below: a refused press must not even start the audio capture.
        const auto starts = audio.starts.size();
        overlay.calls.clear();
        press();
        settle();
        EXPECT_EQ(controller->offlineCapturing(), c.records);
        EXPECT_EQ(audio.starts.size(), starts + (c.records ? 1 : 0));
        EXPECT_EQ(overlay.count("nudge Offline fronta je plná. Připojte se k internetu."), c.records ? 0 : 1);
        // In the accepted case a recording is still open and has to end before the next controller
        // is made.
        controller->cancel();
        settle();
    }
}

TEST_F(OfflineTest, AHandsFreeRecordingStopsAtTheMaximumLengthAndIsQueued) {
    // Earlier stops are counted first, so the check below sees just the one caused by the limit.
    const int stops = audio.stops;
    controller->handleToggle(now());
    settle();
    ASSERT_TRUE(controller->offlineCapturing());
    // A capture that delivers little: the length counts from the press, not from the audio.
    sendChunk();
    // Together with the next advance this makes exactly 600 s: just before it the recording still
    // runs, at it the deadline fires.
    advance(599.8);
    EXPECT_TRUE(controller->offlineCapturing());
    EXPECT_EQ(overlay.count("nudge"), 0);
    advance(0.2);
    EXPECT_FALSE(controller->offlineCapturing());
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(audio.stops, stops + 1);
    // The single default chunk is 0.1 s long, and that is what gets queued, although ten minutes
    // have passed.
    EXPECT_EQ(queuedSeconds(), std::vector<double>{0.1});
    EXPECT_EQ(controller->lastError(), "Maximální délka diktátu je 10 minut.");
    EXPECT_EQ(overlay.count("nudge"), 1);
    EXPECT_EQ(overlay.count("nudge Maximální délka diktátu je 10 minut. Uloženo offline. Přepíšu po připojení."), 1);
}

TEST_F(OfflineTest, ARecordingThatFillsTheQueueStopsWithEverythingItRecordedQueued) {
    // The last field holds the lengths expected in the queue once the recording has stopped
    // itself.
    struct Case {
        std::string name;
        double queued;
        bool handsFree;
        double chunkSeconds;
        std::vector<double> after;
    };
    // In the first case 170 + 4 + 4 = 178 s stays below the limit and the third chunk makes 182,
    // so 12 s are queued. In the second, 179.9 + 0.2 passes it at once.
    const Case cases[] = {
        {"hands-free, the third chunk fills it", 170, true, 4.0, {170, 12}},
        // Stopped 0.1 s after the press, yet no accidental press: the key was never let go.
        {"held, the first chunk fills it", 179.9, false, 0.2, {179.9, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make().start();
        settle();
        controller->applyNetworkState(false);
        recordOffline(c.queued);
        overlay.calls.clear();
        const int stops = audio.stops;
        if (c.handsFree) {
            controller->handleToggle(now());
        } else {
            press();
        }
        settle();
        ASSERT_TRUE(controller->offlineCapturing());
        const auto bytes = static_cast<std::size_t>(c.chunkSeconds * 16000) * 2;
        // The bound of ten ends the loop even if the recording never stops itself; the check after
        // it then fails.
        for (int chunks = 0; chunks < 10 && controller->offlineCapturing(); ++chunks) {
            sendChunk(0.5f, bytes);
            advance(0.1);
        }
        EXPECT_FALSE(controller->offlineCapturing());
        EXPECT_EQ(audio.stops, stops + 1);
        EXPECT_EQ(queuedSeconds(), c.after);
        // Every chunk must have reached the item, the one that crossed the limit included: 12 s
        // are 384000 bytes.
        EXPECT_EQ(controller->offlineQueue().back().pcm.size(), static_cast<std::size_t>(c.after.back() * 32000));
        EXPECT_EQ(controller->lastError(), "Offline fronta je plná. Připojte se k internetu.");
        EXPECT_EQ(overlay.count("nudge"), 1);
        // The reason for stopping comes first, then the saved message, in one nudge. The number is
        // 2 because the filler recording is already queued.
        EXPECT_EQ(overlay.count("nudge Offline fronta je plná. Připojte se k internetu. Uloženo offline (2). "
                                "Přepíšu po připojení."),
                  1);
        // The held key's release finds the recording over; the next press finds the queue full.
        if (!c.handsFree) {
            // The recording has already been reset, so the late release must add neither a nudge
            // nor an item.
            controller->handleRelease(now());
            settle();
            EXPECT_EQ(overlay.count("nudge"), 1);
        }
        // The queue is now past its limit, so even a hands-free start is turned away and the queue
        // stays as it was.
        controller->handleToggle(now());
        settle();
        EXPECT_FALSE(controller->offlineCapturing());
        EXPECT_EQ(queuedSeconds(), c.after);
        EXPECT_EQ(overlay.calls.back(), "nudge Offline fronta je plná. Připojte se k internetu.");
    }
}

TEST_F(OfflineTest, AShortPressIsDroppedUnlessHandsFree) {
    settings->setHandsFreeEnabled(false);
    controller->handlePress(now());
    settle();
    sendChunk();
    // A hold of 0.1 s counts as a tap, although a chunk of audio has arrived.
    advance(0.1);
    controller->handleRelease(now());
    settle();
    EXPECT_TRUE(controller->offlineQueue().empty());
    EXPECT_EQ(overlay.count("nudge"), 0);
    EXPECT_FALSE(controller->offlineCapturing());

    // The same 0.1 s started by the toggle is kept, since the tap rule skips hands-free
    // recordings.
    controller->handleToggle(now());
    settle();
    sendChunk();
    advance(0.1);
    controller->handleToggle(now());
    settle();
    EXPECT_EQ(queuedSeconds(), std::vector<double>{0.1});
    EXPECT_EQ(overlay.count(firstSaved), 1);
}

TEST_F(OfflineTest, ASilentRecordingIsDroppedWithTheMicrophoneNudgeFromOneAndAHalfSeconds) {
    struct Case {
        double seconds;
        float level;
        bool queued;
        std::string nudge;
    };
    // Each of the last two cases changes one value of the first: slightly shorter, or slightly
    // louder. Either change alone is enough to get the recording queued.
    const Case cases[] = {
        {1.5, 0.01f, false, "nudge Neslyším vás – zkontrolujte mikrofon."},
        {1.4, 0.01f, true, firstSaved},
        {1.5, 0.03f, true, firstSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        make().start();
        settle();
        controller->applyNetworkState(false);
        overlay.calls.clear();
        recordOffline(c.seconds, c.level);
        EXPECT_EQ(controller->offlineQueue().size(), c.queued ? 1u : 0u);
        // Exactly one nudge in each case: the microphone hint replaces the saved message and is
        // not added to it.
        EXPECT_EQ(overlay.count("nudge"), 1);
        EXPECT_EQ(overlay.count(c.nudge), 1);
    }
}

// MARK: the replay when the network returns

TEST_F(OfflineTest, AFailedItemStopsTheReplayAndStaysQueuedBeforeTheRest) {
    recordOffline(1.0);
    recordOffline(2.0);
    recordOffline(3.0);
    // Signed in with a grant, so the finished item is also reported to the account.
    account.current = AccountPhase{AccountPhase::Kind::signedIn, ""};
    account.grant = "grant-1";
    auto first = queueProvider("sejdeme se v devět");
    // This one fails while starting, which sets apart the item before it, finished, and the one
    // after it, not tried.
    auto second = queueProvider("druhý", "Služba odmítla spojení.");
    auto third = queueProvider("třetí");
    overlay.calls.clear();

    controller->applyNetworkState(true);
    settle();

    ASSERT_EQ(history->entries().size(), 1u);
    const auto& entry = history->entries().front();
    EXPECT_EQ(entry.text, "Sejdeme se v 9:00.");
    EXPECT_EQ(entry.outcome, "success");
    EXPECT_EQ(entry.method, "offline");
    EXPECT_EQ(entry.applicationName, "Editor");
    EXPECT_EQ(entry.applicationBundleID, "org.example.editor");
    // The failed item went back to the front, ahead of the one that was never taken.
    EXPECT_EQ(queuedSeconds(), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(overlay.count("result"), 1);
    // The card appears even though the replay broke off, with the one text that was finished.
    EXPECT_EQ(overlay.count("result Sejdeme se v 9:00."), 1);
    EXPECT_EQ(errorLines(),
              std::vector<std::string>{"offline replay failed, item kept queued: Služba odmítla spojení."});
    // The loop ended at the failure, so no provider was requested for the third item.
    EXPECT_EQ(madeProviders.size(), 2u);
    EXPECT_EQ(first->stopped, 1);
    // A session that finished is still cancelled afterwards, while one that failed to start is
    // not, as the next check shows.
    EXPECT_EQ(first->cancelled, 1);
    EXPECT_EQ(second->cancelled, 0);
    EXPECT_EQ(third->started, 0);
    // One second of audio and four words, the written-out hour having become one word, 9:00.
    EXPECT_EQ(std::count(account.calls.begin(), account.calls.end(), "reportUsage grant-1 1 4 success soniox"), 1);
    EXPECT_EQ(usage->summary().days.begin()->second.words, 4);
    EXPECT_FALSE(controller->offlineProcessing());
    // A replayed text is shown and stored but never typed into an application.
    EXPECT_TRUE(insertion.texts.empty());
    EXPECT_EQ(controller->state(), DictationState::idle);
}

TEST_F(OfflineTest, TheCardJoinsTheReplayedTextsAndAnItemWithoutTextIsDropped) {
    recordOffline(1.0);
    recordOffline(1.0);
    recordOffline(1.0);
    queueProvider("první věta");
    // Only spaces come back for the second item: it leaves the queue without a history entry and
    // without an empty gap on the card.
    queueProvider("   ");
    queueProvider("druhá věta");
    controller->applyNetworkState(true);
    settle();
    EXPECT_TRUE(controller->offlineQueue().empty());
    EXPECT_EQ(history->entries().size(), 2u);
    EXPECT_EQ(overlay.count("result První věta\n\nDruhá věta"), 1);
}

TEST_F(OfflineTest, TheCredentialsOfTheProviderChosenAtReplayDecide) {
    struct Case {
        STTProviderID provider;
        std::size_t replayed;
    };
    // Account mode, signed in, but no speech token: only the on-device provider needs none.
    const Case cases[] = {
        {STTProviderID::parakeetRedux, 1},
        {STTProviderID::soniox, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider.rawValue()));
        settings->setCredentialMode(CredentialMode::account);
        account.current = AccountPhase{AccountPhase::Kind::signedIn, ""};
        make().start();
        settle();
        controller->applyNetworkState(false);
        recordOffline(1.0);
        // Changed after the recording, so the result depends on the provider in force at replay.
        settings->setProvider(c.provider);
        madeProviders.clear();
        queueProvider("ahoj");
        // Entries from the previous case may still be there, so only the increase is compared.
        const auto entries = history->entries().size();
        controller->applyNetworkState(true);
        settle();
        EXPECT_EQ(madeProviders.size(), c.replayed);
        if (c.replayed) {
            EXPECT_EQ(madeProviders.front(), c.provider);
        }
        EXPECT_EQ(controller->offlineQueue().size(), 1u - c.replayed);
        EXPECT_EQ(history->entries().size(), entries + c.replayed);
        EXPECT_FALSE(controller->offlineProcessing());
        // A case without a replay leaves its provider unused, and it must not be handed to a later
        // one.
        queued.clear();
    }
}

TEST_F(OfflineTest, TheAudioGoesOutInFortyMillisecondSlicesOfTheItemsOwnRate) {
    struct Case {
        STTProviderID recordedWith;
        STTProviderID replayedWith;
        double seconds;
        std::vector<std::size_t> slices;
    };
    // Builds the expected sizes: count equal slices, then a shorter last one if given.
    auto slices = [](std::size_t size, std::size_t count, std::optional<std::size_t> rest = {}) {
        std::vector<std::size_t> out(count, size);
        if (rest) out.push_back(*rest);
        return out;
    };
    // At 16000 Hz a second is 32000 bytes, or 25 slices of 1280; at 24000 Hz it is 48000, or 25 of
    // 1920. Half a second at 24000 Hz is 24000 bytes: twelve full slices and 960 left over.
    const Case cases[] = {
        {STTProviderID::soniox, STTProviderID::soniox, 1.0, slices(1280, 25)},
        {STTProviderID::openai, STTProviderID::openai, 1.0, slices(1920, 25)},
        // The provider changed after the recording: its own rate stays with the item.
        {STTProviderID::openai, STTProviderID::soniox, 0.5, slices(1920, 12, 960)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recordedWith.rawValue()) + " → " + std::string(c.replayedWith.rawValue()));
        settings->setProvider(c.recordedWith);
        make().start();
        settle();
        controller->applyNetworkState(false);
        recordOffline(c.seconds);
        settings->setProvider(c.replayedWith);
        auto replaying = queueProvider("ahoj");
        madeProviders.clear();
        controller->applyNetworkState(true);
        settle();
        EXPECT_EQ(madeProviders, std::vector<STTProviderID>{c.replayedWith});
        // Compares every slice size in order, so a lost, merged or reordered slice shows up.
        EXPECT_EQ(replaying->sent, c.slices);
        EXPECT_EQ(replaying->stopped, 1);
    }
}

// MARK: network path updates

TEST_F(OfflineTest, OnlyTheReturnOfTheNetworkStartsTheReplayAndTheCatchUpSyncs) {
    recordOffline(1.0);
    // The failure keeps the item queued, which gives the second online report below something it
    // could wrongly replay.
    queueProvider("první", "Služba odmítla spojení.");
    controller->applyNetworkState(true);
    EXPECT_FALSE(controller->isOffline());
    // Checked before settle on purpose: the history sync is scheduled during the call itself, the
    // usage sync only afterwards.
    EXPECT_EQ(account.calls, std::vector<std::string>{"scheduleHistorySync"});
    settle();
    EXPECT_EQ(account.calls, (std::vector<std::string>{"scheduleHistorySync", "syncUsage"}));
    ASSERT_EQ(madeProviders.size(), 1u);
    ASSERT_EQ(controller->offlineQueue().size(), 1u);

    // Online again while online: the kept item waits for the next return.
    account.calls.clear();
    controller->applyNetworkState(true);
    settle();
    EXPECT_EQ(madeProviders.size(), 1u);
    EXPECT_TRUE(account.calls.empty());

    // Going offline only sets the flag.
    controller->applyNetworkState(false);
    settle();
    EXPECT_TRUE(controller->isOffline());
    EXPECT_EQ(madeProviders.size(), 1u);
    EXPECT_TRUE(account.calls.empty());
}

// The syncs do not depend on the replay, so an empty queue must not hold them back.
TEST_F(OfflineTest, TheReturnWithAnEmptyQueueStillSchedulesTheSyncs) {
    controller->applyNetworkState(true);
    settle();
    EXPECT_EQ(account.calls, (std::vector<std::string>{"scheduleHistorySync", "syncUsage"}));
    EXPECT_TRUE(madeProviders.empty());
    EXPECT_FALSE(controller->offlineProcessing());
}

// MARK: the replay's text pipeline

TEST_F(OfflineTest, AReplayedTextRunsTheDeterministicPipeline) {
    // Makes this word a filler, so the second case can show it being removed from the start of the
    // text.
    settings->setPersonalFillers({"hele"});
    // The pause from 8.0 to 10.5 s is the only long one; the others last 0.2 s. The expected
    // paragraph break falls exactly there.
    const std::vector<TranscriptSegment> timed{
        {"Dobrý den, posílám vám zprávu o zítřejší schůzce v kanceláři.", 0.1, 4.0},
        {"Přijdu určitě včas a přinesu všechny potřebné podklady s sebou.", 4.2, 8.0},
        {"Takže zítra ráno se uvidíme u vás v kanceláři.", 10.5, 14.0},
        {"Budu se moc těšit na naši další spolupráci a společnou práci.", 14.2, 18.0},
    };
    struct Case {
        std::string name;
        STTResult result;
        std::string styleID;
        bool paragraphs;
        std::optional<std::string> cleaned;
    };
    // Where timed segments exist the text comes from them, so the word "ignored" must not appear
    // in the result. It still has to be there, because a blank text ends the pipeline at once. The
    // last two cases differ only in the splitting switch, which turns the blank line into a space.
    const Case cases[] = {
        {"blank", STTResult{" \n ", "soniox", 0, {}}, "direct", true, std::nullopt},
        {"one segment of the text", STTResult{"  hele sejdeme se v devět  ", "soniox", 0, {}}, "direct", true,
         "Sejdeme se v 9:00."},
        {"timed segments in paragraphs", STTResult{"ignored", "soniox", 0, timed}, "email", true,
         std::string("Dobrý den, posílám vám zprávu o zítřejší schůzce v kanceláři. Přijdu určitě včas a přinesu všechny potřebné podklady s sebou.") + "\n\n" + "Takže zítra ráno se uvidíme u vás v kanceláři. Budu se moc těšit na naši další spolupráci a společnou práci."},
        {"timed segments, splitting off", STTResult{"ignored", "soniox", 0, timed}, "email", false,
         std::string("Dobrý den, posílám vám zprávu o zítřejší schůzce v kanceláři. Přijdu určitě včas a přinesu všechny potřebné podklady s sebou.") + " " + "Takže zítra ráno se uvidíme u vás v kanceláři. Budu se moc těšit na naši další spolupráci a společnou práci."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setStyleID(c.styleID);
        settings->setParagraphSplitting(c.paragraphs);
        // Called directly, without queue or provider. Settings are read on each call, so one
        // controller serves all the cases.
        EXPECT_EQ(controller->cleanReplayedText(c.result), c.cleaned);
    }
}

}  // namespace
}  // namespace velmar::controllertest
