#include "SwUpdateStateTable.h"

#include <QHash>
#include <QSet>

namespace {

using SW = SwUpdateController;

const QHash<int, QSet<int>>& successors()
{
    static const QHash<int, QSet<int>> table{
        { SW::SWUPDATE_IDLE, { 1, 2, 5, 6, 7, 8, 19, 25 } },
        { SW::SWUPDATE_UPLOAD_IN_PROGRESS, { 2, 3, 4, 5, 8 } },
        { SW::SWUPDATE_UPLOAD_COMPLETED, { 3, 5, 8 } },
        { SW::SWUPDATE_UPLOAD_FAILED, { 4 } },
        { SW::SWUPDATE_UPLOAD_ABORTED, { 3 } },
        { SW::SWUPDATE_EVALUATE_PACKAGE, { 6, 7, 8, 9, 10 } },
        { SW::SWUPDATE_UNPACK_ROOTFS, { 9, 10 } },
        { SW::SWUPDATE_UNPACK_APPLICATION, { 11, 12 } },
        { SW::SWUPDATE_STARTUP_CHECK, { 14, 16, 33 } },
        { SW::SWUPDATE_CHECK_ROOTFS, { 15, 28 } },
        { SW::SWUPDATE_ROOTFS_FAILED, { 28, 29 } },
        { SW::SWUPDATE_ESP_CHECK_INTERFACE, { 17, 18 } },
        { SW::SWUPDATE_ESP_INTERFACE_FAILED, { 22, 29 } },
        { SW::SWUPDATE_ESP_CHECK_VERSION, { 14, 19, 22, 28, 32 } },
        { SW::SWUPDATE_ESP_UPDATE_IN_PROGRESS, { 20, 21, 32 } },
        { SW::SWUPDATE_ESP_UPDATE_FAILED, { 29 } },
        { SW::SWUPDATE_ESP_VALIDATE_VERSION, { 14, 20, 22, 28, 32 } },
        { SW::SWUPDATE_MCU_CHECK_INTERFACE, { 23, 24 } },
        { SW::SWUPDATE_MCU_INTERFACE_FAILED, { 29 } },
        { SW::SWUPDATE_MCU_CHECK_VERSION, { 14, 25, 28, 32 } },
        { SW::SWUPDATE_MCU_UPDATE_IN_PROGRESS, { 26, 27, 32 } },
        { SW::SWUPDATE_MCU_UPDATE_FAILED, { 29 } },
        { SW::SWUPDATE_MCU_VALIDATE_VERSION, { 14, 26, 28, 32 } },
        { SW::SWUPDATE_STARTUP_COMPLETED, { 30, 31 } },
        { SW::SWUPDATE_STARTUP_FAILED, { 12 } },
        { SW::SWUPDATE_TIMEOUT, { 29 } },
        // A roll-back cut off by a restart is finished from the start-up reading; an
        // installation that runs on after a restart is followed from its current step.
        { SW::SWUPDATE_INIT, { 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 29 } },
    };
    return table;
}

} // namespace

bool SwUpdateStateTable::isDrivenFromOutside(State from)
{
    switch (from) {
    case SW::SWUPDATE_IDLE:
    case SW::SWUPDATE_UPLOAD_IN_PROGRESS:
    case SW::SWUPDATE_UPLOAD_COMPLETED:
    case SW::SWUPDATE_UPLOAD_FAILED:
    case SW::SWUPDATE_UPLOAD_ABORTED:
    case SW::SWUPDATE_EVALUATE_PACKAGE:
    case SW::SWUPDATE_UNPACK_ROOTFS:
    case SW::SWUPDATE_UNPACK_APPLICATION:
        return true;
    default:
        return false;
    }
}

bool SwUpdateStateTable::isAllowed(State from, State to)
{
    return from == to || to == SW::SWUPDATE_IDLE || successors().value(from).contains(to);
}

bool SwUpdateStateTable::isRequestAllowed(State from, State to)
{
    if (from == to || !isDrivenFromOutside(from) || !isAllowed(from, to))
        return false;
    // Who dismisses a waiting or failed upload may go back to IDLE; an upload or the
    // script that is under way ends by its own failure state.
    if (to == SW::SWUPDATE_IDLE)
        return from == SW::SWUPDATE_UPLOAD_COMPLETED || from == SW::SWUPDATE_UPLOAD_FAILED
            || from == SW::SWUPDATE_UPLOAD_ABORTED;
    return true;
}

bool SwUpdateStateTable::isInstallationEnd(State state)
{
    switch (state) {
    case SW::SWUPDATE_PACKAGE_FAILED:
    case SW::SWUPDATE_PACKAGE_NO_UPGRADE:
    case SW::SWUPDATE_UNPACK_ROOTFS_FAILED:
    case SW::SWUPDATE_UNPACK_APPLICATION_FAILED:
    case SW::SWUPDATE_REBOOT:
        return true;
    default:
        return false;
    }
}

SwUpdateStateTable::State SwUpdateStateTable::followedInstallationState(State inFile)
{
    switch (inFile) {
    case SW::SWUPDATE_EVALUATE_PACKAGE:
    case SW::SWUPDATE_PACKAGE_FAILED:
    case SW::SWUPDATE_PACKAGE_NO_UPGRADE:
    case SW::SWUPDATE_UNPACK_ROOTFS:
    case SW::SWUPDATE_UNPACK_ROOTFS_FAILED:
    case SW::SWUPDATE_UNPACK_APPLICATION:
    case SW::SWUPDATE_UNPACK_APPLICATION_FAILED:
    case SW::SWUPDATE_REBOOT:
        return inFile;
    default:
        // The script has written nothing yet.
        return SW::SWUPDATE_UPLOAD_COMPLETED;
    }
}

bool SwUpdateStateTable::acceptsUpload(State from)
{
    return from == SW::SWUPDATE_UPLOAD_COMPLETED || isRequestAllowed(from, SW::SWUPDATE_UPLOAD_COMPLETED);
}

void SwUpdateStateTable::allowTransitions(Runel::StateMachine<State>& machine)
{
    for (int from = SW::SWUPDATE_IDLE; from <= SW::SWUPDATE_INIT; ++from) {
        for (int to = SW::SWUPDATE_IDLE; to <= SW::SWUPDATE_INIT; ++to) {
            if (isAllowed(State(from), State(to)))
                machine.allowTransition(State(from), State(to));
        }
    }
}
