/*
 * Runs the HMI's McuDriver against a simulated MCU in the same process and checks handshake,
 * status, faults, configuration and motor commands. All cases but the first build a Link, whose
 * queued connections deliver bytes when the event loop runs, that is, inside the waiting macros
 * and spies. A case prepares the simulator, opens the driver, waits for the link to be complete,
 * then changes one side and watches driver properties, signals or the tapped frames. What the
 * handshake must already see is set before open(), hence Link(false) in those cases. The file root
 * is renewed for each case and each data row.
 */
#include "McuDriver.h"
#include "McuTestSupport.h"
#include "SimMcu.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using McuTest::Link;
using UpppTest::Frame;
using UpppTest::hex;
using UpppTest::u32le;

class TstMcuDriver : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can build a new root each time. Drivers are locals of the
    // test functions, so they are gone before cleanup() releases it.
    std::unique_ptr<TestRoot> m_root;

private slots:
    void init()
    {
        m_root = std::make_unique<TestRoot>();
        // A failure here makes Qt Test skip the test function, so no case runs on an unusable
        // root.
        QVERIFY(m_root->isValid());
    }

    void cleanup() { m_root.reset(); }

    // The driver has no peer at all: its frames end in the tap and no answer ever comes, so the
    // start-up check has to decide.
    void silentMcuIsReportedOnceAfterStartupCheck()
    {
        QElapsedTimer clock;
        clock.start();
        McuDriver driver;
        driver.setHmiStatusInterval(100);
        // With timers up to 5 % early, the report may come after 285 ms, which the lower bound of
        // 280 ms below still admits.
        driver.setStartupCheckInterval(300);
        UpppTest::Tap tap(driver.upppMcu());
        QSignalSpy alive(&driver, &McuDriver::mcuAliveChanged);
        driver.open();

        MCU_TRY_COMPARE(alive.count(), 1);
        // Coarse timers may fire up to 5 % early, and elapsed() drops the fraction.
        QVERIFY(clock.elapsed() >= 280);
        MCU_TRY_VERIFY(tap.sent.size() >= 2);
        // The driver was not alive before either, so this signal tells the result of the start-up
        // check and not a loss of the link.
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        QVERIFY(!driver.isMcuAlive());
        // wait() returns false when its time passes without a signal. Another full check interval
        // goes by here, which would expose a repeated report.
        QVERIFY(!alive.wait(300));

        // Only HMI status messages, all of them "not acknowledged"; each waits for its
        // answer before the next one goes out.
        for (const Frame& f : tap.frames()) {
            QCOMPARE(f.type, 0);
            QCOMPARE(f.payload, hex("00"));
        }
    }

    void handshakeRequestsAndIdentity()
    {
        // Opened by hand further down, because the identity and measurements must be in the
        // simulator before the driver asks for them.
        Link link(false);
        link.sim.setBoardType(3);
        // The blanks and the tab around the texts must be gone in the driver's properties, while
        // the blank inside "HW 2" must stay.
        link.sim.setProductId("  ZYR-MCU ", " SN-42\t", "HW 2 ", "  3.1.4");
        // A negative value shows that the sign survives the transfer.
        link.sim.setMotorTemp(-7);
        link.sim.setMcuBoardTemp(61);
        // 310 is 0x0136 and the motor values are 0x2710 and 0x05DC: each needs two bytes, so a
        // lost or swapped byte would change the result.
        link.sim.setDcBusVoltage(310);
        link.sim.setMotorInfo(10000, 1500);
        QSignalSpy alive(&link.driver, &McuDriver::mcuAliveChanged);
        QCOMPARE(link.driver.mcuBoardTypeString(), QString("Invalid"));
        link.driver.open();

        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QCOMPARE(alive.count(), 1);
        QCOMPARE(alive.at(0).at(0).toBool(), true);
        QVERIFY(link.driver.isHmiStatusAcknowledged());
        QVERIFY(link.driver.isMcuStatusValid());

        // The first HMI status carries "not acknowledged", later ones "acknowledged".
        const QVector<Frame> frames = link.tap.frames();
        QCOMPARE(frames.first().type, 0);
        QCOMPARE(frames.first().payload, hex("00"));
        QCOMPARE(link.countSent(0, hex("01")) > 0, true);

        // The whole list is compared, so a missing, doubled or reordered command fails. In it,
        // request payload 12 hex is 18, the board type request, and the closing type 6 is the
        // configuration.
        QCOMPARE(McuTest::commandSequence(link.commands()), McuTest::linkUpSequence());

        QCOMPARE(link.driver.mcuBoardType(), 3);
        QCOMPARE(link.driver.mcuBoardTypeString(), QString("Vondrel 110VUL"));
        QCOMPARE(link.driver.motorTemp(), -7);
        QCOMPARE(link.driver.mcuBoardTemp(), 61);
        QCOMPARE(link.driver.motorDcBusVoltage(), ushort(310));
        QCOMPARE(link.driver.motorCurrent(), ushort(10000));
        QCOMPARE(link.driver.motorSpeed(), ushort(1500));
        QCOMPARE(link.driver.productId(), QString("ZYR-MCU"));
        QCOMPARE(link.driver.serialNo(), QString("SN-42"));
        QCOMPARE(link.driver.hwVersion(), QString("HW 2"));
        QCOMPARE(link.driver.swVersion(), QString("3.1.4"));

        // The driver writes the identity it received to this file under the test root; the texts
        // in it are the trimmed ones.
        QFile ref(m_root->file("/log/McuHwSwRef.json"));
        QVERIFY(ref.open(QIODevice::ReadOnly));
        const QJsonObject obj = QJsonDocument::fromJson(ref.readAll()).object();
        // A key that is absent reads as an empty string and fails the comparison, so the key names
        // are checked letter by letter along with the values. The size check below excludes
        // further keys.
        QCOMPARE(obj.value("ProductId").toString(), QString("ZYR-MCU"));
        QCOMPARE(obj.value("SerailNo").toString(), QString("SN-42"));
        QCOMPARE(obj.value("HwVersion").toString(), QString("HW 2"));
        QCOMPARE(obj.value("SwVersion").toString(), QString("3.1.4"));
        QCOMPARE(obj.size(), 4);

        // The default configuration went out at link up.
        MCU_TRY_COMPARE(link.sim.maxMotorSpeed(), 1500u);
        // The link-up condition does not cover the configuration, hence the wait on the maximum
        // speed. One message carries all four values, so the other three can be compared at once.
        QCOMPARE(link.sim.nominalMotorSpeed(), 1500u);
        QCOMPARE(link.sim.accelerationTime(), 200u);
        QCOMPARE(link.sim.decelerationTime(), 200u);
    }

    void unwritableReferenceFileIsLogged()
    {
        // A directory in the place of the file makes opening it for writing fail even for a user
        // with full rights.
        QDir().mkpath(m_root->file("/log/McuHwSwRef.json"));
        // Must be registered before the driver opens. Qt Test also fails the case if the announced
        // message does not appear, so this line is itself the check of the log.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression("writeMcuHwSwRef\\(\\): failed to write file <.*/log/McuHwSwRef.json>"));
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // The failed write must not affect the identity in memory, which stays valid and readable.
        QVERIFY(link.driver.isProductIdValid());
        QCOMPARE(link.driver.productId(), QString("ZYR-MCU"));
    }

    void clearedAliveBitKeepsMcuNotAlive()
    {
        Link link(false);
        // The simulator goes on answering and only reports that it does not see the HMI as alive.
        // An acknowledged status and a valid MCU status are then not enough for the driver.
        link.sim.setReportHmiAlive(false);
        link.driver.open();
        MCU_TRY_VERIFY(link.driver.isMcuStatusValid() && link.driver.isHmiStatusAcknowledged());
        QVERIFY(!link.driver.isMcuAlive());
        // Nothing but status messages goes out while the MCU is not alive.
        QVERIFY(link.commands().isEmpty());

        // No reopening is needed: the periodic status exchange brings the changed bit to the
        // driver.
        link.sim.setReportHmiAlive(true);
        MCU_TRY_VERIFY(link.driver.isMcuAlive());
    }

    void silentMcuDiesAfterAliveTimeout()
    {
        // Declared before the link because restartOnAck() keeps a reference to it in a lambda
        // connected to the driver; the clock has to outlive that connection.
        QElapsedTimer sinceAck;
        Link link;
        // Eight times the 50 ms status interval of the link, so some slow answers do not end the
        // link before the simulator is silenced.
        link.driver.setAliveTimeout(400);
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QSignalSpy alive(&link.driver, &McuDriver::mcuAliveChanged);
        QTest::ignoreMessage(QtCriticalMsg, "McuDriver::updateMcuAlive() MCU died!");

        // Connected before the silence begins, so that the clock is restarted by the last
        // acknowledgement that still gets through.
        McuTest::restartOnAck(link.driver, sinceAck);
        link.sim.setSilent(true);
        MCU_TRY_COMPARE(alive.count(), 1);
        // Not before the time-out; a loaded machine may take a while to restart the clock.
        QVERIFY(sinceAck.elapsed() >= 300);
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        QVERIFY(!link.driver.isHmiStatusAcknowledged());
        QVERIFY(!link.driver.isMcuStatusValid());

        // Measurements become invalid but keep their last values; the board type stays.
        QVERIFY(!link.driver.isMotorInfoValid());
        QVERIFY(!link.driver.isMotorTempValid());
        QVERIFY(!link.driver.isMcuBoardTempValid());
        QVERIFY(!link.driver.isMotorDcBusVoltageValid());
        QVERIFY(!link.driver.isProductIdValid());
        QCOMPARE(link.driver.motorTemp(), SimMcu::DefaultMotorTemp);
        QCOMPARE(link.driver.productId(), QString("ZYR-MCU"));
        QVERIFY(link.driver.isMcuBoardTypeValid());

        // The MCU comes back: a fresh handshake.
        link.sim.setSilent(false);
        // The validity flags checked above are down, so this wait cannot pass on old state:
        // measurements and identity must all have been fetched again.
        QVERIFY(McuTest::waitForLinkUp(link.driver));
    }

    // Board type 1 reports voltage faults as AC faults, types 2 and 3 as DC faults. The MCU uses
    // the same two bits for all of them, which gives six rows.
    void voltageFaultsFollowBoardType_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("expected");

        const char* props[2][2] = { { "faultStatusAcOverVoltage", "faultStatusAcUnderVoltage" },
                                    { "faultStatusDcOverVoltage", "faultStatusDcUnderVoltage" } };
        for (int boardType = 1; boardType <= 3; ++boardType) {
            // Picks the row of the table: board 2 gives dc = 1, so its under-voltage is expected
            // in props[1][1], faultStatusDcUnderVoltage.
            const int dc = boardType == 1 ? 0 : 1;
            QTest::addRow("board %d over-voltage", boardType)
                << boardType << int(SimMcu::AcDcOverVoltage) << QString(props[dc][0]);
            QTest::addRow("board %d under-voltage", boardType)
                << boardType << int(SimMcu::AcDcUnderVoltage) << QString(props[dc][1]);
        }
    }

    void voltageFaultsFollowBoardType()
    {
        QFETCH(int, boardType);
        QFETCH(int, flag);
        QFETCH(QString, expected);

        Link link(false);
        // Set before open() because the driver asks for the type at link up and interprets the
        // shared voltage bits by it.
        link.sim.setBoardType(boardType);
        link.driver.open();
        QVERIFY(McuTest::waitForLinkUp(link.driver));

        link.sim.setStatusFlag(SimMcu::StatusFlag(flag), true);
        ZYR_TRY_VERIFY(link.driver.property(expected.toLatin1()).toBool(), 10000);
        // The three other voltage properties must stay false. An unknown property name would also
        // read as false, so these names have to match the driver's exactly.
        for (const char* other : { "faultStatusAcOverVoltage", "faultStatusAcUnderVoltage", "faultStatusDcOverVoltage",
                                   "faultStatusDcUnderVoltage" }) {
            if (expected != other)
                QVERIFY2(!link.driver.property(other).toBool(), other);
        }
        link.sim.setStatusFlag(SimMcu::StatusFlag(flag), false);
        ZYR_TRY_VERIFY(!link.driver.property(expected.toLatin1()).toBool(), 10000);
    }

    void everyStatusFlagReachesItsProperty_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("property");

        for (const auto& flag : McuTest::statusFlagProperties())
            QTest::newRow(flag.second) << int(flag.first) << QString(flag.second);
    }

    void everyStatusFlagReachesItsProperty()
    {
        QFETCH(int, flag);
        QFETCH(QString, property);

        // The simulator's default board is type 1, which is why the table can name the AC
        // properties for the two voltage bits.
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // Looked up by name, so that one test body can find and spy on the notify signal of
        // whichever property the row names.
        const QMetaProperty meta
            = link.driver.metaObject()->property(link.driver.metaObject()->indexOfProperty(property.toLatin1()));
        QVERIFY(meta.isValid() && meta.hasNotifySignal());
        QSignalSpy spy(&link.driver, meta.notifySignal());

        link.sim.setStatusFlag(SimMcu::StatusFlag(flag), true);
        ZYR_TRY_VERIFY(spy.count() >= 1, 10000);
        // The wait accepts one or more signals; this exact count then catches a change that was
        // announced twice.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(meta.read(&link.driver).toBool());
        // Only this flag changed.
        const QMetaObject* mo = link.driver.metaObject();
        // Starting at propertyOffset() leaves out the properties inherited from base classes.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QString name = mo->property(i).name();
            if ((name.startsWith("systemStatus") || name.startsWith("faultStatus")) && name != property)
                QVERIFY2(!mo->property(i).read(&link.driver).toBool(), qPrintable(name));
        }

        link.sim.setStatusFlag(SimMcu::StatusFlag(flag), false);
        // Clearing the bit must be announced as well, with exactly one further signal that carries
        // false.
        ZYR_TRY_VERIFY(spy.count() >= 2, 10000);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QVERIFY(link.driver.isMcuAlive());
    }

    void boardTypeInvalidAfterUnansweredRequest()
    {
        Link link;
        // Keeps the wait for the unanswered board type request short later in the case.
        link.driver.setRequestTimeout(200);
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QCOMPARE(link.driver.mcuBoardTypeString(), QString("IPM 230V"));

        // Next link up: the board type request stays unanswered.
        link.sim.setIgnoredRequest(18, true);
        // The new type would show if an answer got through after all. The driver still giving 1 at
        // the end proves that the old number was kept.
        link.sim.setBoardType(3);
        // Ends the alive state without silencing the simulator, so the next link up repeats the
        // requests while only the board type goes unanswered.
        link.sim.setReportHmiAlive(false);
        MCU_TRY_VERIFY(!link.driver.isMcuAlive());
        QSignalSpy typeChanged(&link.driver, &McuDriver::mcuBoardTypeChanged);
        link.sim.setReportHmiAlive(true);
        MCU_TRY_VERIFY(link.driver.isMcuAlive());
        MCU_TRY_VERIFY(!link.driver.isMcuBoardTypeValid());
        // The text follows the validity flag, whereas the number keeps its last value; callers of
        // mcuBoardType() therefore need to look at isMcuBoardTypeValid() too.
        QCOMPARE(link.driver.mcuBoardTypeString(), QString("Invalid"));
        QCOMPARE(link.driver.mcuBoardType(), 1);
        QVERIFY(typeChanged.count() >= 1);
    }

    void switchingCommunicationOffResetsEverything()
    {
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // Raises a fault first, so that its reset further down is a real change and not just the
        // initial value.
        link.sim.setStatusFlag(SimMcu::HallSensor, true);
        MCU_TRY_VERIFY(link.driver.isFaultStatusHallSensor());

        QSignalSpy alive(&link.driver, &McuDriver::mcuAliveChanged);
        // Takes effect within the call: the checks that follow do not run the event loop in
        // between.
        link.driver.setCommunicationEnabled(false);
        QVERIFY(!link.driver.upppMcu()->isOpen());
        QCOMPARE(alive.count(), 1);
        QVERIFY(!link.driver.isMcuAlive());
        QVERIFY(!link.driver.isHmiStatusAcknowledged());
        QVERIFY(!link.driver.isMcuStatusValid());
        QVERIFY(!link.driver.isProductIdValid());
        QCOMPARE(link.driver.productId(), QString());
        QCOMPARE(link.driver.serialNo(), QString());
        // Unlike after an alive time-out, the last values are dropped here: temperatures go to
        // -50, the other measurements to 0 and the texts to empty.
        QCOMPARE(link.driver.motorTemp(), -50);
        QCOMPARE(link.driver.mcuBoardTemp(), -50);
        QCOMPARE(link.driver.motorDcBusVoltage(), ushort(0));
        QCOMPARE(link.driver.motorCurrent(), ushort(0));
        QCOMPARE(link.driver.motorSpeed(), ushort(0));
        QVERIFY(!link.driver.isFaultStatusHallSensor());
        QVERIFY(!link.driver.isSystemStatusHmiAlive());
        // The board type is kept.
        QVERIFY(link.driver.isMcuBoardTypeValid());

        // Nothing leaves the closed stack, although the status trigger keeps running.
        link.tap.clear();
        QSignalSpy hmiStatus(&link.driver, &McuDriver::msgHmiStatusFinished);
        // Each attempt still ends with its finished signal although the stack is closed, so two of
        // them prove that the trigger has fired and sent nothing.
        MCU_TRY_VERIFY(hmiStatus.count() >= 2);
        QVERIFY(link.tap.sent.isEmpty());

        link.driver.setCommunicationEnabled(true);
        QVERIFY(McuTest::waitForLinkUp(link.driver));
    }

    // Answer type 2 is a NACK and type 0 an HMI status. In both rows the driver first acknowledges
    // the request itself.
    void requestsFromMcu_data()
    {
        QTest::addColumn<int>("requestedType");
        QTest::addColumn<int>("answerType");

        QTest::newRow("motor temperature is refused") << 7 << 2;
        QTest::newRow("status is answered with an HMI status") << 0 << 0;
    }

    void requestsFromMcu()
    {
        QFETCH(int, requestedType);
        QFETCH(int, answerType);

        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // Pushes the periodic status out of the test's time span; otherwise it could be taken for
        // the answer to the status request.
        link.driver.setHmiStatusInterval(60000);
        // Lets a running exchange finish before the simulator sends its request.
        MCU_TRY_VERIFY(!link.driver.upppMcu()->isServerMsgInProgress());
        QSignalSpy requests(link.driver.upppMcu(), &UpppLevel3::requestReceived);
        QSignalSpy received(&link.sim, &SimMcu::frameReceived);
        link.sim.sendRequest(requestedType);

        MCU_TRY_COMPARE(requests.count(), 1);
        const int requestId = requests.at(0).at(0).toInt();
        QCOMPARE(requests.at(0).at(1).toInt(), requestedType);
        // The ACK of an earlier MCU status may still be on its way ahead of the answers.
        const auto indexOf = [&](int type, int from) {
            // ACK and NACK must carry the id of the request. An HMI status is matched by its type
            // alone, since the id is not compared for type 0.
            for (int i = qMax(from, 0); i < received.count(); ++i) {
                if (received.at(i).at(0).toInt() == type && (type == 0 || received.at(i).at(1).toInt() == requestId))
                    return i;
            }
            return -1;
        };
        MCU_TRY_VERIFY(indexOf(1, 0) >= 0 && indexOf(answerType, indexOf(1, 0) + 1) >= 0);
        // The search starts behind the ACK, so an answer that came before it would not count.
        const QList<QVariant> answer = received.at(indexOf(answerType, indexOf(1, 0) + 1));
        // The refusal carries the code 05; the HMI status carries 01 for "acknowledged", as the
        // link is up.
        QCOMPARE(answer.at(2).toByteArray(), hex(answerType == 2 ? "05" : "01"));
    }

    void configurationBeforeLinkUpGoesOutAtLinkUp()
    {
        Link link(false);
        QSignalSpy finished(&link.driver, &McuDriver::msgMotorConfigFinished);
        // Set while the stack is still closed: the driver has to keep the values and send them in
        // place of its defaults.
        link.driver.setMcuConfig(1200, 1000, 300, 300);
        link.driver.open();
        QVERIFY(link.commands().isEmpty());
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        MCU_TRY_COMPARE(finished.count(), 1);
        QCOMPARE(link.sim.maxMotorSpeed(), 1200u);
        QCOMPARE(link.sim.nominalMotorSpeed(), 1000u);
        QCOMPARE(link.sim.accelerationTime(), 300u);
        QCOMPARE(link.sim.decelerationTime(), 300u);
        // Exactly one configuration, so the defaults did not go out ahead of the stored values.
        QCOMPARE(link.countSent(6), 1);

        // With the link up the new values are sent without another handshake. All four differ from
        // the earlier ones, so the values compared below cannot be left over.
        link.driver.setMcuConfig(1400, 1300, 250, 150);
        MCU_TRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QCOMPARE(link.sim.maxMotorSpeed(), 1400u);
        QCOMPARE(link.sim.decelerationTime(), 150u);
    }

    void motorCommandsNeedAliveMcu()
    {
        Link link(false);
        // Silent before open(), so no acknowledgement can make the driver alive during the case.
        link.sim.setSilent(true);
        link.driver.open();
        QVERIFY(!link.driver.manualMotorStart());
        QVERIFY(!link.driver.manualMotorStop());
        QVERIFY(!link.driver.timedMotorStart(1000));

        // A reset is queued anyway, but level 3 refuses it while the MCU is not alive.
        QSignalSpy reset(&link.driver, &McuDriver::msgResetFinished);
        QVERIFY(link.driver.resetMcu());
        // No wait is needed: the refusal is reported from within resetMcu(), before it returns.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(reset.at(0).at(0).toBool(), false);
        QVERIFY(link.commands().isEmpty());
    }

    void manualStartAndStop()
    {
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QSignalSpy running(&link.driver, &McuDriver::systemStatusMotorRunningChanged);
        QSignalSpy actuation(&link.driver, &McuDriver::msgMotorActuationFinished);

        QVERIFY(link.driver.manualMotorStart());
        MCU_TRY_VERIFY(link.driver.isSystemStatusMotorRunning());
        MCU_TRY_COMPARE(actuation.count(), 1);
        QCOMPARE(actuation.at(0).at(0).toBool(), true);
        // Type 4 is the motor command; payload 01 starts the motor and 00 stops it.
        QCOMPARE(link.countSent(4, hex("01")), 1);

        QVERIFY(link.driver.manualMotorStop());
        MCU_TRY_VERIFY(!link.driver.isSystemStatusMotorRunning());
        // One change to running and one back; any flicker in between would raise the count.
        QCOMPARE(running.count(), 2);
        QVERIFY(!link.driver.isFaultInconsistentMotorActuation());
        MCU_TRY_COMPARE(actuation.count(), 2);
        QCOMPARE(link.countSent(4, hex("00")), 1);
    }

    void startNotFollowedRaisesFaultWithoutRepeat()
    {
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // The simulator still takes the command but its motor stays off, so command and reported
        // state disagree.
        link.sim.setMotorFollowsCommands(false);
        QSignalSpy fault(&link.driver, &McuDriver::faultInconsistentMotorActuationChanged);

        QVERIFY(link.driver.manualMotorStart());
        MCU_TRY_COMPARE(fault.count(), 1);
        QCOMPARE(fault.at(0).at(0).toBool(), true);
        // Some HMI status rounds later still one start only.
        QSignalSpy hmiStatus(&link.driver, &McuDriver::msgHmiStatusFinished);
        MCU_TRY_VERIFY(hmiStatus.count() >= 4);
        // Without a payload argument countSent() counts starts and stops alike, so this also
        // excludes an automatic stop.
        QCOMPARE(link.countSent(4), 1);
    }

    void stopIsRepeatedUntilMotorStops()
    {
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        QVERIFY(link.driver.manualMotorStart());
        MCU_TRY_VERIFY(link.driver.isSystemStatusMotorRunning());

        // Switched off only once the motor runs, so that it keeps running in spite of the stop.
        link.sim.setMotorFollowsCommands(false);
        QVERIFY(link.driver.manualMotorStop());
        // The first stop and at least two repetitions. A start that is not followed is sent just
        // once, as the case above shows.
        MCU_TRY_VERIFY(link.countSent(4, hex("00")) >= 3);
        QVERIFY(link.driver.isFaultInconsistentMotorActuation());
        QVERIFY(link.driver.isSystemStatusMotorRunning());

        // No new stop is requested here; one of the driver's repetitions has to bring the motor to
        // rest and clear the fault.
        link.sim.setMotorFollowsCommands(true);
        MCU_TRY_VERIFY(!link.driver.isSystemStatusMotorRunning());
        MCU_TRY_VERIFY(!link.driver.isFaultInconsistentMotorActuation());
        // The repetition has stopped.
        const int stops = link.countSent(4, hex("00"));
        // One more stop is tolerated after the count was taken, as it may have been due already;
        // four further status rounds would show a repetition that goes on.
        QSignalSpy hmiStatus(&link.driver, &McuDriver::msgHmiStatusFinished);
        MCU_TRY_VERIFY(hmiStatus.count() >= 4);
        QVERIFY(link.countSent(4, hex("00")) <= stops + 1);
    }

    void timedRunEndsByItself()
    {
        Link link;
        QVERIFY(McuTest::waitForLinkUp(link.driver));
        // Both spies are in place before the start, because the run lasts just 300 ms and its
        // signals could otherwise be missed.
        QSignalSpy running(&link.driver, &McuDriver::systemStatusMotorRunningChanged);
        QSignalSpy timedRun(&link.driver, &McuDriver::msgMotorTimedRunFinished);

        QVERIFY(link.driver.timedMotorStart(300));
        MCU_TRY_COMPARE(timedRun.count(), 1);
        QCOMPARE(timedRun.at(0).at(0).toBool(), true);
        QCOMPARE(link.sim.lastTimedRunMs(), 300u);
        // Type 17 carries the duration in milliseconds as four bytes, lowest first: 300 is 0x012C
        // and travels as 2C 01 00 00.
        QCOMPARE(link.countSent(17, u32le(300)), 1);
        MCU_TRY_COMPARE(running.count(), 2);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        // The end of the run was the MCU's: the HMI sent no stop.
        QCOMPARE(link.countSent(4), 0);
    }
};

// An event loop without a GUI is enough here: the timers and the queued connections need a
// QCoreApplication, not a screen.
QTEST_GUILESS_MAIN(TstMcuDriver)
#include "tst_mcudriver.moc"
