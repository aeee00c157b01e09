import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// The system date on three wheels; a wheel that wraps carries into the next one.
Item {
    id: idRoot

    property int entryType: 0
    readonly property int day: idDay.value
    readonly property int month: idMonth.value
    readonly property int year: idYear.value
    readonly property string dateText: idYear.padWithZero(year, 4) + "-" + idYear.padWithZero(month, 2) + "-"
                                       + idYear.padWithZero(day, 2)
    readonly property alias failureNotice: idFailure
    // OK was pressed and the clock is being set.
    property bool settingClock: false

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function range(first, last, digits) {
        var values = []
        for (var i = first; i <= last; ++i)
            values.push(idYear.padWithZero(i, digits))
        return values
    }

    function _within(value, first, last) {
        return isNaN(value) ? first : Math.max(first, Math.min(last, value))
    }

    // A clock that was never set reads 1970: start from a year that makes sense.
    function setDateStartValues(day, month, year) {
        idDay.setStartValues(_within(day, 1, 31))
        idMonth.setStartValues(_within(month, 1, 12))
        idYear.setStartValues(isNaN(year) || year < 1971 ? 2024 : _within(year, 1971, 2069))
    }

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}

    // The store refuses impossible dates; a clock that was not set keeps the page for another
    // try. A clock set without its hardware copy is set: the notice's OK leaves the page.
    function beforeExitOnOk() {
        if (entryType !== SettingsStatemachine.SETTING_SYSTEM_DATE)
            return true
        // The page's own OK stays on show while the clock is set and beside the notice; it
        // must not set the clock again.
        if (settingClock || idFailure.visible)
            return false
        settingClock = true
        settingsSerializer.setMachineDate(dateText)
        return false
    }

    // Where the menu still shows this page; the welcome pages have moved on by themselves.
    function _leave() {
        if (settingsStateMachine.settingsState === entryType)
            settingsStateMachine.back()
    }

    // The clock programs run in the background; the page waits here for their result.
    Connections {
        target: settingsSerializer
        enabled: idRoot.settingClock
        function onMachineDateResult(result) {
            idRoot.settingClock = false
            if (result === SettingsSerializer.CLOCK_SET) {
                idRoot._leave()
                return
            }
            idFailure.clockSet = result === SettingsSerializer.CLOCK_SET_HWCLOCK_NOT_WRITTEN
            idFailure.visible = true
        }
    }

    // Each wheel is as wide as its digits plus the same margin on both sides, and shows them
    // centred: the separators stand halfway between the numbers.
    TextMetrics {
        id: idDigit
        font.family: Style.fontZyrMonoNumbers
        font.pixelSize: Style.fontSizeWheel
        text: "0"
    }
    function wheelWidth(digits) {
        return Math.ceil(digits * idDigit.advanceWidth) + 16
    }

    Row {
        anchors.centerIn: parent
        Common.SettingsNumberWheel {
            id: idDay
            objectName: "dayWheel"
            itemWidth: idRoot.wheelWidth(2)
            textAlignment: Text.AlignHCenter
            useIndexData: true
            informAboutChange: true
            dataList: idRoot.range(1, 31, 2)
            conversionNumber: 1
            currentFontFamiliy: Style.fontZyrMonoNumbers
            onUpChange: idMonth.incByNeighbour()
            onDownChange: idMonth.decByNeighbour()
        }
        Common.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "."
            fontFamily: Common.Label.FontFamily.MonoNumbers
            pixelSize: Style.fontSizeWheel
        }
        Common.SettingsNumberWheel {
            id: idMonth
            objectName: "monthWheel"
            itemWidth: idRoot.wheelWidth(2)
            textAlignment: Text.AlignHCenter
            useIndexData: true
            informAboutChange: true
            dataList: idRoot.range(1, 12, 2)
            conversionNumber: 1
            currentFontFamiliy: Style.fontZyrMonoNumbers
            onUpChange: idYear.incByNeighbour()
            onDownChange: idYear.decByNeighbour()
        }
        Common.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "."
            fontFamily: Common.Label.FontFamily.MonoNumbers
            pixelSize: Style.fontSizeWheel
        }
        Common.SettingsNumberWheel {
            id: idYear
            objectName: "yearWheel"
            itemWidth: idRoot.wheelWidth(4)
            textAlignment: Text.AlignHCenter
            useIndexData: true
            informAboutChange: true
            dataList: idRoot.range(1970, 2069, 4)
            conversionNumber: 1970
            currentFontFamiliy: Style.fontZyrMonoNumbers
        }
    }

    Common.ShadowGroup {
        shadowTopSize: 135
        // Black all through the title band: no row of the wheels shows under the title.
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 135
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }

    ConfirmScreen {
        id: idFailure
        // The system clock was set, only its hardware copy failed.
        property bool clockSet: false
        objectName: "failureNotice"
        anchors.fill: parent
        visible: false
        infoText: clockSet ? "Date set,\nhardware clock\nnot updated" : "Date not set"
        colorRedNotGreen: true
        enableConfirm: false
        enableCancel: false
        enableOk: true
        onUserNoticed: {
            if (clockSet)
                idRoot._leave()
        }
    }
}
