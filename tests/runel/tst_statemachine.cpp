/*
 * Checks Runel::StateMachine with a small enum as its states. A transition has to pass two
 * conditions: its from/to pair was listed with allowTransition(), and the target was given an
 * entry action with addStateDescription() or was added with addState(). On success the state
 * changes first and the action runs afterwards, so an action sees the new state and may itself
 * request the next one. A refusal returns false, keeps the state and logs a warning, which the
 * tests announce beforehand with the text from refusal().
 */
#include "StateMachine.h"

#include <QtTest>

// Supplies the state type. Q_ENUM lets Qt print a value as Owner::MODE_TIME instead of a number,
// and the refusal texts rely on that.
class Owner : public QObject
{
    Q_OBJECT
public:
    enum Mode { MODE_UNKNOWN = 0, MODE_CLASSIC = 1, MODE_TIME = 2, MODE_SETTINGS = 3, MODE_LAST = 4 };
    Q_ENUM(Mode)
};

using Machine = Runel::StateMachine<Owner::Mode>;

namespace {

void allow(Machine& m, Owner::Mode from, Owner::Mode to)
{
    m.allowTransition(from, to);
}

// Takes the bare enumerator names and adds the Owner:: prefix itself. Callers pass constData() of
// the returned temporary, which lives until ignoreMessage() has returned with its own copy.
QByteArray refusal(const char* from, const char* to)
{
    return QByteArray("StateMachine::stateTransition() Illegal state transition from Owner::") + from
        + " to Owner::" + to;
}

} // namespace

class TstStateMachine : public QObject
{
    Q_OBJECT

private slots:
    void startsInTheInitialState()
    {
        Machine m(Owner::MODE_TIME);
        QCOMPARE(m.initialState(), Owner::MODE_TIME);
        QCOMPARE(m.currentState(), Owner::MODE_TIME);
        QVERIFY(m.transitions().isEmpty());
        // Not even the initial state has a description in a new machine, so going back to it later
        // needs one like any other target.
        QVERIFY(m.stateDescriptions().isEmpty());
        // From 1 and to 3 give 103, which fits from * 100 + to. The enum values therefore shape
        // the keys, and renumbering them changes this result.
        QCOMPARE(Machine::transitionKey(Owner::MODE_CLASSIC, Owner::MODE_SETTINGS), 103);
    }

    // Each row: which of the two conditions (listed key, entry action) holds.
    void transitionNeedsKeyAndEntryAction_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("described");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("listed with action") << true << true << true << true;
        QTest::newRow("listed, no description") << true << false << false << false;
        // Having a description is not enough: an empty std::function in it leads to the same
        // refusal as no description at all.
        QTest::newRow("listed, empty action") << true << true << false << false;
        QTest::newRow("not listed, with action") << false << true << true << false;
        QTest::newRow("neither") << false << false << false << false;
    }
    void transitionNeedsKeyAndEntryAction()
    {
        QFETCH(bool, listed);
        QFETCH(bool, described);
        QFETCH(bool, withAction);
        QFETCH(bool, accepted);

        Machine m(Owner::MODE_CLASSIC);
        int runs = 0;
        // Starts with a state this machine does not enter, so a match with MODE_TIME later proves
        // that the action ran and read the state.
        Owner::Mode seen = Owner::MODE_UNKNOWN;
        if (listed)
            allow(m, Owner::MODE_CLASSIC, Owner::MODE_TIME);
        if (described) {
            // Stays empty unless withAction is set. Calling an empty std::function would throw, so
            // the machine has to refuse before it gets that far.
            std::function<void()> action;
            if (withAction)
                action = [&] {
                    ++runs;
                    seen = m.currentState();
                };
            m.addStateDescription(Owner::MODE_TIME, action);
        }
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, refusal("MODE_CLASSIC", "MODE_TIME").constData());
        QCOMPARE(m.stateTransition(Owner::MODE_TIME), accepted);
        QCOMPARE(m.currentState(), accepted ? Owner::MODE_TIME : Owner::MODE_CLASSIC);
        QCOMPARE(runs, accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(seen, Owner::MODE_TIME); // the state changes before the action runs
        // A refused target without description is left with an empty one.
        QVERIFY(m.stateDescriptions().contains(Owner::MODE_TIME));
    }

    // A state without an entry action of its own is entered like any other.
    void stateWithoutEntryAction()
    {
        Machine m(Owner::MODE_CLASSIC);
        // Unlike the empty action in the table above, addState() makes the target enterable
        // without the caller supplying an action.
        m.addState(Owner::MODE_TIME);
        allow(m, Owner::MODE_CLASSIC, Owner::MODE_TIME);
        // Staying in a state is a transition of its own and has to be listed, or the second
        // request below would be refused.
        allow(m, Owner::MODE_TIME, Owner::MODE_TIME);
        QVERIFY(m.stateTransition(Owner::MODE_TIME));
        QVERIFY(m.stateTransition(Owner::MODE_TIME));
        QCOMPARE(m.currentState(), Owner::MODE_TIME);
    }

    // The action is there from the start, so the first refusal comes from the missing pair alone.
    // Once listed, a self transition runs the action on each request: two requests give runs == 2,
    // although the state does not change.
    void selfTransition()
    {
        Machine m(Owner::MODE_CLASSIC);
        int runs = 0;
        m.addStateDescription(Owner::MODE_CLASSIC, [&] { ++runs; });
        QTest::ignoreMessage(QtWarningMsg, refusal("MODE_CLASSIC", "MODE_CLASSIC").constData());
        QVERIFY(!m.stateTransition(Owner::MODE_CLASSIC));
        QCOMPARE(runs, 0);

        allow(m, Owner::MODE_CLASSIC, Owner::MODE_CLASSIC);
        QVERIFY(m.stateTransition(Owner::MODE_CLASSIC));
        QVERIFY(m.stateTransition(Owner::MODE_CLASSIC));
        QCOMPARE(runs, 2);
    }

    void sameKeyTwiceChangesNothing()
    {
        Machine m(Owner::MODE_CLASSIC);
        int runs = 0;
        m.addStateDescription(Owner::MODE_TIME, [&] { ++runs; });
        allow(m, Owner::MODE_CLASSIC, Owner::MODE_TIME);
        allow(m, Owner::MODE_CLASSIC, Owner::MODE_TIME);
        // Listing a pair again is harmless: the two calls leave one entry, and one transition runs
        // the action once.
        QCOMPARE(m.transitions().size(), 1);
        QVERIFY(m.stateTransition(Owner::MODE_TIME));
        QCOMPARE(runs, 1);
        // Transitions are directed.
        m.addStateDescription(Owner::MODE_CLASSIC, [&] { ++runs; });
        QTest::ignoreMessage(QtWarningMsg, refusal("MODE_TIME", "MODE_CLASSIC").constData());
        QVERIFY(!m.stateTransition(Owner::MODE_CLASSIC));
        QCOMPARE(m.currentState(), Owner::MODE_TIME);
    }

    void addStateDescriptionReplacesTheAction()
    {
        Machine m(Owner::MODE_CLASSIC);
        QStringList log;
        m.addStateDescription(Owner::MODE_TIME, [&] { log << "old"; });
        // The second call overwrites the first instead of adding to it: one description remains,
        // and the log holds "new" without "old".
        m.addStateDescription(Owner::MODE_TIME, [&] { log << "new"; });
        QCOMPARE(m.stateDescriptions().size(), 1);
        allow(m, Owner::MODE_CLASSIC, Owner::MODE_TIME);
        QVERIFY(m.stateTransition(Owner::MODE_TIME));
        QCOMPARE(log, QStringList{ "new" });
    }

    // The inner request runs to its end inside the outer one, so the order is MODE_CLASSIC, then
    // MODE_SETTINGS. The outer call must not write the state after its action, or the machine
    // would fall back to MODE_CLASSIC.
    void entryActionMayRequestTheNextTransition()
    {
        Machine m(Owner::MODE_UNKNOWN);
        QList<Owner::Mode> entered;
        m.addStateDescription(Owner::MODE_CLASSIC, [&] {
            entered << Owner::MODE_CLASSIC;
            // A failing QVERIFY leaves just this lambda, not the test function; the comparisons
            // after the outer transition still run.
            QVERIFY(m.stateTransition(Owner::MODE_SETTINGS)); // starts from the new state
        });
        m.addStateDescription(Owner::MODE_SETTINGS, [&] { entered << Owner::MODE_SETTINGS; });
        allow(m, Owner::MODE_UNKNOWN, Owner::MODE_CLASSIC);
        allow(m, Owner::MODE_CLASSIC, Owner::MODE_SETTINGS);
        QVERIFY(m.stateTransition(Owner::MODE_CLASSIC));
        QCOMPARE(entered, (QList<Owner::Mode>{ Owner::MODE_CLASSIC, Owner::MODE_SETTINGS }));
        QCOMPARE(m.currentState(), Owner::MODE_SETTINGS);
    }

    void ownerSetsTheStartStateDirectly()
    {
        Machine m(Owner::MODE_UNKNOWN);
        int runs = 0;
        m.addStateDescription(Owner::MODE_TIME, [&] { ++runs; });
        // The pair starts at MODE_SETTINGS and not at the constructor's state, so the transition
        // below succeeds only if setStartState() really moved the machine. MODE_SETTINGS has no
        // description, which setStartState() does not ask for.
        allow(m, Owner::MODE_SETTINGS, Owner::MODE_TIME);
        m.setStartState(Owner::MODE_SETTINGS); // no check, no action
        QCOMPARE(runs, 0);
        QVERIFY(m.stateTransition(Owner::MODE_TIME));
        QCOMPARE(runs, 1);
        // initialState() keeps reporting the value given to the constructor; setStartState() moves
        // just the current state.
        QCOMPARE(m.initialState(), Owner::MODE_UNKNOWN);
    }
};

QTEST_GUILESS_MAIN(TstStateMachine)
#include "tst_statemachine.moc"
