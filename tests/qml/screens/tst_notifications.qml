import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "Notifications"
    width: 480
    height: 360
    when: windowShown

    // The settings page's previous button, which the detail view redirects.
    Item {
        id: idButtonPrevious
        property var clickFunc: null
    }

    Component {
        id: idShellComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/ZyrUi.qml"
        }
    }

    Component {
        id: idCenterComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/NotificationCenter.qml"
        }
    }

    function cleanupTest() {
        idButtonPrevious.clickFunc = null
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function createShell() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready, "shell failed to load")
        return loader.item
    }

    function createCenter() {
        var loader = createTemporaryObject(idCenterComponent, idMain)
        verify(loader.status === Loader.Ready, "page failed to load")
        return loader.item
    }

    // ---- pop-up -------------------------------------------------------------------------
    function test_popupByClass_data() {
        return [
            { tag: "error", classId: ZyrSqliteTypes.Error, icon: "qrc:/Icons/Error-72px.png",
              headline: "#ff465f", confirm: "#ff465f" },
            { tag: "warning", classId: ZyrSqliteTypes.Warning, icon: "qrc:/Icons/Warning-72px.png",
              headline: "#ff8b00", confirm: "#ff8b00" },
            { tag: "info", classId: ZyrSqliteTypes.Info, icon: "qrc:/Icons/Notification-72px.png",
              headline: "#ffffff", confirm: "#00ffb3" }
        ]
    }

    function test_popupByClass(data) {
        var shell = createShell()
        // The pop-up comes with the first notification.
        compare(findChild(shell, "notificationPopup"), null)
        notificationCenter.raise({ typeId: 7, classId: data.classId, longText: "Hopper removed",
                                   description: "Put the hopper back." })
        var popup = child(shell, "notificationPopup")
        verify(popup.visible)
        compare(popup.classId, data.classId)
        compare(String(popup.icon), data.icon)
        compare(popup.headline, "Hopper removed")
        compare(popup.description, "Put the hopper back.")
        compare(popup.cancelLabel, "Cancel")
        compare(popup.confirmLabel, "Acknowledge")
        compare(String(popup.headlineColor), data.headline)
        compare(String(popup.confirmColor), data.confirm)
        compare(popup.z, 10)
    }

    function test_popupAcknowledge() {
        var shell = createShell()
        var first = notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, longText: "MCU failed" })
        var popup = child(shell, "notificationPopup")
        notificationCenter.raise({ typeId: 9, classId: ZyrSqliteTypes.Warning, longText: "Hopper removed" })
        compare(popup.headline, "MCU failed")
        mouseClick(child(popup, "confirmArea"))
        compare(fakeContext.calls, ["acknowledge 4"])
        verify(first.acknowledged)
        // The next active entry pops up.
        verify(popup.visible)
        compare(popup.headline, "Hopper removed")
        mouseClick(child(popup, "confirmArea"))
        compare(fakeContext.calls, ["acknowledge 4", "acknowledge 9"])
        verify(!popup.visible)
    }

    function test_popupCancel_data() {
        return [
            { tag: "recoverable", recoverable: true, label: "Try Recover", calls: ["acknowledge 3", "recover 3"] },
            { tag: "plain", recoverable: false, label: "Cancel", calls: ["cancel 3"] }
        ]
    }

    function test_popupCancel(data) {
        var shell = createShell()
        notificationCenter.raise({ typeId: 3, classId: ZyrSqliteTypes.Error, recoverable: data.recoverable })
        var popup = child(shell, "notificationPopup")
        compare(popup.cancelLabel, data.label)
        mouseClick(child(popup, "cancelArea"))
        compare(fakeContext.calls, data.calls)
        verify(!popup.visible)
    }

    function test_popupScrollsBackOnNewHeadline() {
        var shell = createShell()
        var flick = null
        notificationCenter.raise({ typeId: 3, classId: ZyrSqliteTypes.Error,
                                   longText: "A very long headline that wraps over many lines of the pop-up",
                                   description: "And a description that is long enough to make the column scroll down a good deal further" })
        var popup = child(shell, "notificationPopup")
        waitForRendering(popup)
        for (var i = 0; i < popup.children.length; ++i) {
            if (popup.children[i].flickableDirection !== undefined)
                flick = popup.children[i]
        }
        verify(flick !== null)
        verify(flick.contentHeight > flick.height, "content " + flick.contentHeight + " view " + flick.height)
        flick.contentY = 100
        notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, longText: "Another one" })
        tryCompare(flick, "contentY", 0)
    }

    // ---- notification centre page ---------------------------------------------------------
    function test_centerListsEntries() {
        var error = notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, shortText: "MCU failed" })
        var info = notificationCenter.raise({ typeId: 20, classId: ZyrSqliteTypes.Info, shortText: "Change discs" })
        info.acknowledged = true
        var page = createCenter()
        var list = child(page, "notificationList")
        // The first entry rests 84 below the top, the view starting under the title band.
        compare(list.y + list.topMargin, 84)
        compare(list.count, 2)
        list.forceLayout()
        var row0 = list.itemAtIndex(0)
        var row1 = list.itemAtIndex(1)
        compare(row0.height, 96)
        verify(!row0.acknowledged)
        verify(row1.acknowledged)
        compare(page.selectedItem, -1)
    }

    // The entries' texts stand whole, at one size: the largest at which the widest fits.
    // The widest short texts of the notification table, alone and together.
    function test_centerTextsWhole_data() {
        return [
            { tag: "short only", texts: ["MCU Comm Failed", "Change discs"], full: true },
            { tag: "hopper", texts: ["Hopper not detected"], full: false },
            { tag: "widest of all", texts: ["Hopper not detected", "Open Grinding Chamber", "DB Query Stat. Failed",
                                            "State File Write Failure", "MCU Comm Failed"], full: false }
        ]
    }

    function test_centerTextsWhole(data) {
        for (var i = 0; i < data.texts.length; ++i)
            notificationCenter.raise({ typeId: 2 + i, classId: ZyrSqliteTypes.Error, shortText: data.texts[i] })
        var page = createCenter()
        var list = child(page, "notificationList")
        list.forceLayout()
        compare(list.count, data.texts.length)
        var shown = []
        for (var j = 0; j < list.count; ++j) {
            list.positionViewAtIndex(j, ListView.Contain)
            list.forceLayout()
            var text = child(list.itemAtIndex(j), "entryText")
            shown.push(text.text)
            verify(!text.truncated, text.text + " is cut")
            verify(text.paintedWidth <= text.width + 0.5, text.text + " runs over its column")
            compare(text.pixelSize, page.entryPixelSize)
        }
        compare(shown.sort(), data.texts.slice().sort())
        if (data.full)
            compare(page.entryPixelSize, Style.fontSizeText)
        else
            verify(page.entryPixelSize < Style.fontSizeText && page.entryPixelSize >= 30)
    }

    function test_centerAcknowledgeInList() {
        var entry = notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error })
        // A cancelled entry still shows the checkbox and can be acknowledged here.
        entry.activateCancel()
        fakeContext.calls = []
        verify(!entry.acknowledged)
        var page = createCenter()
        var list = child(page, "notificationList")
        list.forceLayout()
        var box = child(list.itemAtIndex(0), "checkboxArea")
        mouseClick(box)
        compare(fakeContext.calls, ["acknowledge 4"])
        verify(entry.acknowledged)
        compare(page.selectedItem, -1)
    }

    function test_centerDetailView() {
        notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, longText: "MCU interface failed",
                                   description: "The motor control does not answer." })
        notificationCenter.raise({ typeId: 20, classId: ZyrSqliteTypes.Warning, longText: "Change discs" })
        var page = createCenter()
        var list = child(page, "notificationList")
        list.forceLayout()
        mouseClick(child(list.itemAtIndex(1), "entryArea"))
        compare(page.selectedItem, 1)
        verify(!list.visible)
        var detail = child(page, "detailView")
        verify(detail.visible)
        compare(detail.y + detail.topMargin, 84)
        compare(child(page, "detailLongText").text, "Change discs")
        compare(String(child(page, "detailLongText").color), String(Style.colorZyrWarning))
        compare(child(page, "detailService").text,
                "\nID: 20\n\nPlease contact Service:\n\n" + page.serviceEmail + "\n\n" + page.servicePhone1
                + "\nor " + page.servicePhone2 + "\n")
        // The settings page's previous button leads back to the list.
        verify(idButtonPrevious.clickFunc !== null)
        idButtonPrevious.clickFunc()
        compare(page.selectedItem, -1)
        verify(list.visible)
        compare(idButtonPrevious.clickFunc, null)
    }

    function test_centerEntryRemovedWhileShown() {
        var entry = notificationCenter.raise({ typeId: 4, classId: ZyrSqliteTypes.Error, longText: "MCU interface failed" })
        var page = createCenter()
        var list = child(page, "notificationList")
        list.forceLayout()
        mouseClick(child(list.itemAtIndex(0), "entryArea"))
        compare(page.selectedItem, 0)
        notificationCenter.remove(entry)
        wait(0)
        compare(page.selectedItem, 0)
        compare(child(page, "detailLongText").text, "")
        page.previousClicked()
        compare(list.count, 0)
    }
}
