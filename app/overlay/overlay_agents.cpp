#include "app/overlay/overlay_controller.h"

namespace velmar {

void OverlayController::watchUndeliveredAnswers() {
    if (undeliveredWatch_ || !services_.agents) return;
    undeliveredWatch_ = services_.agents->observeUndeliveredAnswers(weakly([this] { answerUndelivered(); }));
}

void OverlayController::answerUndelivered() {
    // Short, so the request that still waits comes back into view soon.
    OverlayToast toast;
    toast.emoji = "\u26A0\uFE0F";
    toast.title = "Odpověď se nedoručila";
    toast.subtitle = "Žádost dál čeká na odpověď";
    toast.compact = true;
    showToast(toast);
}

}  // namespace velmar
