import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// The time of day on two wheels; the minutes carry into the hours, never into the date.
Item {
    id: idRoot

    property int entryType: 0
    readonly property int hour: idHour.value
    readonly property int minute: idMinute.value
    // Without leading zeros, as the store expects it.
    readonly property string timeText: hour + ":" + minute
    readonly property alias failureNotice: idFailure
    // OK was pressed and the clock is being set.
    property bool settingClock: false

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function range(first, last) {
        var values = []
        for (var i = first; i <= last; ++i)
            values.push(idHour.padWithZero(i, 2))
        return values
    }

    function _within(value, first, last) {
        return isNaN(value) ? first : Math.max(first, Math.min(last, value))
    }

    function setTimeStartValues(hour, minute) {
        idHour.setStartValues(_within(hour, 0, 23))
        idMinute.setStartValues(_within(minute, 0, 59))
    }

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}

    // A clock that was not set keeps the page for another try. A clock
    // set without its hardware copy is set: the notice's OK leaves the page.
    function beforeExitOnOk() {
        if (entryType !== SettingsStatemachine.SETTING_SYSTEM_TIME)
            return true
        // The page's own OK stays on show while the clock is set and beside the notice; it
        // must not set the clock again.
        if (settingClock || idFailure.visible)
            return false
        settingClock = true
        settingsSerializer.setMachineTime(timeText)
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
        function onMachineTimeResult(result) {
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
            id: idHour
            objectName: "hourWheel"
            itemWidth: idRoot.wheelWidth(2)
            textAlignment: Text.AlignHCenter
            useIndexData: true
            informAboutChange: true
            dataList: idRoot.range(0, 23)
            currentFontFamiliy: Style.fontZyrMonoNumbers
        }
        Common.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: ":"
            fontFamily: Common.Label.FontFamily.MonoNumbers
            pixelSize: Style.fontSizeWheel
        }
        Common.SettingsNumberWheel {
            id: idMinute
            objectName: "minuteWheel"
            itemWidth: idRoot.wheelWidth(2)
            textAlignment: Text.AlignHCenter
            useIndexData: true
            informAboutChange: true
            dataList: idRoot.range(0, 59)
            currentFontFamiliy: Style.fontZyrMonoNumbers
            onUpChange: idHour.incByNeighbour()
            onDownChange: idHour.decByNeighbour()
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
        infoText: clockSet ? "Time set,\nhardware clock\nnot updated" : "Time not set"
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
