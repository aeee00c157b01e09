#pragma once

#include <QObject>

// Enumerations shared by the settings store, the settings menu, the ESP link and QML.
// A gadget only: there are no instances, the meta-object carries the enumerators.
// The enums have a fixed underlying type: a stored number outside the list (from a file or
// QML) is a defined value that the texts and conversions answer with "unknown".
class ZyrGlobals
{
    Q_GADGET

public:
    enum UserRole : int { NoRole = 0, StoreOwner = 1, Technician = 2 };
    Q_ENUM(UserRole)

    enum TempUnit : int { TEMPUNIT_CELSIUS = 0, TEMPUNIT_FAHRENHEIT = 1 };
    Q_ENUM(TempUnit)

    // Same numbers as the Wi-Fi mode of the ESP protocol.
    enum WifiMode : int { MODE_OFF = 0, MODE_AP = 1, MODE_AP_STA = 2, MODE_STA = 3 };
    Q_ENUM(WifiMode)

private:
    ZyrGlobals() = delete;
};
