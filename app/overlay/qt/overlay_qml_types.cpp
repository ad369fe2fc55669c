#include "app/overlay/qt/overlay_qml_types.h"

#include <mutex>

namespace velmar::overlay {

void registerOverlayQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerPrimitiveTypes();
        registerCardTypes();
        registerToastTypes();
        registerCapsuleTypes();
        registerStructureTypes();
        registerCompanionTypes();
        // nook

        // idle rows

        // agents
        registerAgentTypes();

        // screenshot

        // idle line

        // markers
    });
}

}  // namespace velmar::overlay
