/*
 * Registers two C++ classes in one QML module by name: QML can refer to them, while creating one
 * there fails with the given text.
 */
#include "KTestQmlTypes.h"

#include "KTestMainStatemachine.h"
#include "SpotLightDriver.h"

#include <QtQml>

namespace KTest {

void QmlTypes::registerTypes()
{
    const char* const api = "ZyrKTestQmlApi";
    qmlRegisterUncreatableType<MainStatemachine>(api, 1, 0, "MainStatemachine",
                                                 QStringLiteral("cannot register MainStatemachine"));
    qmlRegisterUncreatableType<SpotLightDriver>(api, 1, 0, "SpotLightDriver",
                                                QStringLiteral("cannot register SpotLightDriver"));
    // Locks the module, so registrations must come before it.
    qmlProtectModule(api, 1);
}

} // namespace KTest
