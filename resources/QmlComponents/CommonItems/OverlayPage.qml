import QtQuick 2.15
import QtQuick.Controls 2.15
import "../Style"

// One full-screen page of the overlay view. Invisible until the view shows it; the view
// draws the header and footer from the properties below and routes the buttons here first.
Item {
    id: idRoot

    readonly property bool isOverlayPage: true

    property string title: ""
    property bool controlsVisible: true
    property bool closeButtonVisible: true

    property int topAction: ZyrButton.ButtonType.NONE
    property Item topActionItem: null
    property bool topActionLongPressEnabled: false
    property bool topActionLongPressOnly: false
    property color topActionLongPressColor: "cyan"
    readonly property var topActionLongPressAnimation: view ? view.topLongPressAnimation : null

    property int leftAction: ZyrButton.ButtonType.PREVIOUS
    property int rightAction: ZyrButton.ButtonType.NEXT
    property bool rightActionLongPressEnabled: false
    property bool rightActionPulseAnimationEnabled: false
    property bool rightActionLongPressOnly: false
    property color rightActionLongPressColor: Style.colorZyrConfirmGreen
    readonly property var rightActionLongPressAnimation: view ? view.rightLongPressAnimation : null

    property Component footerComponent: null

    property var previousPage: undefined
    property var nextPage: undefined
    property bool navigable: true
    property bool backdrop: true
    property bool grindingLocked: true
    property var workflow: null

    readonly property var view: StackView.view && StackView.view.overlayView !== undefined
                                ? StackView.view.overlayView : null
    readonly property bool active: StackView.status === StackView.Active
    readonly property bool inView: StackView.view !== null && StackView.status !== StackView.Inactive

    signal aboutToClose(var event)
    signal aboutToFinish(var event)
    signal closeClicked(var event)
    signal leftActionClicked(var event)
    signal rightActionClicked(var event)
    signal rightActionLongPressed(var event)
    signal topActionClicked(var event)
    signal topActionLongPressed(var event)
    signal longPressAnimationStarted(LongPressAnimation animation)
    signal activating()
    signal activated()
    signal deactivating()

    signal go(var page)
    signal goPrevious()
    signal goNext()
    signal closeOverlay()
    signal finish()

    visible: false
    width: Sizes.screenWidth
    height: Sizes.screenHeight

    StackView.onActivating: activating()
    StackView.onActivated: activated()
    StackView.onDeactivating: deactivating()
}
