/*
 * Derives what the result card shows from two flags, two texts and a start time. The functions
 * keep no state, so the caller asks again whenever an input changes; resultCardLook builds on
 * resultEditable and resultCorrected, which keeps the editor, ring and corrections hint in step.
 */
#include "app/overlay/view/result_card_rules.h"

#include <algorithm>

namespace velmar {

namespace {

// The ring empties at this rate, so in four seconds.
constexpr double kCountdownPerSecond = 0.25;

}  // namespace

bool resultEditable(bool isFinal, bool copied) { return isFinal && !copied; }

QString resultShownText(const QString& editedText, const QString& transcript) {
    if (!editedText.isEmpty()) return editedText;
    return transcript;
}

bool resultCorrected(const QString& editedText, const QString& transcript) { return editedText != transcript; }

double resultCountdownFraction(const std::optional<std::chrono::system_clock::time_point>& start, bool paused,
                               std::chrono::system_clock::time_point at) {
    // A pause shows a full ring rather than a frozen one, and paused time is not subtracted:
    // resumed with the same start 3 s later, the ring drops straight to 1 - 3 * 0.25 = 0.25.
    if (!start || paused) return 1.0;
    const double elapsed = std::chrono::duration<double>(at - *start).count();
    return std::max(0.0, 1.0 - elapsed * kCountdownPerSecond);
}

double resultCountdownDegrees(double fraction) { return std::clamp(fraction, 0.0, 1.0) * 360.0; }

double resultEditorHeight(double idealHeight) {
    return std::clamp(idealHeight, kResultEditorMinHeight, kResultEditorMaxHeight);
}

double resultReadOnlyHeight(double contentHeight, int lineCount) {
    // Also takes a count of 0, which would otherwise divide by zero below.
    if (lineCount <= kResultReadOnlyMaxLines) return contentHeight;
    // One font, so the lines are of one height.
    return contentHeight * kResultReadOnlyMaxLines / lineCount;
}

ResultCardLook resultCardLook(bool isFinal, bool copied, const QString& editedText, const QString& transcript) {
    const bool editable = resultEditable(isFinal, copied);
    ResultCardLook look;
    look.hint = copied ? QStringLiteral("Zkopírováno do schránky")
                       : QStringLiteral("Nejdřív klikněte do pole, pak diktujte – nebo text zkopírujte");
    look.editor = editable;
    look.ring = editable;
    look.closeName = isFinal ? QStringLiteral("Zavřít") : QStringLiteral("Zrušit diktování");
    look.closeCloses = isFinal;
    // Needs `editable` too, so the hint goes once the text is copied, even if it was corrected.
    look.correctionsHint = editable && resultCorrected(editedText, transcript);
    look.correctionsHintText = QStringLiteral("Kopírovat uloží i vaše opravy");
    look.copyLabel = copied ? QStringLiteral("Zkopírováno") : QStringLiteral("Kopírovat");
    look.copyEnabled = !copied;
    look.copyFillOpacity = copied ? 0.12 : 0.20;
    return look;
}

}  // namespace velmar
