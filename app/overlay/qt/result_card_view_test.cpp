/*
 * Shows ResultCard.qml and LearnedChips.qml offscreen and reads texts, geometry and pixels back by
 * object name. The card is bound to an OverlayModel whose callbacks only count calls or collect
 * candidates, so a test sees both what is drawn and what a click or key reports. A test usually
 * sets the model, shows the card, then changes the model under the live view and settles before it
 * looks again. The last two tests leave that path: one measures a card without a window, the other
 * loads the chips alone.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/view/flow_layout.h"
#include "app/support/qml_imports.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

const QString kClickFirst = QStringLiteral("Nejdřív klikněte do pole, pak diktujte – nebo text zkopírujte");
const QString kCopiedHint = QStringLiteral("Zkopírováno do schránky");
constexpr int kCardWidth = 388;

class ResultCardViewTest : public ::testing::Test {
protected:
    // The callbacks only record: none of them changes the model, so a click on close or copy
    // leaves the card in the state the test has set.
    ResultCardViewTest() {
        model.onClose = [this] { ++closes; };
        model.onCancel = [this] { ++cancels; };
        model.onCopy = [this] { ++copies; };
        model.onEditingStarted = [this] { ++editingStarts; };
        model.onUnlearn = [this](const LearningCandidate& candidate) { unlearned.push_back(candidate); };
        model.setTranscript("Dobrý den, posílám vám zápis z porady.");
        // Equal texts are the unedited state; a test that wants corrections has to make them
        // differ.
        model.setEditedText(model.transcript());
    }

    QQuickItem* show(int height = 200) {
        // The card gets a pointer to the fixture's model, not a copy, so setters called after
        // show() reach the view that is already loaded.
        return harness.load(overlay::overlayComponentUrl("ResultCard.qml"),
                            {{"model", QVariant::fromValue<QObject*>(&model)}}, {kCardWidth, height});
    }
    void click(const QString& objectName) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(objectName).center().toPoint());
        harness.settle();
    }
    double ringDegrees() { return harness.find("resultCountdownRing")->property("degrees").toDouble(); }

    testing::OffscreenGuiApplication app;
    // Declared before the harness and so destroyed after it: the loaded card never outlives the
    // model it points to. The counters stand before the harness for the same reason, as the
    // callbacks write to them.
    OverlayModel model;
    int closes = 0;
    int cancels = 0;
    int copies = 0;
    int editingStarts = 0;
    std::vector<LearningCandidate> unlearned;
    testing::QmlViewHarness harness;
};

// One combination of the two flags with everything expected from it. The editor appears for one
// combination only, final and not yet copied; the other three show the read-only text.
struct FlagsCase {
    const char* name;
    bool isFinal;
    bool copied;
    QString hint;
    bool editor;
    QString closeName;
    QString copyLabel;
    bool copyEnabled;
};

class ResultCardFlagsViewTest : public ResultCardViewTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(ResultCardFlagsViewTest, FlagsChooseTheRowsAndWhatTheButtonsCall) {
    const auto& c = GetParam();
    model.setIsFinal(c.isFinal);
    model.setCopied(c.copied);
    // Differs from the transcript on purpose: the corrections hint needs a difference, so its
    // absence in the read-only cases comes from the flags alone.
    model.setEditedText("Dobrý den, posílám vám opravený zápis z porady.");
    model.setCountdownStart(std::chrono::system_clock::now());
    ASSERT_TRUE(show());
    EXPECT_EQ(harness.text("resultHint"), c.hint);
    EXPECT_EQ(harness.shown("resultEditor"), c.editor);
    EXPECT_EQ(harness.shown("transcriptText"), !c.editor);
    EXPECT_EQ(harness.shown("resultCountdownRing"), c.editor);
    EXPECT_EQ(harness.shown("resultCorrectionsHint"), c.editor) << "the text is corrected";
    EXPECT_EQ(harness.text(c.editor ? "resultEditor" : "transcriptText"), model.editedText());
    EXPECT_EQ(harness.accessibleName(harness.find("resultCloseButton")), c.closeName);
    EXPECT_EQ(harness.text("resultCopyLabel"), c.copyLabel);
    EXPECT_EQ(harness.find("resultCopyButton")->isEnabled(), c.copyEnabled);
    EXPECT_FALSE(harness.shown("resultLearnedChips"));
    // The close button is 22 across at the right edge; the copy button sits right under it all.
    EXPECT_EQ(harness.geometry("resultCloseButton"), QRectF(kCardWidth - 22, 0, 22, 22));
    EXPECT_EQ(harness.geometry("resultCopyButton").right(), kCardWidth);
    harness.grab(std::string("result-card-") + c.name);

    // The same button has two meanings: on a final result it closes the card, before that it
    // cancels the dictation. Both counters are checked, so a click that called both would fail.
    click("resultCloseButton");
    EXPECT_EQ(closes, c.isFinal ? 1 : 0);
    EXPECT_EQ(cancels, c.isFinal ? 0 : 1);
    // Once copied, the button is disabled, and the click has to go nowhere.
    click("resultCopyButton");
    EXPECT_EQ(copies, c.copyEnabled ? 1 : 0);
    EXPECT_EQ(editingStarts, 0) << "showing the text is no edit";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ResultCardFlagsViewTest,
    ::testing::Values(FlagsCase{"recognising", false, false, kClickFirst, false, "Zrušit diktování", "Kopírovat", true},
                      FlagsCase{"recognising-copied", false, true, kCopiedHint, false, "Zrušit diktování", "Zkopírováno",
                                false},
                      FlagsCase{"final", true, false, kClickFirst, true, "Zavřít", "Kopírovat", true},
                      FlagsCase{"final-copied", true, true, kCopiedHint, false, "Zavřít", "Zkopírováno", false}),
    [](const auto& info) {
        // Test names allow no hyphen, while the drawing's file name keeps it: "final-copied"
        // becomes "finalcopied" here.
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

TEST_F(ResultCardViewTest, CloseTakesClicksOnlyInsideItsCircle) {
    model.setIsFinal(true);
    ASSERT_TRUE(show());
    const QRectF close = harness.geometry("resultCloseButton");
    // One pixel in from the corner is about 14 from the centre of a circle with radius 11, so it
    // is inside the button's rectangle but outside its circle.
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, close.topLeft().toPoint() + QPoint(1, 1));
    harness.settle();
    EXPECT_EQ(closes, 0) << "the corner is outside the circle";
    click("resultCloseButton");
    EXPECT_EQ(closes, 1);
}

TEST_F(ResultCardViewTest, RingRunsDownClockwiseFromTwelve) {
    model.setIsFinal(true);
    // The whole ring lasts four seconds, so a start two seconds back stands at half, 180 degrees.
    const auto start = std::chrono::system_clock::now() - std::chrono::seconds(2);
    model.setCountdownStart(start);
    ASSERT_TRUE(show());
    const QImage half = harness.grab("result-card-ring-half");
    // Half a circle, less the quarter turn per second that passed while loading.
    const double late = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count() - 2;
    EXPECT_LE(ringDegrees(), 180.0);
    EXPECT_GE(ringDegrees(), 180.0 - 90.0 * late - 0.01);
    ASSERT_LT(late, 1.0) << "the drawing below needs the arc past 45 degrees";
    const QRectF close = harness.geometry("resultCloseButton");
    const double r = close.width() / 2 - 0.75;
    // 0.7071 is the sine and cosine of 45 degrees, and y grows downwards, so the point lies up and
    // to the right of the centre. With the centre at (377, 11) and r = 10.25 it is pixel (384, 3).
    const QPoint halfPastOne(int(close.center().x() + r * 0.7071), int(close.center().y() - r * 0.7071));
    const QPoint nineOClock(int(close.left()), int(close.center().y()));
    EXPECT_GT(half.pixelColor(halfPastOne).lightness(), half.pixelColor(nineOClock).lightness() + 40)
        << "the arc runs clockwise from twelve, the left is only the faint outline";

    // One second past the end; without a lower bound the sweep would be -90 degrees.
    model.setCountdownStart(std::chrono::system_clock::now() - std::chrono::seconds(5));
    harness.settle();
    EXPECT_EQ(ringDegrees(), 0.0) << "empty, never negative";
    // The start is still five seconds old here, so the pause has to win over a countdown that has
    // already run out.
    model.setCountdownPaused(true);
    harness.settle();
    EXPECT_EQ(ringDegrees(), 360.0);
    model.setCountdownPaused(false);
    // No start means nothing is counting down, which shows as a full ring and not as an empty one.
    model.setCountdownStart(std::nullopt);
    harness.settle();
    EXPECT_EQ(ringDegrees(), 360.0);
    const QImage full = harness.grab("result-card-ring-full");
    // The same pixel that was only outline at half is now covered by the arc, which proves the
    // drawing follows the property.
    EXPECT_GT(full.pixelColor(nineOClock).lightness(), half.pixelColor(nineOClock).lightness() + 40);
}

TEST_F(ResultCardViewTest, TypingReportsEditingOnlyWhileTheTextDiffers) {
    model.setIsFinal(true);
    model.setTranscript("Ahoj");
    model.setEditedText("Ahoj");
    ASSERT_TRUE(show());
    QQuickItem* editor = harness.find("resultEditor");
    ASSERT_TRUE(editor);
    editor->forceActiveFocus();
    // Behind the last letter of "Ahoj", so that the typed marks are appended. Neither the focus
    // nor the cursor move may count as an edit.
    editor->setProperty("cursorPosition", 4);
    harness.settle();
    EXPECT_EQ(editingStarts, 0);
    EXPECT_FALSE(harness.shown("resultCorrectionsHint"));

    QTest::keyClick(harness.window(), Qt::Key_Exclam, Qt::NoModifier);
    harness.settle();
    EXPECT_EQ(model.editedText(), "Ahoj!");
    EXPECT_EQ(editingStarts, 1);
    EXPECT_TRUE(harness.shown("resultCorrectionsHint"));
    QTest::keyClick(harness.window(), Qt::Key_Exclam, Qt::NoModifier);
    // Settling between the keys lets each change reach the model by itself; the count goes up per
    // change, not once per session.
    harness.settle();
    EXPECT_EQ(model.editedText(), "Ahoj!!");
    EXPECT_EQ(editingStarts, 2);
    harness.grab("result-card-edited");

    QTest::keyClick(harness.window(), Qt::Key_Backspace);
    QTest::keyClick(harness.window(), Qt::Key_Backspace);
    harness.settle();
    EXPECT_EQ(model.editedText(), "Ahoj");
    EXPECT_EQ(editingStarts, 3) << "the step back to one mark still differs; the last one calls nothing";
    EXPECT_FALSE(harness.shown("resultCorrectionsHint"));
}

TEST_F(ResultCardViewTest, ReadOnlyTextShowsTheTranscriptWhenNothingWasEdited) {
    // The model is not final here, so the read-only text stands in place of the editor; an empty
    // edited text falls back to the transcript.
    model.setEditedText("");
    ASSERT_TRUE(show());
    EXPECT_EQ(harness.text("transcriptText"), model.transcript());
    EXPECT_TRUE(harness.find("transcriptText")->property("selectByMouse").toBool());
    // Now both texts are empty, and the fallback has nothing left to show but an empty string.
    model.setTranscript("");
    harness.settle();
    EXPECT_EQ(harness.text("transcriptText"), "");
}

TEST_F(ResultCardViewTest, ChipsRowStandsBetweenTextAndCopyOnlyWhenSomethingWasLearned) {
    model.setCopied(true);
    ASSERT_TRUE(show());
    EXPECT_FALSE(harness.shown("resultLearnedChips"));
    // Taken before anything is learned and used again below, so the later checks also prove that
    // the chips push the copy row down and leave the text where it was.
    const QRectF text = harness.geometry("resultTextFrame");
    EXPECT_EQ(harness.geometry("resultCopyRow").top(), text.bottom() + 10) << "no room kept for the chips";
    // The copy row is the last thing in the card, so its bottom edge is the height the card asks
    // for, with and without chips.
    EXPECT_EQ(harness.root()->implicitHeight(), harness.geometry("resultCopyRow").bottom());

    model.setLearned({LearningCandidate::term("Praze", "praze")});
    harness.settle();
    ASSERT_TRUE(harness.shown("resultLearnedChips"));
    const QRectF chips = harness.geometry("resultLearnedChips");
    EXPECT_EQ(chips.top(), text.bottom() + 10);
    EXPECT_EQ(harness.geometry("resultCopyRow").top(), chips.bottom() + 10);
    EXPECT_EQ(chips.width(), kCardWidth);
    EXPECT_EQ(harness.text("learnedChipTitle0"), "Praze ← praze");
    EXPECT_EQ(harness.root()->implicitHeight(), harness.geometry("resultCopyRow").bottom());
    harness.grab("result-card-learned");
}

TEST_F(ResultCardViewTest, RemovingTheSecondChipUnlearnsTheSecondItem) {
    model.setCopied(true);
    // Three different kinds, with the middle one removed: an index off by one in either direction
    // would hand back another candidate.
    const std::vector<LearningCandidate> learned{LearningCandidate::term("Praze", "praze"),
                                                 LearningCandidate::filler("jakoby"),
                                                 LearningCandidate::timeStyle(NormalizationOptions::TimeStyle::dot)};
    model.setLearned(learned);
    ASSERT_TRUE(show(240));
    EXPECT_EQ(harness.accessibleName(harness.find("learnedChipRemove1")), "Zapomenout");
    click("learnedChipTitle1");
    EXPECT_TRUE(unlearned.empty()) << "only the remove button acts";
    click("learnedChipRemove1");
    EXPECT_EQ(unlearned, (std::vector<LearningCandidate>{learned[1]}));
}

TEST_F(ResultCardViewTest, LongTextCapsTheEditorAt190AndTheReadOnlyTextAtTenLines) {
    model.setIsFinal(true);
    model.setEditedText("Krátký text.");
    ASSERT_TRUE(show(400));
    EXPECT_EQ(harness.geometry("resultEditorFrame").height(), 44) << "a short text still gets the minimum";
    model.setCopied(true);
    harness.settle();
    // Serves as the height of one line for the ten-line check below, so that the test depends on
    // no font size.
    const double oneLine = harness.geometry("resultTextFrame").height();
    ASSERT_GT(oneLine, 10);

    QString longText;
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("Dlouhá věta číslo %1 se zalomí na další řádky. ").arg(i);
    model.setEditedText(longText);
    // The model is still final, so clearing the copied flag brings the editor back with the long
    // text.
    model.setCopied(false);
    harness.settle();
    EXPECT_EQ(harness.geometry("resultEditorFrame").height(), 190);
    EXPECT_GT(harness.find("resultEditorFrame")->property("contentHeight").toDouble(), 190) << "it scrolls inside";
    EXPECT_TRUE(harness.find("resultEditorFrame")->property("interactive").toBool());
    harness.grab("result-card-long-editor");

    model.setCopied(true);
    harness.settle();
    EXPECT_GT(harness.find("transcriptText")->property("lineCount").toInt(), 10);
    // Ten separate lines and one wrapped text may differ by a rounding, hence the tolerance of one
    // pixel.
    EXPECT_NEAR(harness.geometry("resultTextFrame").height(), 10 * oneLine, 1.0);
    EXPECT_EQ(harness.root()->implicitHeight(), harness.geometry("resultCopyRow").bottom());
    harness.grab("result-card-long-read-only");
}

// As the controller measures it: an instance outside any window, polished innermost first.
TEST_F(ResultCardViewTest, OutsideAWindowItReportsTheHeightItHasInOne) {
    model.setCopied(true);
    model.setLearned({LearningCandidate::term("Praze", "praze"), LearningCandidate::filler("jakoby"),
                      LearningCandidate::dateStyle(NormalizationOptions::DateStyle::compact)});
    ASSERT_TRUE(show(240));
    const double shown = harness.root()->implicitHeight();

    QQmlEngine engine;
    addResourceImportPath(engine);
    QQmlComponent component(&engine, overlay::overlayComponentUrl("ResultCard.qml"));
    // Created without a parent, so the pointer owns the card. It is declared after the engine and
    // the component, and therefore goes before them.
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)}}));
    auto* card = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(card) << component.errorString().toStdString();
    // Has to come before polishing: the width decides where text and chips wrap, and so the
    // height.
    card->setWidth(kCardWidth);
    // Without a window no frame ever polishes the items, so it is done by hand. A parent's height
    // builds on its children's, so the children have to be finished first.
    const std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) polish(child);
        item->ensurePolished();
    };
    polish(card);
    // Keeps the comparison below from passing on two empty cards with equal heights.
    EXPECT_GT(shown, 100);
    EXPECT_EQ(card->implicitHeight(), shown);
}

// Loads the chips without the card, with plain strings for titles and a width of 300 that does not
// hold all four in one line.
TEST_F(ResultCardViewTest, LearnedChipsWrapAtTheirWidth) {
    const QStringList titles{"Velmar ← velmare", "výplňové: jakoby", "datum: 16.10.2026", "čas: 9.30"};
    ASSERT_TRUE(harness.load(overlay::overlayComponentUrl("LearnedChips.qml"), {{"items", titles}}, {300, 120}));
    EXPECT_EQ(harness.text("learnedHeader"), "NAUČENO");
    std::vector<QSizeF> sizes;
    std::vector<QPointF> placed;
    for (int i = 0; i < titles.size(); ++i) {
        QQuickItem* chip = harness.find(QStringLiteral("learnedChip%1").arg(i));
        ASSERT_TRUE(chip);
        sizes.emplace_back(chip->implicitWidth(), chip->implicitHeight());
        EXPECT_EQ(chip->size(), sizes.back()) << "every chip gets its ideal size";
        placed.push_back(chip->position());
    }
    // The expected places come from the layout rule itself, fed with the sizes just read, so the
    // test holds for any font as long as the third chip is the first to wrap.
    EXPECT_EQ(placed, (FlowLayoutRow{6}.place(QRectF(0, 0, 300, 0), sizes)));
    EXPECT_EQ(placed[0].y(), placed[1].y());
    EXPECT_EQ(placed[2], QPointF(0, sizes[0].height() + 6)) << "the third chip starts the second line";
    const QRectF row = harness.geometry("learnedChipsRow");
    EXPECT_EQ(row.top(), harness.geometry("learnedHeader").bottom() + 6);
    EXPECT_EQ(row.height(), FlowLayoutRow{6}.measure(300, sizes).height());
    EXPECT_EQ(harness.root()->implicitHeight(), row.bottom());
    harness.grab("learned-chips-wrapping");
}

}  // namespace
}  // namespace velmar
