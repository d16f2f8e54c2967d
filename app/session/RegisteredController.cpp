/*
 * Keeps the controller in a function-local QPointer, so every read returns null by itself once the
 * controller object has been destroyed.
 */
#include "app/session/RegisteredController.h"

#include <QPointer>

#include "app/session/NativeAppController.h"

namespace vexilo::session {
namespace {

QPointer<NativeAppController>& reference() {
    static QPointer<NativeAppController> controller;
    return controller;
}

}  // namespace

NativeAppController* registeredController() {
    return reference().data();
}

void registerController(NativeAppController* controller) {
    reference() = controller;
}

}  // namespace vexilo::session
