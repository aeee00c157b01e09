import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../CommonItems" as Common
import "../../Style"

// Statistics page of the settings menu: the board's rows by section, the chosen period at
// the top right and the period menu; a failed or aborted query shows only its error text.
Rectangle {
    id: idRoot

    readonly property bool periodMenuOpen: idPeriodMenu.visible
    readonly property string currentPeriodKey: periodKey(statisticsBoard.periodChoicesIndex)
    property string _savedMenuTitle: ""

    LoggingCategory {
        id: idLog
        name: "zyr.settingsmenu"
    }

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    // The stored index may be out of range: never read outside the choices.
    function periodKey(index) {
        var choices = statisticsBoard.periodChoices
        if (index < 0 || index >= choices.length)
            return ""
        return choices[index].key
    }

    function openPeriodMenu() {
        console.log(idLog, "time-period button clicked!")
        var index = statisticsBoard.periodChoicesIndex
        idPeriodList.currentIndex = index >= 0 && index < statisticsBoard.periodChoices.length ? index : 0
        settingsMenuContentFactory.buttonPreviousVisible = false
        settingsMenuContentFactory.navAvailable = false
        _savedMenuTitle = settingsMenuContentFactory.menuTitle
        settingsMenuContentFactory.menuTitle = "TIME PERIOD"
        idPeriodMenu.visible = true
    }

    function closePeriodMenu() {
        if (!idPeriodMenu.visible)
            return
        idPeriodMenu.visible = false
        settingsMenuContentFactory.buttonPreviousVisible = true
        settingsMenuContentFactory.navAvailable = true
        settingsMenuContentFactory.menuTitle = _savedMenuTitle
    }

    function acceptPeriod() {
        var selection = idPeriodList.currentIndex
        closePeriodMenu()
        statisticsBoard.periodChoicesIndex = selection
        statisticsBoard.queryResults()
        settingsSerializer.statisticsPeriodIndex = selection
        settingsSerializer.saveSettings()
    }

    // A page torn down with its menu open must not leave the menu frame changed.
    Component.onDestruction: closePeriodMenu()

    Connections {
        target: statisticsBoard
        function onErrorTextChanged() { console.log(idLog, "errorText " + statisticsBoard.errorText) }
    }

    Common.Label {
        id: idError
        objectName: "errorText"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: statisticsBoard.errorText !== ""
        text: statisticsBoard.errorText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Style.colorZyrError
        pixelSize: Style.fontSizeLabel
        font.letterSpacing: 2
        bold: true
    }

    Item {
        id: idResults
        objectName: "results"
        anchors.fill: parent
        visible: !idError.visible

        ListView {
            id: idList
            objectName: "resultList"
            // The rows scroll under the page's title band and the menu's button band, not
            // through the title or under "<"; the last row still rests 75 from the bottom.
            anchors.fill: parent
            anchors.topMargin: 72
            anchors.bottomMargin: 72
            bottomMargin: 75 - 72
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: statisticsBoard.results
            // Each section starts with its title; the rows carry their section, so the header
            // is drawn by the first row of a section (works for any list model).
            delegate: Column {
                id: idRow
                required property int index
                required property var modelData
                readonly property bool startsSection: {
                    if (index === 0)
                        return true
                    var previous = statisticsBoard.results[index - 1]
                    return !previous || previous.sectionTitle !== modelData.sectionTitle
                }
                width: Sizes.screenWidth

                Rectangle {
                    objectName: "sectionHeader"
                    width: Sizes.screenWidth
                    height: 72
                    color: "black"
                    visible: idRow.startsSection
                    Common.Label {
                        objectName: "sectionTitle"
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: idRow.modelData.sectionTitle
                        textColor: Common.Label.TextColor.Grey
                        pixelSize: Style.fontSizeLabel
                        font.letterSpacing: 2
                        bold: true
                    }
                    Rectangle {
                        x: 16
                        y: 61
                        width: 448
                        height: 2
                        color: Style.colorZyrTextGrey
                    }
                }
                StatisticsScreenEntry {
                    objectName: "entry"
                    key: idRow.modelData.key
                    value: idRow.modelData.value
                    isLoading: idRow.modelData.isLoading
                    hasBar: idRow.modelData.hasBar
                    iconIndex: idRow.modelData.iconIndex
                    sectionTitle: idRow.modelData.sectionTitle
                    barCurrentPercentage: idRow.modelData.hasBar ? idRow.modelData.barCurrentPercentage : 0
                    barCriticalPercentage: idRow.modelData.hasBar ? idRow.modelData.barCriticalPercentage : 0
                }
            }
            ScrollBar.vertical: ScrollBar { }
        }

        Common.ShadowGroup {
            // From the list's top to the screen's bottom: the bottom fade runs over the
            // list's last rows into the menu's button band, so the row above the band fades
            // to say that more follows and still reads.
            target: idResults
            anchors.topMargin: idList.anchors.topMargin
            shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
            shadowTopThirdGradientStopEnable: true
            shadowTopThirdGradientStopPosition: 0.5
            shadowTopThirdGradientStopOpacity: 0.85
            shadowBottomSize: idList.anchors.bottomMargin + 75
            // Over the first or last row a fade would only make it look disabled.
            shadowTopEnabled: !idList.atYBeginning
            shadowBottomEnabled: !idList.atYEnd
        }
        // The menu page draws the title in the band above the rows.
    }

    Item {
        id: idPeriodButton
        objectName: "periodButton"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 72 + idPeriodKey.implicitWidth + 8
        height: 72
        visible: !idPeriodMenu.visible

        Common.Label {
            id: idPeriodKey
            objectName: "periodKey"
            anchors.right: idPeriodIcon.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: idRoot.currentPeriodKey
            pixelSize: Style.fontSizeLabel
        }
        Image {
            id: idPeriodIcon
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 72
            source: "qrc:/Icons/PeriodSelector-72px_white.png"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: idRoot.openPeriodMenu()
        }
    }

    Rectangle {
        id: idPeriodMenu
        objectName: "periodMenu"
        anchors.fill: parent
        color: "black"
        visible: false

        ListView {
            id: idPeriodList
            objectName: "periodList"
            // The rows scroll above the buttons at the bottom, never under them.
            anchors.fill: parent
            anchors.bottomMargin: 72
            topMargin: 80
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: statisticsBoard.periodChoices
            // The choices below the last row shown are told by the bar: the black around the
            // list leaves a fade nothing to darken.
            ScrollBar.vertical: ScrollBar {
                // The handle runs below the screen's rounded top-right corner.
                topPadding: Sizes.buttonBand
                policy: idPeriodList.contentHeight > idPeriodList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            delegate: Item {
                id: idChoice
                required property int index
                required property var modelData
                readonly property bool selected: ListView.view.currentIndex === index
                width: Sizes.screenWidth
                height: Math.max(96, Math.max(idChoiceKey.implicitHeight, idChoiceValue.implicitHeight, 72) + 20)

                Common.Label {
                    id: idChoiceKey
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: idChoice.modelData.key
                    textColor: Common.Label.TextColor.Grey
                    pixelSize: Style.fontSizeLabel
                }
                Common.Label {
                    id: idChoiceValue
                    anchors.centerIn: parent
                    text: idChoice.modelData.value
                    pixelSize: Style.fontSizeHeadline
                }
                Image {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 72
                    height: 72
                    source: idChoice.selected ? "qrc:/Icons/ICON_Indicator-72px_active.png"
                                              : "qrc:/Icons/ICON_Indicator-72px_deactive.png"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: idPeriodList.currentIndex = idChoice.index
                }
            }
        }

        Common.ZyrButton {
            objectName: "periodPrevious"
            buttonType: Common.ZyrButton.ButtonType.PREVIOUS
            onClicked: idRoot.closePeriodMenu()
        }
        Common.ZyrButton {
            objectName: "periodOk"
            buttonType: Common.ZyrButton.ButtonType.OK
            onClicked: idRoot.acceptPeriod()
        }
    }
}
