/*
 * Runs the areas' registration functions under one std::call_once, so a later call returns at once
 * and a concurrent one waits until the types are there; if a registration threw, the next call
 * would run the whole list again.
 */
#include "app/overlay/qt/overlay_qml_types.h"

#include <mutex>

#include "app/overlay/qt/panel_shape_items.h"

namespace velmar::overlay {

void registerOverlayQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerPrimitiveTypes();
        registerPanelShapeType();
        registerCardTypes();
        registerToastTypes();
        registerCapsuleTypes();
        registerStructureTypes();
        registerCompanionTypes();
        // nook
        registerNookTypes();

        // idle rows
        registerIdleRowTypes();

        // agents
        registerAgentTypes();

        // screenshot

        // idle line
        registerIdleLineTypes();

        // markers
        registerMarkersTypes();
    });
}

}  // namespace velmar::overlay
