import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"

// Pictures of the main menu and of every screen of the settings menu for a person to look
// at, logged in as technician (qml-screenshots/settings in the build tree).
SettingsCase {
    id: idMain
    name: "SettingsPageShots"

    function test_shots_data() {
        return [
            { tag: "main-menu", tile: "", rows: [] },
            { tag: "service", tile: "SERVICE", rows: [] },
            { tag: "system", tile: "SYSTEM", rows: [] },
            { tag: "date", tile: "SYSTEM", rows: ["Date"] },
            { tag: "time", tile: "SYSTEM", rows: ["Time"] },
            { tag: "start-of-week", tile: "SYSTEM", rows: ["Start of Week"] },
            { tag: "temp-unit", tile: "SYSTEM", rows: ["Temp. Unit"] },
            // A grinder always has a name: at its first start it is named after its serial number.
            { tag: "grindername", tile: "SYSTEM", rows: ["Grindername"], grinderName: "QO-Sivra-0080E1421705" },
            { tag: "wifi", tile: "SYSTEM", rows: ["Wifi Settings"] },
            // The IP and SSID pages show what the Wi-Fi driver reports: here there is none.
            { tag: "customize", tile: "CUSTOMIZE", rows: [] },
            { tag: "brightness", tile: "CUSTOMIZE", rows: ["Brightness"] },
            { tag: "standby-time", tile: "CUSTOMIZE", rows: ["Standby Time"] },
            { tag: "exit-time", tile: "CUSTOMIZE", rows: ["Settings Exit Time"] },
            { tag: "agsa-delay", tile: "CUSTOMIZE", rows: ["AGSA Delay"] },
            { tag: "agsa-blockage", tile: "CUSTOMIZE", rows: ["AGSA Possible Block."] },
            { tag: "agsa-blockage-threshold", tile: "CUSTOMIZE", rows: ["AGSA Possible Block.", "Warning Thold."] },
            { tag: "temperature", tile: "CUSTOMIZE", rows: ["Temperature"] },
            { tag: "user", tile: "USER MGMT", rows: [] },
            { tag: "login", tile: "USER MGMT", rows: ["Login"] },
            { tag: "login-pin", tile: "USER MGMT", rows: ["Login", "Store Owner"] },
            { tag: "logout", tile: "USER MGMT", rows: ["Logout"] },
            { tag: "change-pin", tile: "USER MGMT", rows: ["Change Pin Code", "Technician"] },
            { tag: "info", tile: "INFO", rows: [] },
            // Screens under the menu's own title band.
            { tag: "statistics", tile: "INFO", rows: ["Statistics"] },
            { tag: "machine-info", tile: "INFO", rows: ["Machine Info"], grinderName: "QO-Sivra-0080E1421705" },
            { tag: "disc-calibration", tile: "SERVICE", rows: ["Disc Calibration"] },
            { tag: "disc-usage", tile: "SERVICE", rows: ["Disc Usage Time"] },
            { tag: "display-test", tile: "SERVICE", rows: ["Display Test"] },
            { tag: "system-setup", tile: "SERVICE", rows: ["System Setup"] }
        ]
    }

    // The notification centre's row opens only while it holds a notification.
    function test_notificationCentre() {
        loginAs(SettingsSerializer.Technician)
        // The widest short text of the table and the hopper's: both whole, at one size.
        var types = [ZyrSqliteTypes.SqliteNotificationType_HOPPER_DISMOUNTED,
                     ZyrSqliteTypes.SqliteNotificationType_SW_UPDATE_STATE_FILE_WRITE]
        for (var i = 0; i < types.length; ++i)
            settingsFixture.raiseNotification(types[i])
        // Acknowledged, the pop-ups go and the entries stay in the centre.
        for (var j = 0; j < notificationCenter.notificationList.length; ++j)
            notificationCenter.notificationList[j].activateAcknowledge()
        var popup = findChild(shell(), "notificationPopup")
        tryVerify(function() { return !popup || !popup.visible }, 5000, "the pop-up stays")
        open("INFO", ["Notifications"])
        verify(findChild(menuPage(), "notificationList"), "the notification centre is not open")
        shoot("settings-notifications")
    }

    // The main menu with each tile in the middle, its neighbours half in view.
    function test_mainMenuTiles_data() {
        return [
            { tag: "system", index: 1 }, { tag: "customize", index: 2 }, { tag: "user", index: 3 },
            { tag: "info", index: 4 }
        ]
    }

    function test_mainMenuTiles(data) {
        tileItem(data.index)
        shoot("settings-main-menu-" + data.tag)
    }

    // Lists scrolled to their end: the rows pass under the title band and stop above the
    // buttons.
    function test_scrolledLists_data() {
        return [ { tag: "service", tile: "SERVICE" }, { tag: "system", tile: "SYSTEM" },
                 { tag: "customize", tile: "CUSTOMIZE" }, { tag: "info", tile: "INFO" } ]
    }

    function test_scrolledLists(data) {
        loginAs(SettingsSerializer.Technician)
        open(data.tile, [])
        var list = part(menuPage(), "rowList")
        tryVerify(function() { return list.count > 0 })
        list.contentY = Math.max(list.originY - list.topMargin,
                                 list.originY + list.contentHeight + list.bottomMargin - list.height)
        shoot("settings-" + data.tag + "-scrolled")
        list.contentY = list.originY - list.topMargin + 50
        shoot("settings-" + data.tag + "-scrolled-part")
    }

    function test_shots(data) {
        loginAs(SettingsSerializer.Technician)
        if (data.grinderName)
            settingsSerializer.grinderName = data.grinderName
        if (data.tile !== "")
            open(data.tile, data.rows)
        shoot("settings-" + data.tag)
    }
}
