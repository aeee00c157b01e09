import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../../Style"

// Row frame of the system setup list: the row's label and button go into the row layout.
Item {
    id: idRoot

    property string sectionTitle
    default property alias content: idRow.data

    width: parent ? parent.width : Sizes.screenWidth
    height: idRow.height + 20

    RowLayout {
        id: idRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
    }
}
