import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import "../CommonItems"
import "../Style"

// Base of the pages of the mode carousel. A page that is not the carousel's current one is
// blended out: its content blurred and its title shown instead.
Item {
    id: idRoot

    property string title: ""
    property int stateId: 0
    property bool blendOutEnabled: true
    property bool modeIsLocked: false
    property bool grindingLocked: false
    readonly property bool isCurrentPage: mainStatemachine.zyrMainstate === stateId
    readonly property bool productRunning: isCurrentPage && grindController.grindRunning
    property bool showDdd: true
    property bool showCurrentDdd: false
    readonly property bool statusBarVisible: settingsSerializer.showTemp || settingsSerializer.showRpm
    // The bottom corners carry an overlay's buttons: the status bar keeps clear of them.
    property bool cornersTaken: false
    property Item mainContent: null
    default property alias additionalContent: idAdditional.data

    readonly property bool isCarouselCurrent: SwipeView.view !== null ? SwipeView.isCurrentItem : true
    readonly property bool blendedOut: state === "BLENDED_OUT"

    signal saveCurrentDdd(int dddValue)
    signal deactivated()

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    enabled: isCarouselCurrent

    onIsCurrentPageChanged: if (!isCurrentPage) deactivated()
    onMainContentChanged: _adoptMainContent()
    Component.onCompleted: _adoptMainContent()

    // Makes an object of the QML file at url, owned by the page. For what the page shows
    // only on a tap: neither the object nor its types then cost start-up time.
    function createFromFile(url, properties) {
        var component = Qt.createComponent(url)
        if (component.status !== Component.Ready)
            throw new Error("Failed to load " + url + ": " + component.errorString())
        var object = component.createObject(idRoot, properties === undefined ? {} : properties)
        if (object === null)
            throw new Error("Failed to create " + url + ": " + component.errorString())
        return object
    }

    function _adoptMainContent() {
        if (mainContent !== null && mainContent.parent !== idMainArea)
            mainContent.parent = idMainArea
    }

    Item {
        id: idMainArea
        objectName: "mainArea"
        anchors.fill: parent
    }

    // The blur exists only while it is seen: idle blurs of every page cost start-up time.
    Loader {
        id: idBlur
        objectName: "blur"
        property real radius: 0
        anchors.fill: idMainArea
        opacity: 0
        visible: opacity > 0 && radius > 0
        active: visible
        sourceComponent: FastBlur {
            source: idMainArea
            radius: idBlur.radius
        }
    }

    Item {
        id: idAdditional
        objectName: "additionalArea"
        anchors.fill: parent
    }

    // Made the first time the page shows it: the classic and settings pages never do.
    LazyLayer {
        id: idDddModeDisplay
        x: 0
        y: 0
        needed: idRoot.showDdd
        visible: idRoot.showDdd
        sourceComponent: DddModeDisplay {
            showCurrentDdd: idRoot.showCurrentDdd
            onSaveCurrentDdd: idRoot.saveCurrentDdd(dddValue)
        }
    }

    Label {
        id: idBlendTitle
        objectName: "blendTitle"
        anchors.centerIn: parent
        opacity: 0
        visible: opacity > 0
        text: idRoot.title
        pixelSize: Style.fontSizeHeadline
        bold: true
        font.letterSpacing: 0.23
    }

    states: State {
        name: "BLENDED_OUT"
        when: !idRoot.isCarouselCurrent && idRoot.blendOutEnabled
        PropertyChanges { target: idBlur; radius: 55; opacity: 1 }
        PropertyChanges { target: idBlendTitle; opacity: 1 }
        PropertyChanges { target: idMainArea; opacity: 0 }
        PropertyChanges { target: idAdditional; opacity: 0 }
        PropertyChanges { target: idDddModeDisplay; opacity: 0 }
    }

    transitions: Transition {
        from: "BLENDED_OUT"
        to: ""
        SequentialAnimation {
            PauseAnimation { duration: 260 }
            NumberAnimation { properties: "radius,opacity"; duration: 150 }
        }
    }
}
