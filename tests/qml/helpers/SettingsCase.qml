import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "qrc:/QmlComponents/Style"

// Base of the settings menu's tests: the whole shell in settings mode on the real menu state
// machine and settings store (SettingsQmlFixture), driven by taps, long presses and wheel
// steps; helpers find the parts of the menu page and its screen.
ScreenshotCase {
    id: idCase

    function initTest() {
        settingsFixture.reset()
        load("ZyrUi.qml")
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        waitForSettingsPage()
    }

    // The carousel has scrolled the settings page into the window.
    function waitForSettingsPage() {
        tryCompare(shell().modeSelector.currentPage, "objectName", "settings")
        tryVerify(function() { return mainMenu().visible && mainMenu().mapToItem(null, 0, 0).y === 0 })
    }

    function cleanupTest() {
        unload()
        settingsFixture.reset()
    }

    function menuPage() {
        return findChild(shell(), "menuPage")
    }

    function mainMenu() {
        return shell().modeSelector.currentPage.mainMenu
    }

    function screen() {
        return menuPage().menuEntryObject
    }

    function part(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no " + name)
        return found
    }

    // Text colours hold 8 bits a channel, the palette more.
    function isGrey(colour) {
        return String(colour) === String(Style.colorZyrTextGrey)
    }

    function loginAs(role) {
        settingsFixture.setRole(role)
    }

    function state() {
        return settingsStateMachine.settingsState
    }

    function tileItem(index) {
        var tiles = mainMenu().tiles
        tiles.positionViewAtIndex(index, ListView.Center)
        var tile = tiles.itemAtIndex(index)
        verify(tile !== null, "no tile " + index)
        return tile
    }

    // Taps the tile of a branch of the main menu.
    function tapTile(text) {
        for (var i = 0; i < mainMenu().tileList.length; ++i) {
            if (mainMenu().tileList[i].text === text) {
                mouseClick(tileItem(i))
                return
            }
        }
        fail("no tile " + text)
    }

    function rowIndex(name) {
        var list = settingsMenuContentFactory.qlpMenuList
        for (var i = 0; i < list.length; ++i) {
            if (list[i].menuName === name)
                return i
        }
        fail("no row " + name)
    }

    function rowItem(name) {
        var view = menuPage().rowList
        var index = rowIndex(name)
        view.positionViewAtIndex(index, ListView.Contain)
        var item = view.itemAtIndex(index)
        verify(item !== null, "row " + name + " not drawn")
        return item
    }

    function tapRow(name) {
        mouseClick(rowItem(name))
    }

    // A tap on the value cell, where a toggle row keeps the touch.
    function tapRowValue(name) {
        mouseClick(rowItem(name), 430, 45)
    }

    // Opens a page through the main menu and its rows.
    function open(tile, rows) {
        tapTile(tile)
        for (var i = 0; i < rows.length; ++i)
            tapRow(rows[i])
    }

    function tapPrevious() {
        verify(menuPage().buttonPrevious.visible, "previous button hidden")
        mouseClick(menuPage().buttonPrevious)
    }

    function tapClose() {
        verify(menuPage().buttonClose.visible, "close button hidden")
        mouseClick(menuPage().buttonClose)
    }

    function tapOk() {
        verify(menuPage().buttonOk.visible, "OK button hidden")
        mouseClick(menuPage().buttonOk)
    }

    // One step of a wheel: a tap above its centre line turns it on, below turns it back.
    function stepWheel(wheel, up) {
        // Each step lands at once, so the next tap starts from it.
        wheel.highlightMoveDuration = 0
        mouseClick(wheel, wheel.width / 2, up ? 20 : wheel.height - 20)
    }

    // Holds the finger on an item until the long-press signal comes.
    function longPress(item, spyTarget, signalName) {
        var spy = createTemporaryObject(idSpyComponent, idCase, { target: spyTarget, signalName: signalName })
        // The item may go with the answer: the finger lifts off the window.
        var point = item.mapToItem(shell(), item.width / 2, item.height / 2)
        mousePress(item)
        spy.wait(4000)
        mouseRelease(shell(), point.x, point.y)
        compare(spy.count, 1)
    }

    // Turns the wheels of a PIN screen to the digits, one step at a time.
    function enterPin(pinScreen, pin) {
        for (var i = 0; i < 4; ++i) {
            var wheel = part(pinScreen, "pinWheel" + i)
            var target = parseInt(pin.charAt(i), 10)
            for (var step = 0; step < 10 && wheel.currentIndex !== target; ++step)
                stepWheel(wheel, true)
        }
        compare(pinScreen.currentPin, pin)
    }

    Component {
        id: idSpyComponent
        SignalSpy {}
    }
}
