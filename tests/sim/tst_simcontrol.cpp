#include "BoardSimulator.h"
#include "EventWait.h"
#include "SimControl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

class TstSimControl : public QObject
{
    Q_OBJECT

private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::newRow("press") << "press"
                               << "ok";
        QTest::newRow("release") << "release"
                                 << "ok";
        QTest::newRow("click") << "click 20"
                               << "ok";
        QTest::newRow("click, bad time") << "click soon"
                                         << "error: usage: click [ms]";
        QTest::newRow("invalid button") << "button invalid"
                                        << "ok";
        QTest::newRow("button, bad word") << "button broken"
                                          << "error: usage: button valid|invalid";
        QTest::newRow("pongs off") << "pongs off"
                                   << "ok";
        QTest::newRow("pongs, bad word") << "pongs maybe"
                                         << "error: usage: pongs on|off";
        QTest::newRow("acks off") << "ACKS 0"
                                  << "ok";
        QTest::newRow("pace on") << "pace on"
                                 << "ok";
        QTest::newRow("drop") << "drop 0.25"
                              << "ok";
        QTest::newRow("drop, above one") << "drop 2"
                                         << "error: usage: drop <rate 0..1>";
        QTest::newRow("corrupt") << "corrupt 0.01"
                                 << "ok";
        QTest::newRow("repeat") << "repeat 0.5"
                                << "ok";
        QTest::newRow("delay") << "delay 1 5"
                               << "ok";
        QTest::newRow("delay, reversed") << "delay 5 1"
                                         << "error: usage: delay <minMs> <maxMs>";
        QTest::newRow("faults off") << "faults off"
                                    << "ok";
        QTest::newRow("seed") << "seed 9"
                              << "ok";
        QTest::newRow("corrupt next") << "corrupt-next 2"
                                      << "ok";
        QTest::newRow("ntc") << "ntc 1875"
                             << "ok";
        QTest::newRow("ntc invalid") << "ntc 1875 invalid"
                                     << "ok";
        QTest::newRow("ntc, no number") << "ntc hot"
                                        << "error: usage: ntc <adc> [invalid]";
        QTest::newRow("eeprom") << "eeprom P-1 S-2"
                                << "ok";
        QTest::newRow("eeprom, one text") << "eeprom P-1"
                                          << "error: usage: eeprom <productNo> <serialNo>";
        QTest::newRow("firmware") << "firmware 2.0.0"
                                  << "ok";
        QTest::newRow("update version") << "update-version 3.0.0"
                                        << "ok";
        QTest::newRow("update fail") << "update-fail"
                                     << "ok";
        QTest::newRow("update hold") << "update-hold finish"
                                     << "ok";
        QTest::newRow("update hold off") << "update-hold off"
                                         << "ok";
        QTest::newRow("update hold, no command") << "update-hold restart"
                                                 << "error: usage: update-hold begin|data|finish|off";
        QTest::newRow("stepper fault") << "stepper-fault on"
                                       << "ok";
        QTest::newRow("pdu") << "pdu on"
                             << "ok";
        QTest::newRow("pdu fault") << "pdu-fault off"
                                   << "ok";
        QTest::newRow("status") << "status"
                                << "ok";
        QTest::newRow("restart") << "restart 10"
                                 << "ok";
        QTest::newRow("json") << "json {\"msgType\": \"GetInfo\"}"
                              << "ok";
        QTest::newRow("ddd") << "ddd 412.5"
                             << "ok";
        QTest::newRow("ddd, no number") << "ddd wide"
                                        << "error: usage: ddd <units>";
        QTest::newRow("ddd sweep") << "ddd-sweep 800 4000"
                                   << "ok";
        QTest::newRow("ddd sweep, no time") << "ddd-sweep 800"
                                            << "error: usage: ddd-sweep <units> <ms>";
        QTest::newRow("ddd freeze") << "ddd-freeze fine on"
                                    << "ok";
        QTest::newRow("ddd break") << "ddd-break coarse off"
                                   << "ok";
        QTest::newRow("ddd break, no sensor") << "ddd-break both on"
                                              << "error: usage: ddd-break coarse|fine on|off";
        QTest::newRow("ddd noise") << "ddd-noise 2.5"
                                   << "ok";
        QTest::newRow("ddd noise, negative") << "ddd-noise -1"
                                             << "error: usage: ddd-noise <tenths of a degree>";
        QTest::newRow("json, empty") << "json"
                                     << "error: usage: json <document>";
        QTest::newRow("unknown") << "fly"
                                 << "error: unknown command fly";
        QTest::newRow("comment") << "# nothing"
                                 << "";
        QTest::newRow("blank") << "   "
                               << "";
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        BoardSimulator sim;
        SimControl control(&sim);
        QCOMPARE(control.execute(command), reply);
    }

    void commandsReachTheBoard()
    {
        BoardSimulator sim;
        SimControl control(&sim);
        EspBoardSim* esp = sim.esp();

        control.execute(QStringLiteral("press"));
        QVERIFY(esp->isButtonPressed());
        control.execute(QStringLiteral("click 20"));
        QVERIFY(esp->isButtonPressed());
        QTRY_VERIFY(!esp->isButtonPressed());

        control.execute(QStringLiteral("pongs off"));
        control.execute(QStringLiteral("acks off"));
        QVERIFY(!esp->pongsEnabled());
        QVERIFY(!esp->acksEnabled());

        control.execute(QStringLiteral("drop 0.25"));
        control.execute(QStringLiteral("corrupt 0.125"));
        control.execute(QStringLiteral("delay 2 6"));
        for (SimChannel* channel : { sim.line()->toHmi(), sim.line()->fromHmi() }) {
            QCOMPARE(channel->faults().dropRate, 0.25);
            QCOMPARE(channel->faults().corruptRate, 0.125);
            QCOMPARE(channel->faults().minDelayMs, 2);
            QCOMPARE(channel->faults().maxDelayMs, 6);
        }
        control.execute(QStringLiteral("faults off"));
        QVERIFY(sim.line()->toHmi()->faults().isClean());
        QVERIFY(sim.line()->fromHmi()->faults().isClean());

        control.execute(QStringLiteral("pace on"));
        QVERIFY(sim.line()->toHmi()->isPaced());
        QVERIFY(sim.line()->fromHmi()->isPaced());

        control.execute(QStringLiteral("ntc 1875"));
        QCOMPARE(esp->ntcReading(), 1875u);
        control.execute(QStringLiteral("eeprom P-1 S-2"));
        QCOMPARE(esp->eepromProductNo(), QByteArray("P-1"));
        QCOMPARE(esp->eepromSerialNo(), QByteArray("S-2"));
        control.execute(QStringLiteral("firmware 2.0.0"));
        QCOMPARE(esp->swUpdate().firmwareVersion, QStringLiteral("2.0.0"));
        control.execute(QStringLiteral("update-hold data"));
        QCOMPARE(esp->swUpdate().holdCommand, ZyrProtocol::Payload::SwUpdateCmd::Data);
        control.execute(QStringLiteral("update-hold off"));
        QCOMPARE(esp->swUpdate().holdCommand, ZyrProtocol::Payload::SwUpdateCmd::None);
        control.execute(QStringLiteral("stepper-fault on"));
        QVERIFY(esp->stepper().faultPinActive);
        control.execute(QStringLiteral("pdu on"));
        QVERIFY(esp->dcHall().present);
        control.execute(QStringLiteral("restart 20"));
        QVERIFY(esp->isRestarting());
        QTRY_VERIFY(!esp->isRestarting());
    }

    void stateIsJsonWithoutPasswords()
    {
        BoardSimulator sim;
        SimControl control(&sim);
        // A configuration with passwords, as the HMI would send it.
        QVERIFY(sim.open());
        auto* config = new ZyrProtocol::Payload::WifiConfig;
        config->wifiMode().setValue(ZyrProtocol::Payload::WifiMode::MODE_AP);
        config->apSsid().setValue("Zyr");
        config->apPassword().setValue("very-secret");
        config->staPassword().setValue("other-secret");
        ZyrProtocol::MessageFrame frame;
        frame.driverId().setValue(ZyrProtocol::DriverId::Wifi);
        frame.msgCounter().setValue(1);
        frame.payloadRef().setValue(std::unique_ptr<ZyrProtocol::Payload::MessagePayload>(config));
        ZyrProtocol::Serializer serializer;
        serializer.serialize(frame);
        sim.esp()->receiveBytes(serializer.serializedData());
        QVERIFY(sim.esp()->wifi().configured);

        const QString state = control.execute(QStringLiteral("state"));
        QVERIFY(!state.contains(QStringLiteral("secret")));
        const QJsonObject json = QJsonDocument::fromJson(state.toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("pty")).toString(), sim.portName());
        QCOMPARE(json.value(QStringLiteral("wifi")).toObject().value(QStringLiteral("apSsid")).toString(),
                 QStringLiteral("Zyr"));
        QCOMPARE(json.value(QStringLiteral("stepper")).toObject().value(QStringLiteral("running")).toBool(), false);
        QCOMPARE(json.value(QStringLiteral("firmware")).toString(), QStringLiteral("1.0.0"));
        QCOMPARE(json.value(QStringLiteral("updateAnswersHeld")).toInt(-1), 0);
        QVERIFY(json.contains(QStringLiteral("spotLight")));
    }

    void quitAndExtensions()
    {
        BoardSimulator sim;
        SimControl control(&sim);
        QStringList seen;
        control.addCommand(QStringLiteral("mcu-fault"), QStringLiteral("mcu-fault <bit> on|off"),
                           [&](const QStringList& args) {
                               seen = args;
                               return args.size() == 2 ? QString() : QStringLiteral("error: usage");
                           });
        QCOMPARE(control.execute(QStringLiteral("mcu-fault 3 on")), QStringLiteral("ok"));
        QCOMPARE(seen, (QStringList{ QStringLiteral("3"), QStringLiteral("on") }));
        QCOMPARE(control.execute(QStringLiteral("mcu-fault")), QStringLiteral("error: usage"));
        QVERIFY(control.execute(QStringLiteral("help")).contains(QStringLiteral("mcu-fault <bit> on|off")));

        QSignalSpy quit(&control, &SimControl::quitRequested);
        QCOMPARE(control.execute(QStringLiteral("quit")), QStringLiteral("ok"));
        ZYR_TRY_VERIFY(quit.count() >= 1, 10000);
    }
};

QTEST_GUILESS_MAIN(TstSimControl)
#include "tst_simcontrol.moc"
