/*
 * Exercises how UpppLevel3 queues, sends, repeats and finishes messages, playing the board's part
 * in the same process. A test queues messages on a Stack, reads the transmitted bytes from its Tap
 * and feeds replies back through inputFromStream(): type 1 acknowledges, type 2 refuses, and the
 * id in the frame must match the message in flight. Outcomes arrive through
 * messageInProgressFinished with type, id and success. One message is in flight at a time, so each
 * reply both ends a message and starts the next one waiting. Time-out tests depend on the event
 * loop, while replies take effect before inputFromStream() returns.
 */
#include "EventWait.h"
#include "UpppLevel3.h"
#include "UpppLevel3Msg.h"
#include "UpppTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <vector>

using namespace UpppTest;

namespace {

// Records what level 3 hands on to the layer above, so that a test can tell frames that level 3
// consumed itself from frames it passed up.
class Level3Probe : public UpppLevel3
{
public:
    std::vector<UpppCoreMsg> level3Messages;

protected:
    void processLevel3Message(const UpppCoreMsg& msg) override { level3Messages.push_back(msg); }
};

// The single payload byte repeats the type, so messages of different types also differ in content;
// a type above 255 would be cut to its low byte. The default time-out of 10 s keeps the reply
// timer out of tests that drive a message by replies alone. Tests about time-outs pass a small
// value instead.
UpppLevel3Msg message(int type, int timeoutMs = 10000, UpppLevel3Msg::PrioIndex prio = UpppLevel3Msg::PrioNormal)
{
    UpppLevel3Msg msg;
    msg.setMsgType(type);
    msg.setTimeout(timeoutMs);
    msg.setPrioIndex(prio);
    msg << quint8(type);
    return msg;
}

// A level-3 stack in stream mode with what it sends and the outcomes it reports.
struct Stack
{
    Level3Probe l3;
    // The tap and the spy take the address of l3, so l3 must stay declared first. Members are
    // destroyed in reverse order, which lets both go before the stack they refer to.
    Tap tap{ &l3 };
    QSignalSpy finished{ &l3, &UpppLevel3::messageInProgressFinished };

    // Both observers exist before this body runs, so traffic and outcomes are captured from the
    // opening onwards. Pass false to test the state in which the other side has not been granted
    // replies.
    explicit Stack(bool granted = true)
    {
        l3.openStreamInterface();
        l3.setReplyGranted(granted);
    }
};

struct Finish
{
    int type;
    int id;
    bool success;
};

// Converts the recorded signal arguments into plain values. The id is carried as uchar and widened
// to int, so that it can be compared with an int literal, since QCOMPARE wants the same type on
// both sides. The result is a snapshot: call it again after further signals.
QVector<Finish> finishes(const QSignalSpy& spy)
{
    QVector<Finish> out;
    for (const auto& args : spy)
        out.append({ args.at(0).toInt(), int(args.at(1).value<uchar>()), args.at(2).toBool() });
    return out;
}

} // namespace

class TstUpppLevel3 : public QObject
{
    Q_OBJECT

private slots:
    // Every property is moved off its default before copying, because a property left out of a
    // copy would otherwise still compare equal.
    void messageDefaultsAndCopies()
    {
        UpppLevel3Msg msg;
        QCOMPARE(msg.timeout(), 500);
        QCOMPARE(msg.maxRetryCnt(), 3);
        QVERIFY(msg.repeatSend());
        QCOMPARE(msg.retryCnt(), 0);
        QCOMPARE(msg.prioIndex(), UpppLevel3Msg::PrioNormal);

        msg.setMsgType(6);
        msg.setTimeout(950);
        msg.setMaxRetryCnt(20);
        msg.setRepeatSend(false);
        msg.incRetryCnt();
        msg.setPrioIndex(UpppLevel3Msg::PrioUrgent);
        msg << quint8(7);
        UpppLevel3Msg copy(msg);
        // Declared and assigned in two statements so that operator= runs. Written as one statement
        // it would use the copy constructor again, which the line above already covers.
        UpppLevel3Msg assigned;
        assigned = msg;
        for (const auto* m : { &copy, &assigned }) {
            QCOMPARE(m->msgType(), 6);
            QCOMPARE(m->timeout(), 950);
            QCOMPARE(m->maxRetryCnt(), 20);
            QVERIFY(!m->repeatSend());
            QCOMPARE(m->retryCnt(), 1);
            QCOMPARE(m->prioIndex(), UpppLevel3Msg::PrioUrgent);
            QCOMPARE(m->payload(), hex("07"));
        }
    }

    void ackFinishesTheMessageWithSuccess()
    {
        Stack s;

        // Kept as a named object so that its id can be read after queueing: it still holds 255,
        // while the transmitted frame carries id 1.
        const UpppLevel3Msg mine = message(4);
        s.l3.queueMessage(mine);
        QCOMPARE(int(mine.transactionId()), 255); // the caller's copy is untouched
        QVERIFY(s.l3.isServerMsgInProgress());
        QCOMPARE(s.tap.sent.size(), 1);
        const Frame sent = s.tap.lastFrame();
        QVERIFY(sent.valid);
        QCOMPARE(sent.type, 4);
        QCOMPARE(sent.id, 1);
        QCOMPARE(s.tap.prompts(), QStringList{ "HmiMcu/msg" });

        // The first argument is the frame type and the second the id, so this acknowledges
        // transaction 1. The outcome is checked straight afterwards, without running the event
        // loop.
        s.l3.inputFromStream(frame(1, 1));
        QVERIFY(!s.l3.isServerMsgInProgress());
        QCOMPARE(s.finished.size(), 1);
        QCOMPARE(s.finished[0].at(0).toInt(), 4);
        QCOMPARE(int(s.finished[0].at(1).value<uchar>()), 1);
        QCOMPARE(s.finished[0].at(2).toBool(), true);
    }

    // Of 258 messages the first goes out at once and 257 wait. Ids count 1 to 255, then 0, then 1
    // again, so 0 is a valid id and is not skipped.
    void transactionIdsWrapAfter255()
    {
        Stack s;
        for (int i = 0; i < 258; ++i)
            s.l3.queueMessage(message(4));
        QCOMPARE(s.l3.queuedMessageCount(), 257);

        QList<int> ids;
        // Each acknowledgement sends the next message before inputFromStream() returns, so the
        // next pass finds a new last frame. The final pass acknowledges the last message and
        // leaves the stack idle.
        for (int i = 0; i < 258; ++i) {
            const Frame f = s.tap.lastFrame();
            ids.append(f.id);
            s.l3.inputFromStream(frame(1, quint8(f.id)));
        }
        QCOMPARE(ids.mid(0, 3), (QList<int>{ 1, 2, 3 }));
        // Index 253 is the 254th message with id 254; the next has 255, and index 255 wraps to 0.
        QCOMPARE(ids.mid(253, 5), (QList<int>{ 254, 255, 0, 1, 2 }));
        QVERIFY(!s.l3.isServerMsgInProgress());
        QCOMPARE(s.tap.sent.size(), 258);
    }

    // An urgent message goes ahead of everything waiting, earlier urgent ones included, but does
    // not displace the one in flight. Hence 4 stays first, 7 overtakes 6, and the normal messages
    // 5 and 8 keep their order behind them.
    void urgentMessagesOvertakeNewestFirst()
    {
        Stack s;
        s.l3.queueMessage(message(4));                                   // in flight, id 1
        s.l3.queueMessage(message(5));                                   // A normal, id 2
        s.l3.queueMessage(message(6, 10000, UpppLevel3Msg::PrioUrgent)); // B, id 3
        s.l3.queueMessage(message(7, 10000, UpppLevel3Msg::PrioUrgent)); // C, id 4
        s.l3.queueMessage(message(8));                                   // D normal, id 5

        QList<int> order;
        for (int i = 0; i < 5; ++i) {
            const Frame f = s.tap.lastFrame();
            order.append(f.type);
            s.l3.inputFromStream(frame(1, quint8(f.id)));
        }
        QCOMPARE(order, (QList<int>{ 4, 7, 6, 5, 8 }));
    }

    // A receiver must not take the finished signal to mean that the stack is idle. When it hears
    // the outcome of message 4, message 5 has already been sent and counts as in progress.
    void nextMessageIsUnderWayWhenOthersHearTheOutcome()
    {
        Stack s;
        QList<bool> inProgressSeen;
        connect(&s.l3, &UpppLevel3::messageInProgressFinished, this,
                [&] { inProgressSeen.append(s.l3.isServerMsgInProgress()); });
        s.l3.queueMessage(message(4));
        s.l3.queueMessage(message(5));
        s.l3.inputFromStream(frame(1, 1));
        QCOMPARE(inProgressSeen, QList<bool>{ true });
        QCOMPARE(s.tap.lastFrame().type, 5);
    }

    // The retry limit counts transmissions in total, the first one included: a limit of 3 gives 3
    // frames, not 4. With repetition switched off the limit does not matter and the first time-out
    // ends the message.
    void unansweredMessageIsRepeatedThenFails_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("maxRetry");
        QTest::addColumn<int>("transmissions");
        QTest::newRow("default three") << true << 3 << 3;
        QTest::newRow("twenty") << true << 20 << 20;
        QTest::newRow("no repeat") << false << 3 << 1;
    }

    void unansweredMessageIsRepeatedThenFails()
    {
        QFETCH(bool, repeat);
        QFETCH(int, maxRetry);
        QFETCH(int, transmissions);

        Stack s;
        UpppLevel3Msg msg = message(6, 15);
        msg.setRepeatSend(repeat);
        msg.setMaxRetryCnt(maxRetry);
        QElapsedTimer clock;
        // Started before queueing, so that the measured time covers the first transmission as
        // well.
        clock.start();
        s.l3.queueMessage(msg);

        QVERIFY(s.finished.wait(5000));
        QCOMPARE(s.tap.sent.size(), transmissions);
        for (const auto& bytes : qAsConst(s.tap.sent))
            QCOMPARE(bytes, s.tap.sent.first()); // same id every time
        // The last transmission is also given its full time-out before the failure is reported.
        // Three transmissions of 15 ms must therefore take at least 45 ms, less 5 ms of tolerance
        // for a timer that fires a little early. There is no upper bound here, so a slow machine
        // does not break the check.
        QVERIFY(clock.elapsed() >= transmissions * 15 - 5);
        QCOMPARE(finishes(s.finished).size(), 1);
        QCOMPARE(finishes(s.finished)[0].success, false);
        QVERIFY(!s.l3.isServerMsgInProgress());
    }

    void ackForAnotherIdChangesNothing()
    {
        Stack s;
        s.l3.queueMessage(message(4, 300));
        // An expected message that never appears fails the test, so this line also proves that the
        // warning is given. It has to be registered before the call that causes it.
        QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::processAckNack(): transactionId not matching to in-progress");
        // Id 2 while id 1 is in flight: the message must stay in progress with its reply timer
        // still running, which the repeat awaited below shows.
        s.l3.inputFromStream(frame(1, 2));
        QVERIFY(s.l3.isServerMsgInProgress());
        QCOMPARE(s.finished.size(), 0);
        // Repeated at its time-out; a busy machine may let a further repeat through first.
        QTRY_VERIFY(s.tap.sent.size() >= 2);
        // Repeats keep the original id, so id 1 still completes the message after it has been sent
        // again.
        s.l3.inputFromStream(frame(1, 1));
        QCOMPARE(s.finished.size(), 1);
        QVERIFY(s.finished[0].at(2).toBool());
    }

    void answerWithoutMessageInProgressIsOnlyWarned()
    {
        Stack s(false);
        QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::processAckNack(): no message in progress");
        // The refusal is not answered by a frame either, so two sides cannot bounce replies to
        // each other.
        s.l3.inputFromStream(frame(2, 1, hex("05")));
        QCOMPARE(s.finished.size(), 0);
        QVERIFY(s.tap.sent.isEmpty());
    }

    // Reason 2 asks for the message again. Each such NACK uses up one of the three transmissions,
    // just as a time-out does: the first two lead to frames two and three, and the third finds the
    // limit reached and fails the message without a fourth frame.
    void nackRetryResendsAtOnce()
    {
        Stack s;
        s.l3.queueMessage(message(13)); // long time-out: only NACKs drive it

        QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::processAckNack(): Nack reason= 2");
        s.l3.inputFromStream(frame(2, 1, hex("02")));
        QCOMPARE(s.tap.sent.size(), 2);
        QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::processAckNack(): Nack reason= 2");
        s.l3.inputFromStream(frame(2, 1, hex("02")));
        QCOMPARE(s.tap.sent.size(), 3);
        QCOMPARE(s.finished.size(), 0);

        // After the third transmission a retry request ends the message.
        QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::processAckNack(): Nack reason= 2");
        s.l3.inputFromStream(frame(2, 1, hex("02")));
        QCOMPARE(s.tap.sent.size(), 3);
        QCOMPARE(s.finished.size(), 1);
        QVERIFY(!s.finished[0].at(2).toBool());
    }

    // Any reason other than 2 fails the message at once. The row with payload 02 02 starts with
    // the retry reason but has the wrong length, so it shows that the length decides before the
    // reason is looked at.
    void otherNacksFail_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("warning");
        QTest::newRow("reason 1") << hex("01") << "UpppLevel3::processAckNack(): Nack reason= 1";
        QTest::newRow("reason 3") << hex("03") << "UpppLevel3::processAckNack(): Nack reason= 3";
        QTest::newRow("reason 4") << hex("04") << "UpppLevel3::processAckNack(): Nack reason= 4";
        QTest::newRow("reason 5") << hex("05") << "UpppLevel3::processAckNack(): Nack reason= 5";
        QTest::newRow("reason 99") << hex("63") << "UpppLevel3::processAckNack(): Nack reason= 99";
        QTest::newRow("no reason") << QByteArray() << "UpppLevel3::processAckNack(): Nack with illegal message size";
        QTest::newRow("two bytes") << hex("02 02") << "UpppLevel3::processAckNack(): Nack with illegal message size";
    }

    void otherNacksFail()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, warning);
        Stack s;
        // The 20 ms time-out is short on purpose: the 50 ms wait at the end spans two of them, so
        // a timer left running would show up as a second frame.
        s.l3.queueMessage(message(17, 20));
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        s.l3.inputFromStream(frame(2, 1, payload));
        QCOMPARE(s.finished.size(), 1);
        QCOMPARE(finishes(s.finished)[0].type, 17);
        QCOMPARE(finishes(s.finished)[0].id, 1);
        QVERIFY(!finishes(s.finished)[0].success);
        QVERIFY(!s.l3.isServerMsgInProgress());
        QTest::qWait(50); // the reply timer was stopped: nothing is repeated
        QCOMPARE(s.tap.sent.size(), 1);
    }

    // Without the grant, type 0 is let through and the other types listed here are refused.
    void onlyStatusGoesOutWhileRepliesAreNotGranted_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sent");
        QTest::newRow("status") << 0 << true;
        QTest::newRow("request") << 3 << false;
        QTest::newRow("motor actuation") << 4 << false;
        QTest::newRow("timed run") << 17 << false;
        QTest::newRow("test result") << 151 << false;
    }

    void onlyStatusGoesOutWhileRepliesAreNotGranted()
    {
        QFETCH(int, type);
        QFETCH(bool, sent);
        Stack s(false);
        QVERIFY(!s.l3.replyGranted());
        s.l3.queueMessage(message(type));
        QCOMPARE(s.tap.sent.size(), sent ? 1 : 0);
        // A status that was sent still waits for its acknowledgement, so no outcome may be
        // reported yet.
        if (sent) {
            QCOMPARE(s.finished.size(), 0);
        } else {
            // Refused at once, inside queueMessage.
            QCOMPARE(s.finished.size(), 1);
            QCOMPARE(finishes(s.finished)[0].type, type);
            QVERIFY(!finishes(s.finished)[0].success);
        }
    }

    // Acknowledging the first status moves the queue on: 3 and 6 are refused in turn, and the
    // second status is the next message that may go out. All of this happens within the one
    // inputFromStream() call.
    void refusedMessagesAreDiscardedOneAfterTheOther()
    {
        Stack s(false);
        s.l3.queueMessage(message(0)); // in flight
        s.l3.queueMessage(message(3));
        s.l3.queueMessage(message(6));
        s.l3.queueMessage(message(0));
        s.l3.inputFromStream(frame(1, 1));
        // The refusals run nested inside the first outcome, so later receivers hear
        // them innermost first.
        QCOMPARE(s.finished.size(), 3);
        // A map drops the order of arrival, and it would also merge two outcomes of one type. The
        // size check above is what proves that the second status has not finished yet.
        QMap<int, bool> outcome;
        for (const auto& f : finishes(s.finished))
            outcome.insert(f.type, f.success);
        QCOMPARE(outcome, (QMap<int, bool>{ { 0, true }, { 3, false }, { 6, false } }));
        QCOMPARE(s.tap.sent.size(), 2);
        QCOMPARE(s.tap.lastFrame().type, 0);
        // Ids 2 and 3 went to the refused messages, so a gap in the ids on the wire is normal.
        QCOMPARE(s.tap.lastFrame().id, 4);
    }

    void statusAcknowledgementIsSignalled()
    {
        Stack s(false);
        QSignalSpy acknowledged(&s.l3, &UpppLevel3::statusMsgAcknowledged);
        // A receiver that queues at once must not change the outcome reported for the status.
        auto once = connect(&s.l3, &UpppLevel3::statusMsgAcknowledged, this, [&] { s.l3.queueMessage(message(0)); });
        s.l3.queueMessage(message(0));
        s.l3.inputFromStream(frame(1, 1));
        QCOMPARE(acknowledged.size(), 1);
        QCOMPARE(s.finished.size(), 1);
        QCOMPARE(finishes(s.finished)[0].type, 0);
        QCOMPARE(finishes(s.finished)[0].id, 1);
        QVERIFY(finishes(s.finished)[0].success);
        QCOMPARE(s.tap.lastFrame().id, 2);
        QVERIFY(s.l3.isServerMsgInProgress());
        // If it stayed connected, the acknowledgement of id 2 would queue another status as id 3.
        // The frame meant for type 4 would then acknowledge that status, and the final count would
        // be 3 instead of 2.
        disconnect(once);

        s.l3.setReplyGranted(true);
        s.l3.inputFromStream(frame(1, 2));
        s.l3.queueMessage(message(4));
        s.l3.inputFromStream(frame(1, 3));
        QCOMPARE(acknowledged.size(), 2); // not for type 4
    }

    // A value of -1 for answerType means that no frame is expected, and for requestedType that no
    // signal is. Without the grant a request is met with silence, not a NACK. Type 255 is
    // acknowledged and passed on, so level 3 does not judge whether the requested type exists. A
    // payload that is not exactly one byte gets NACK reason 4.
    void requestsAreAnsweredOnlyWhenGranted_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("answerType");
        QTest::addColumn<QByteArray>("answerPayload");
        QTest::addColumn<int>("requestedType");
        QTest::newRow("not granted") << false << hex("00") << -1 << QByteArray() << -1;
        QTest::newRow("status") << true << hex("00") << 1 << QByteArray() << 0;
        QTest::newRow("type 255") << true << hex("ff") << 1 << QByteArray() << 255;
        QTest::newRow("two bytes") << true << hex("00 00") << 2 << hex("04") << -1;
        QTest::newRow("empty") << true << QByteArray() << 2 << hex("04") << -1;
    }

    void requestsAreAnsweredOnlyWhenGranted()
    {
        QFETCH(bool, granted);
        QFETCH(QByteArray, payload);
        QFETCH(int, answerType);
        QFETCH(QByteArray, answerPayload);
        QFETCH(int, requestedType);
        Stack s(granted);
        QSignalSpy requests(&s.l3, &UpppLevel3::requestReceived);
        s.l3.inputFromStream(frame(3, 0x42, payload));
        if (answerType < 0) {
            QVERIFY(s.tap.sent.isEmpty());
        } else {
            QCOMPARE(s.tap.sent.size(), 1);
            QCOMPARE(s.tap.lastFrame().type, answerType);
            // The answer carries the id of the request, not one from the stack's own counter.
            QCOMPARE(s.tap.lastFrame().id, 0x42);
            QCOMPARE(s.tap.lastFrame().payload, answerPayload);
        }
        QCOMPARE(requests.size(), requestedType < 0 ? 0 : 1);
        if (requestedType >= 0) {
            QCOMPARE(requests[0].at(0).toInt(), 0x42);
            QCOMPARE(requests[0].at(1).toInt(), requestedType);
        }
        QVERIFY(s.l3.level3Messages.empty());
        QVERIFY(!s.l3.isServerMsgInProgress()); // answers go out at once, not queued
    }

    // Two frames arrive in one chunk and must be split. They reach the upper layer although
    // replies are not granted, so any filtering of such types by the grant is up to the derived
    // class.
    void otherTypesGoToTheApplicationLayer()
    {
        Stack s(false);
        s.l3.inputFromStream(frame(0, 9, hex("01 00")) + frame(200, 10, hex("aa")));
        QCOMPARE(int(s.l3.level3Messages.size()), 2);
        QCOMPARE(s.l3.level3Messages[0].msgType(), 0);
        QCOMPARE(s.l3.level3Messages[1].msgType(), 200);
        QCOMPARE(int(s.l3.level3Messages[1].transactionId()), 10);
    }

    void ackAndNackAreSentAtOnce()
    {
        Stack s(false);
        s.l3.queueMessage(message(0)); // in flight; answers do not wait for it
        QVERIFY(s.l3.sendAck(0x11));
        // The id is reduced to one byte: 0x112 goes out as 0x12. Reason 99 appears as 63 in hex.
        QVERIFY(s.l3.sendNack(0x112, 99));
        QCOMPARE(s.tap.sent.size(), 3);
        QCOMPARE(s.tap.sent[1], frame(1, 0x11));
        QCOMPARE(s.tap.sent[2], frame(2, 0x12, hex("63")));
        s.l3.close();
        QVERIFY(!s.l3.sendAck(1));
    }

    // Unlike queueMessage(), a direct send reports its result to the caller and does not wait its
    // turn. Type 0 is used because no grant has been set. The refused first call leaves nothing in
    // flight, otherwise the second could not start.
    void sendMessageResults()
    {
        Level3Probe l3;
        QCOMPARE(l3.sendMessage(message(0)), int(UpppLevel3::SendNotOpen));
        l3.openStreamInterface();
        QCOMPARE(l3.sendMessage(message(0)), int(UpppLevel3::SendStarted));
        QCOMPARE(l3.sendMessage(message(0)), int(UpppLevel3::SendBusy));
    }

    void closeFailsEveryWaitingMessage()
    {
        Stack s;
        s.l3.queueMessage(message(12, 20));
        s.l3.queueMessage(message(13));
        s.l3.queueMessage(message(14, 10000, UpppLevel3Msg::PrioUrgent));
        s.l3.queueMessage(message(15));
        // The message in flight is not part of this count.
        QCOMPARE(s.l3.queuedMessageCount(), 3);

        s.l3.close();
        QVERIFY(!s.l3.isOpen());
        QVERIFY(!s.l3.isServerMsgInProgress());
        QCOMPARE(s.l3.queuedMessageCount(), 0);
        const auto f = finishes(s.finished);
        QCOMPARE(f.size(), 4);
        QList<int> types;
        for (const auto& one : f) {
            types.append(one.type);
            QVERIFY(!one.success);
        }
        // Closing reports failures in the order of queueing, not of sending: the urgent 14 comes
        // after 13.
        QCOMPARE(types, (QList<int>{ 12, 13, 14, 15 }));
        QCOMPARE(f[0].id, 1);
        QCOMPARE(f[3].id, 4);

        QTest::qWait(60); // the reply timer is stopped
        QCOMPARE(s.tap.sent.size(), 1);
        QCOMPARE(s.finished.size(), 4);
    }

    void messageQueuedOnAClosedStackFails()
    {
        // A sender that reacts to a failure by queueing its next message (as the firmware
        // update chain does) must reach its end instead of waiting forever.
        Stack s;
        QList<int> chain;
        connect(&s.l3, &UpppLevel3::messageInProgressFinished, this, [&](int type, uchar, bool success) {
            chain.append(type);
            // The limit on the type ends the chain. On a closed stack each queued message fails at
            // once and calls this receiver again, so without a limit the calls would never stop.
            if (!success && type < 16)
                s.l3.queueMessage(message(type + 1));
        });
        s.l3.queueMessage(message(13));
        s.l3.close();
        QCOMPARE(chain, (QList<int>{ 13, 14, 15, 16 }));
        QCOMPARE(s.tap.sent.size(), 1);
        QVERIFY(!s.l3.isServerMsgInProgress());
        QCOMPARE(s.l3.queuedMessageCount(), 0);

        // Reopened, it works again.
        s.l3.openStreamInterface();
        // Type 16 goes out without a new grant, so closing and reopening keeps the grant that was
        // set before.
        s.l3.queueMessage(message(16));
        QCOMPARE(s.tap.sent.size(), 2);
        QVERIFY(s.l3.isServerMsgInProgress());
    }

    void failedSendsKeepRetryingUntilTheLimit()
    {
        // On a serial port that went away under the stack, each attempt only warns.
        Pty pty;
        QVERIFY(pty.open());
        Level3Probe l3;
        l3.setPortName(pty.name);
        QVERIFY(l3.open(QIODevice::ReadWrite));
        l3.setReplyGranted(true);
        QSignalSpy finished(&l3, &UpppLevel3::messageInProgressFinished);
        l3.queueMessage(message(4, 10));
        QVERIFY(l3.isServerMsgInProgress());
        // The qualified call closes the port but bypasses the stack's own close(), which would
        // fail the waiting message immediately. The stack thus still believes that message 4 is in
        // progress.
        l3.QSerialPort::close();

        // The first of the three transmissions went out while the port was open, which leaves two
        // attempts that can fail. A failed attempt counts towards the limit, so the message still
        // comes to an end.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, "UpppLevel3::retryMessageInProgress() can't send message");
        ZYR_TRY_VERIFY(finished.count() >= 1, 10000);
        QVERIFY(!finishes(finished)[0].success);
    }
};

// A core application is enough, as timers and serial ports need an event loop but no GUI. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstUpppLevel3)
#include "tst_uppplevel3.moc"
