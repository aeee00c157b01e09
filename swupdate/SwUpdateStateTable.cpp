/*
 * Answers which update state may follow which, what another party may ask for, and which states
 * lead from one to another. Nothing is kept between calls: the rules all start from
 * SwUpdateStateFile::mayFollow. isRequestAllowed narrows that rule for requests from outside, and
 * roadTo and acceptsUpload build on the narrower one, while allowTransitions loads the wide one
 * into a state machine.
 */
#include "SwUpdateStateTable.h"

#include "SwUpdateStateFile.h"

#include <QHash>

using SW = SwUpdateController;

// A state missing from this list falls to the default, so no request is taken while it lasts.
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
    return SwUpdateStateFile::mayFollow(from, to);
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

// The road leaves out from and ends with to. It is empty both when no road exists and when from
// equals to, so a caller has to tell these apart itself.
QList<SwUpdateStateTable::State> SwUpdateStateTable::roadTo(State from, State to)
{
    // Breadth first, lowest state first: the shortest road, the same one each time.
    QHash<int, int> cameFrom{ { from, -1 } };
    QList<int> queue{ from };
    while (!queue.isEmpty()) {
        const State at = State(queue.takeFirst());
        // Passed only through steps that lead on: no end is ever skipped. From IDLE only an
        // upload's steps: an installation's steps are never taken without its start.
        if (at != from && at != to
            && (!isDrivenFromOutside(at) || at == SW::SWUPDATE_IDLE || at == SW::SWUPDATE_UPLOAD_FAILED
                || at == SW::SWUPDATE_UPLOAD_ABORTED || (from == SW::SWUPDATE_IDLE && isScriptStep(at))))
            continue;
        if (at == to) {
            QList<State> road;
            // Followed backwards: if cameFrom leads from C to B and from B to the start A, the
            // road becomes B, C.
            for (int step = to; step != from; step = cameFrom.value(step))
                road.prepend(State(step));
            return road;
        }
        // IDLE and INIT are never queued, so neither can be reached as a goal from another state.
        for (int next = SW::SWUPDATE_IDLE; next < SW::SWUPDATE_INIT; ++next) {
            if (next != SW::SWUPDATE_IDLE && !cameFrom.contains(next) && isRequestAllowed(at, State(next))) {
                // Marked when queued, not when visited: a later, longer way to the same state
                // cannot replace the first.
                cameFrom.insert(next, at);
                queue.append(next);
            }
        }
    }
    return {};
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

bool SwUpdateStateTable::isScriptStep(State state)
{
    return state == SW::SWUPDATE_EVALUATE_PACKAGE || state == SW::SWUPDATE_UNPACK_ROOTFS
        || state == SW::SWUPDATE_UNPACK_APPLICATION;
}

// A state without a failure of its own comes back unchanged.
SwUpdateStateTable::State SwUpdateStateTable::failureOf(State step)
{
    switch (step) {
    case SW::SWUPDATE_UPLOAD_IN_PROGRESS:
    case SW::SWUPDATE_UPLOAD_COMPLETED:
        return SW::SWUPDATE_UPLOAD_FAILED;
    case SW::SWUPDATE_EVALUATE_PACKAGE:
        return SW::SWUPDATE_PACKAGE_FAILED;
    case SW::SWUPDATE_UNPACK_ROOTFS:
        return SW::SWUPDATE_UNPACK_ROOTFS_FAILED;
    case SW::SWUPDATE_UNPACK_APPLICATION:
        return SW::SWUPDATE_UNPACK_APPLICATION_FAILED;
    default:
        return step;
    }
}

// The states passed through are those of isScriptStep and isInstallationEnd together; one added
// there but not here would read as UPLOAD_COMPLETED.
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
    // COMPLETED is named separately because isRequestAllowed refuses a state that follows itself.
    return from == SW::SWUPDATE_UPLOAD_COMPLETED || isRequestAllowed(from, SW::SWUPDATE_UPLOAD_COMPLETED);
}

void SwUpdateStateTable::allowTransitions(Runel::StateMachine<State>& machine)
{
    // Both bounds include INIT, unlike the search in roadTo.
    for (int from = SW::SWUPDATE_IDLE; from <= SW::SWUPDATE_INIT; ++from) {
        for (int to = SW::SWUPDATE_IDLE; to <= SW::SWUPDATE_INIT; ++to) {
            if (isAllowed(State(from), State(to)))
                machine.allowTransition(State(from), State(to));
        }
    }
}
