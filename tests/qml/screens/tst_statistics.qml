import QtQuick 2.15
import QtTest 1.2
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "StatisticsScreen"
    width: 480
    height: 360
    when: windowShown

    Component {
        id: idScreenComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/StatisticsScreen.qml"
        }
    }

    Component {
        id: idEntryComponent
        Loader {
            source: "qrc:/QmlComponents/Modes/SettingsMode/StatisticsScreenEntry.qml"
        }
    }

    function row(section, key, value, loading, iconIndex) {
        return { sectionTitle: section, key: key, value: value, isLoading: loading === true,
                 iconIndex: iconIndex || 0, hasBar: false, barCurrentPercentage: 0.0,
                 barCriticalPercentage: 1.0 }
    }

    function results(loading) {
        var disc = row("LIFETIME", "Disc Usage", "13h\n-107h", loading)
        disc.hasBar = true
        disc.barCurrentPercentage = 13 / 120
        disc.barCriticalPercentage = 0.8
        return [
            row("LIFETIME", "Shots", "1234×", loading),
            row("LIFETIME", "Grind Time", " 2h 3m 4s", loading),
            disc,
            row("SUMMARY", "Shots", "12×", loading),
            row("SUMMARY", "Grind Time", " 1m 30s", loading),
            row("TIME MODE", "Espresso", "4×\n 20s", loading, 2),
            row("LIBRARY MODE", "", "", loading)
        ]
    }

    function entryAt(list, index) {
        list.positionViewAtIndex(index, ListView.Contain)
        list.forceLayout()
        return child(list.itemAtIndex(index), "entry")
    }

    function createScreen() {
        var loader = createTemporaryObject(idScreenComponent, idMain)
        verify(loader.status === Loader.Ready, "screen failed to load")
        return loader.item
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function test_entryDefaults() {
        var loader = createTemporaryObject(idEntryComponent, idMain)
        var entry = loader.item
        compare(entry.key, "UNDEF")
        compare(entry.value, "UNDEF\nDUMMY")
        compare(entry.isLoading, false)
        compare(entry.hasBar, false)
        compare(entry.barCurrentPercentage, 0.0)
        compare(entry.barCriticalPercentage, 0.8)
        compare(entry.iconIndex, 0)
        compare(entry.sectionTitle, "")
        compare(entry.paddingVert, 10)
        compare(entry.paddingHoriz, 16)
        compare(entry.width, 480)
    }

    function test_entryLayout_data() {
        return [
            { tag: "plain", hasBar: false, iconIndex: 0, icon: "" },
            { tag: "icon 1", hasBar: false, iconIndex: 1, icon: "qrc:/Icons/ICON-Strokes_Single-80px_portafilter_white.png" },
            { tag: "icon 2", hasBar: false, iconIndex: 2, icon: "qrc:/Icons/ICON-Strokes_Double-80px_portafilter_white.png" },
            { tag: "icon 3", hasBar: false, iconIndex: 3, icon: "qrc:/Icons/ICON-Strokes_Bottomless-80px_portafilter_white.png" },
            { tag: "bar", hasBar: true, iconIndex: 0, icon: "" }
        ]
    }

    function test_entryLayout(data) {
        var loader = createTemporaryObject(idEntryComponent, idMain)
        var entry = loader.item
        entry.key = "Shots"
        entry.value = "13h\n-107h"
        entry.hasBar = data.hasBar
        entry.iconIndex = data.iconIndex
        entry.barCurrentPercentage = 0.9
        var key = child(entry, "key")
        var value = child(entry, "value")
        var icon = child(entry, "icon")
        var bar = child(entry, "bar")
        compare(icon.visible, data.icon !== "")
        if (data.icon !== "") {
            compare(String(icon.source), data.icon)
            compare(key.x, icon.x + icon.width + 10)
            compare(icon.opacity, 0.5)
        } else {
            compare(key.x, 16)
        }
        compare(key.y, value.y)
        compare(value.x + value.width, 480 - 16)
        compare(bar.visible, data.hasBar)
        compare(child(entry, "valueDimmer").visible, data.hasBar)
        var content = Math.max(value.implicitHeight, key.implicitHeight, data.icon !== "" ? icon.implicitHeight : 0)
        if (data.hasBar) {
            compare(bar.width, 350)
            compare(bar.x, 16)
            compare(bar.y, key.y + key.implicitHeight + 10)
            compare(bar.criticalHighPercentage, 0.8)
            content = Math.max(content, key.implicitHeight + 24)
            verify(bar.y + bar.height <= entry.height - 10)
        }
        compare(entry.height, content + 20)
    }

    function test_entryLoading() {
        var loader = createTemporaryObject(idEntryComponent, idMain)
        var entry = loader.item
        entry.isLoading = true
        verify(!child(entry, "value").visible)
        verify(child(entry, "loading").visible)
        compare(String(child(entry, "loading").source), "qrc:/Icons/ZYR_Loading.gif")
        entry.isLoading = false
        verify(child(entry, "value").visible)
        verify(!child(entry, "loading").visible)
    }

    function test_loadingThenResults() {
        statisticsBoard.results = results(true)
        var screen = createScreen()
        var list = child(screen, "resultList")
        verify(child(screen, "results").visible)
        verify(!child(screen, "errorText").visible)
        compare(list.count, 7)
        list.forceLayout()
        var first = entryAt(list, 0)
        verify(first.isLoading)
        compare(first.key, "Shots")
        statisticsBoard.results = results(false)
        compare(list.count, 7)
        list.forceLayout()
        first = entryAt(list, 0)
        verify(!first.isLoading)
        compare(first.value, "1234×")
        var disc = entryAt(list, 2)
        verify(disc.hasBar)
        fuzzyCompare(disc.barCurrentPercentage, 13 / 120, 1e-9)
        compare(disc.barCriticalPercentage, 0.8)
        // Rows without a bar get no bar fractions.
        compare(entryAt(list, 0).barCriticalPercentage, 0)
        compare(entryAt(list, 5).iconIndex, 2)
    }

    // Each section starts with a header holding its title; the other rows have none.
    function test_sections() {
        statisticsBoard.results = results(false)
        var screen = createScreen()
        var list = child(screen, "resultList")
        var expected = ["LIFETIME", "", "", "SUMMARY", "", "TIME MODE", "LIBRARY MODE"]
        for (var i = 0; i < expected.length; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            var header = child(list.itemAtIndex(i), "sectionHeader")
            compare(header.visible, expected[i] !== "", "row " + i)
            if (expected[i] !== "") {
                compare(child(header, "sectionTitle").text, expected[i])
                compare(header.height, 72)
            }
        }
    }

    function test_errorText_data() {
        return [
            { tag: "aborted", text: "Query aborted!" },
            { tag: "failed", text: "Error during query!" }
        ]
    }

    function test_errorText(data) {
        statisticsBoard.results = results(false)
        var screen = createScreen()
        statisticsBoard.errorText = data.text
        var error = child(screen, "errorText")
        verify(error.visible)
        compare(error.text, data.text)
        compare(String(error.color), String(Style.colorZyrError))
        verify(!child(screen, "results").visible)
        // The next query clears it.
        statisticsBoard.queryResults()
        verify(!error.visible)
        verify(child(screen, "results").visible)
    }

    function test_periodKey_data() {
        return [
            { tag: "today", index: 0, key: "D" },
            { tag: "week", index: 1, key: "W" },
            { tag: "month", index: 2, key: "M" },
            { tag: "year", index: 3, key: "Y" },
            { tag: "out of range", index: 7, key: "" },
            { tag: "negative", index: -1, key: "" }
        ]
    }

    function test_periodKey(data) {
        statisticsBoard.periodChoicesIndex = data.index
        var screen = createScreen()
        compare(child(screen, "periodKey").text, data.key)
    }

    function test_periodMenuOk_data() {
        return [
            { tag: "other period", from: 0, choose: 3 },
            { tag: "same period", from: 2, choose: 2 }
        ]
    }

    function test_periodMenuOk(data) {
        statisticsBoard.periodChoicesIndex = data.from
        settingsMenuContentFactory.menuTitle = "STATISTICS"
        var screen = createScreen()
        mouseClick(child(screen, "periodButton"))
        verify(screen.periodMenuOpen)
        verify(!child(screen, "periodButton").visible)
        compare(settingsMenuContentFactory.menuTitle, "TIME PERIOD")
        verify(!settingsMenuContentFactory.buttonPreviousVisible)
        verify(!settingsMenuContentFactory.navAvailable)
        var list = child(screen, "periodList")
        compare(list.currentIndex, data.from)
        compare(list.count, 4)
        list.positionViewAtIndex(data.choose, ListView.Contain)
        list.forceLayout()
        var rowItem = list.itemAtIndex(data.choose)
        mouseClick(rowItem)
        compare(list.currentIndex, data.choose)
        mouseClick(child(screen, "periodOk"))
        verify(!screen.periodMenuOpen)
        compare(settingsMenuContentFactory.menuTitle, "STATISTICS")
        verify(settingsMenuContentFactory.buttonPreviousVisible)
        verify(settingsMenuContentFactory.navAvailable)
        compare(statisticsBoard.periodChoicesIndex, data.choose)
        compare(settingsSerializer.statisticsPeriodIndex, data.choose)
        compare(fakeContext.calls, ["queryResults " + data.choose, "saveSettings"])
    }

    function test_periodMenuPrevious() {
        statisticsBoard.periodChoicesIndex = 1
        settingsMenuContentFactory.menuTitle = "STATISTICS"
        var screen = createScreen()
        mouseClick(child(screen, "periodButton"))
        var list = child(screen, "periodList")
        list.positionViewAtIndex(3, ListView.Contain)
        list.forceLayout()
        mouseClick(list.itemAtIndex(3))
        mouseClick(child(screen, "periodPrevious"))
        verify(!screen.periodMenuOpen)
        compare(statisticsBoard.periodChoicesIndex, 1)
        compare(settingsMenuContentFactory.menuTitle, "STATISTICS")
        verify(settingsMenuContentFactory.buttonPreviousVisible)
        compare(fakeContext.calls, [])
    }

    // A stored index outside the choices preselects the first one.
    function test_periodMenuOutOfRange() {
        statisticsBoard.periodChoicesIndex = 9
        var screen = createScreen()
        mouseClick(child(screen, "periodButton"))
        compare(child(screen, "periodList").currentIndex, 0)
        mouseClick(child(screen, "periodOk"))
        compare(statisticsBoard.periodChoicesIndex, 0)
    }
}
