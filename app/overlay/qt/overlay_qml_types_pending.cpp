// Temporary: the areas whose types are not registered yet. Each area moves its function out.
#include "app/overlay/qt/overlay_qml_types.h"

namespace velmar::overlay {

void registerPrimitiveTypes() {}

void registerCardTypes() {}

void registerCapsuleTypes() {}

void registerStructureTypes() {}

}  // namespace velmar::overlay
