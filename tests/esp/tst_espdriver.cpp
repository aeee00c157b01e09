#include "At24c16Driver.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspSwUpdateDriver.h"
#include "EspSystemDriver.h"
#include "EspTestSupport.h"
#include "NtcTempDriver.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "WifiDriver.h"

#include <QPointer>

#include <memory>

namespace {

// Stands in for the web API's driver 11: sends one frame at each link-up.
class WebEndpoint : public EspDeviceDriver
{
public:
    WebEndpoint()
        : EspDeviceDriver(DriverId::HttpServer)
    {
    }
    // Runs at the loss of the link as well as at link-up, so the message is queued only for alive
    // == true.
    void processAlive(bool alive) override
    {
        if (!alive)
            return;
        auto message = std::make_unique<Payload::JsonMessage>();
        message->json().setValue("{\"msgType\":\"Hello\"}");
        send(std::move(message));
    }
    // Without this override the base class hook would run, which merely logs that it was not
    // overloaded.
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override { ackFrame(frame); }
};

// Returns a driver that is not attached to a stack yet: the caller owns it and has to call
// create(). Ids without a case, such as Mcu and HttpServer, give null.
std::unique_ptr<EspDeviceDriver> makeDriver(int id)
{
    switch (DriverId(id)) {
    case DriverId::System:
        return std::make_unique<EspSystemDriver>(DriverId::System);
    case DriverId::PduDcHallMotor:
        return std::make_unique<EspDcHallMotorDriver>(DriverId::PduDcHallMotor, QStringLiteral("PduDcHallMotor"));
    case DriverId::AgsaStepperMotor:
        return std::make_unique<EspStepperMotorDriver>(DriverId::AgsaStepperMotor, QStringLiteral("AgsaStepperMotor"));
    case DriverId::At24c16:
        return std::make_unique<At24c16Driver>(DriverId::At24c16);
    case DriverId::SpotLight:
        return std::make_unique<SpotLightDriver>(DriverId::SpotLight);
    case DriverId::StartStopButton:
        return std::make_unique<StartStopButtonDriver>(DriverId::StartStopButton);
    case DriverId::StartStopLight:
        return std::make_unique<StartStopLightDriver>(DriverId::StartStopLight);
    case DriverId::NtcTemp:
        return std::make_unique<NtcTempDriver>(DriverId::NtcTemp);
    case DriverId::Wifi:
        return std::make_unique<WifiDriver>(DriverId::Wifi);
    case DriverId::SwUpdate:
        return std::make_unique<EspSwUpdateDriver>(DriverId::SwUpdate);
    default:
        return nullptr;
    }
}

} // namespace

class TstEspDriver : public QObject
{
    Q_OBJECT

private slots:
    // The log count of 3 is one line for each refused call, so the short send, the full send and
    // replyAck all report the missing stack, and none reports it twice.
    void sendWithoutStackIsRefused()
    {
        EspDeviceDriver driver(DriverId::SpotLight);
        LogCapture log;
        QVERIFY(!driver.send(std::make_unique<Payload::PwmFadeIn>()));
        QVERIFY(!driver.send(DriverId::SpotLight, 1, 0, std::make_unique<Payload::PwmFadeIn>()));
        QVERIFY(!driver.replyAck(DriverId::SpotLight, 1, 0));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspDeviceDriver::send() protocol stack is null")), 3);
        QCOMPARE(driver.protocolStack(), nullptr);
    }

    // The port stays closed here. The driver is attached all the same, so that the null payload is
    // what gets refused and not a missing stack as in the test before.
    void nullPayloadAndBaseHooks()
    {
        DriverLink<EspDeviceDriver> link(DriverId::SpotLight);
        EspDeviceDriver& driver = link.driver;
        LogCapture log;
        QVERIFY(!driver.send(DriverId::SpotLight, 1, 0, nullptr));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspDeviceDriver::send() illegal null pointer")), 1);
        driver.processMessageFrame(ZyrProtocol::MessageFrame());
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspDeviceDriver::processMessageFrame not overloaded")), 1);
        QCOMPARE(link.stack.registeredDriver(DriverId::SpotLight), &driver);
    }

    // The two lights refuse with NotSupported, the other drivers listed with UnexpectedPayload. A
    // new driver needs a case in makeDriver() as well as a row here.
    void unhandledPayloadIsRejected_data()
    {
        QTest::addColumn<int>("driverId");
        QTest::addColumn<int>("payloadType");
        QTest::addColumn<int>("reason");
        const int unexpected = int(Payload::Nack::UnexpectedPayload);
        const int notSupported = int(Payload::Nack::NotSupported);
        QTest::newRow("system") << int(DriverId::System) << int(PayloadType::AdcStatus) << unexpected;
        QTest::newRow("DC hall") << int(DriverId::PduDcHallMotor) << int(PayloadType::StepperMotorStatus) << unexpected;
        QTest::newRow("stepper") << int(DriverId::AgsaStepperMotor) << int(PayloadType::DcHallStatus) << unexpected;
        QTest::newRow("EEPROM") << int(DriverId::At24c16) << int(PayloadType::DiscreteStatus) << unexpected;
        QTest::newRow("button") << int(DriverId::StartStopButton) << int(PayloadType::AdcStatus) << unexpected;
        QTest::newRow("NTC") << int(DriverId::NtcTemp) << int(PayloadType::DiscreteStatus) << unexpected;
        QTest::newRow("Wi-Fi") << int(DriverId::Wifi) << int(PayloadType::WifiConfig) << unexpected;
        QTest::newRow("update") << int(DriverId::SwUpdate) << int(PayloadType::SwUpdateCommand) << unexpected;
        QTest::newRow("spot light") << int(DriverId::SpotLight) << int(PayloadType::DiscreteStatus) << notSupported;
        // A PWM command is refused too when it comes from the board.
        QTest::newRow("spot light, its own payload")
            << int(DriverId::SpotLight) << int(PayloadType::PwmSetDuty) << notSupported;
        QTest::newRow("button light") << int(DriverId::StartStopLight) << int(PayloadType::AdcStatus) << notSupported;
    }

    void unhandledPayloadIsRejected()
    {
        QFETCH(int, driverId);
        QFETCH(int, payloadType);
        QFETCH(int, reason);
        SimLink link;
        // Declared after link, so it is destroyed before the stack it is attached to.
        std::unique_ptr<EspDeviceDriver> driver = makeDriver(driverId);
        QVERIFY(driver);
        driver->create(&link.stack);
        QVERIFY(link.openAlive());

        // The repeat counter is 2 because a Nack that merely carried 0 would otherwise pass
        // unnoticed. answerTo() matches on driver and counter, so 7001 must not be a counter the
        // board uses for an ordinary frame to this driver.
        link.esp()->sendRawFrame(DriverId(driverId), 7001, 2,
                                 Payload::createPayload(PayloadType(payloadType)).release());
        const EspBoardSim::Frame answer = link.answerTo(DriverId(driverId), 7001);
        // Compared first because a failed QCOMPARE leaves the function: the payload is read as a
        // Nack only once the type is known to be one.
        QCOMPARE(answer.type, PayloadType::Nack);
        QCOMPARE(answer.repeatCounter, quint8(2));
        QCOMPARE(int(answer.as<Payload::Nack>()->nackReason().value()), reason);
    }

    void ackEchoesTheRepeatCounter_data()
    {
        QTest::addColumn<int>("repeatCounter");
        QTest::newRow("first") << 0;
        QTest::newRow("second") << 1;
        QTest::newRow("third") << 2;
    }

    // The row "third" sends repeat counter 2 with no earlier sending of 7100 and still expects an
    // Ack carrying 2. Each row opens a fresh link, so reusing 7100 does not make it a repeat of
    // the previous row's frame.
    void ackEchoesTheRepeatCounter()
    {
        QFETCH(int, repeatCounter);
        DriverLink<StartStopButtonDriver> link(DriverId::StartStopButton);
        QVERIFY(link.openAlive());
        auto* status = new Payload::DiscreteStatus;
        status->valid().setValue(true);
        link.esp()->sendRawFrame(DriverId::StartStopButton, 7100, quint8(repeatCounter), status);
        const EspBoardSim::Frame answer = link.answerTo(DriverId::StartStopButton, 7100);
        QCOMPARE(answer.type, PayloadType::Ack);
        QCOMPARE(int(answer.repeatCounter), repeatCounter);
    }

    void espDriverOwnsOneDriverPerId()
    {
        EspDriver esp;
        QCOMPARE(esp.systemDriver()->driverId(), DriverId::System);
        QCOMPARE(esp.pduDcHallMotorDriver()->driverId(), DriverId::PduDcHallMotor);
        QCOMPARE(esp.pduDcHallMotorDriver()->name(), QStringLiteral("PduDcHallMotor"));
        QCOMPARE(esp.agsaStepperMotorDriver()->driverId(), DriverId::AgsaStepperMotor);
        QCOMPARE(esp.agsaStepperMotorDriver()->name(), QStringLiteral("AgsaStepperMotor"));
        QCOMPARE(esp.at24c16Driver()->driverId(), DriverId::At24c16);
        QCOMPARE(esp.spotLightDriver()->driverId(), DriverId::SpotLight);
        QCOMPARE(esp.startStopButtonDriver()->driverId(), DriverId::StartStopButton);
        QCOMPARE(esp.startStopLightDriver()->driverId(), DriverId::StartStopLight);
        QCOMPARE(esp.ntcTempDriver()->driverId(), DriverId::NtcTemp);
        QCOMPARE(esp.wifiDriver()->driverId(), DriverId::Wifi);
        QCOMPARE(esp.swUpdateDriver()->driverId(), DriverId::SwUpdate);
        QCOMPARE(esp.httpServerDriver(), nullptr);
        QCOMPARE(esp.jsonApi(), nullptr);
        QVERIFY(!esp.isConnected());
        // Constructing EspDriver makes the drivers but registers none with the stack; create()
        // does that.
        QCOMPARE(esp.protocolStack()->registeredDriver(DriverId::SpotLight), nullptr);

        esp.create();
        QCOMPARE(esp.espMcuDriver()->driverId(), DriverId::Mcu);
        QVERIFY(esp.espMcuDriver()->mcuDriver());
        // HttpServer is left out because its driver comes in through setWebApi(), which this test
        // does not call.
        for (int id = 1; id <= 12; ++id) {
            if (id == int(DriverId::HttpServer))
                continue;
            QVERIFY2(esp.protocolStack()->registeredDriver(DriverId(id)), QByteArray::number(id));
            QCOMPARE(esp.protocolStack()->registeredDriver(DriverId(id))->driverId(), DriverId(id));
        }
    }

    void linkUpRunsInAttachOrder()
    {
        TestRoot root;
        BoardSimulator sim;
        QVERIFY(sim.open());
        auto* esp = new EspDriver;
        auto ownedWeb = std::make_unique<WebEndpoint>();
        auto ownedJsonApi = std::make_unique<QObject>();
        // Taken before the unique_ptrs are moved away. A QPointer turns null when its object is
        // destroyed, which is how the end of the test sees who deleted them.
        QPointer<WebEndpoint> web = ownedWeb.get();
        QPointer<QObject> jsonApi = ownedJsonApi.get();
        int attached = 0;
        // The callback attaches the endpoint to the stack, and it has run exactly once by the time
        // create() returns.
        esp->setWebApi(std::move(ownedWeb), std::move(ownedJsonApi), [&](EspProtocolStack* stack) {
            ++attached;
            web->create(stack);
        });
        esp->protocolStack()->setPingInterval(50);
        esp->create();
        QCOMPARE(attached, 1);
        QCOMPARE(esp->httpServerDriver(), web.data());
        QCOMPARE(esp->jsonApi(), jsonApi.data());

        // Turns true only if the board sends a Pong while isConnected() already holds and
        // connectedChanged has not come yet. This proves that the signal follows the state with a
        // delay; the 50 ms ping interval makes a Pong fall into that gap.
        bool connectedEarly = false;
        QSignalSpy connected(esp, &EspDriver::connectedChanged);
        // The main state machine's reaction: host info to the board.
        connect(esp, &EspDriver::connectedChanged, esp, [&](bool up) {
            if (up) {
                EspProtocolStack* stack = esp->protocolStack();
                // HostInfo is expected ahead of the drivers' own link-up frames, so
                // connectedChanged has to be emitted before the drivers queue theirs.
                stack->queueMessageFrame(DriverId::Broadcast, stack->incMsgCounter(), 0,
                                         std::make_unique<Payload::HostInfo>());
            }
        });
        connect(sim.esp(), &EspBoardSim::pongSent, esp, [&] {
            if (esp->isConnected() && connected.isEmpty())
                connectedEarly = true;
        });
        QVERIFY(esp->protocolStack()->openPort(sim.portName()));
        ZYR_TRY_VERIFY(connected.count() >= 1, 10000);
        QCOMPARE(connected.at(0).at(0).toBool(), true);
        QVERIFY(connectedEarly);

        // The JSON message is the last frame expected and the line keeps the order, so once it is
        // there the others have arrived too.
        ZYR_TRY_VERIFY(sim.esp()->receivedCount(PayloadType::JsonMessage) >= 1, 10000);
        // Only first transmissions count: a frame repeated on a slow machine, with repeat counter
        // 1, would otherwise appear twice and break the comparison.
        QVector<QPair<DriverId, PayloadType>> order;
        for (const EspBoardSim::Frame& frame : sim.esp()->receivedFrames()) {
            // The MCU link runs its own exchange through driver 10 whenever it likes.
            if (frame.repeatCounter == 0 && frame.type != PayloadType::Ping && frame.type != PayloadType::Ack
                && frame.type != PayloadType::Nack && frame.driverId != DriverId::Mcu)
                order.append({ frame.driverId, frame.type });
        }
        // Drivers without an entry queue nothing at link-up. The spot light's fader settings must
        // precede its fade-in, and the web endpoint comes last.
        const QVector<QPair<DriverId, PayloadType>> expected{
            { DriverId::Broadcast, PayloadType::RequestDriverStatus }, { DriverId::Broadcast, PayloadType::HostInfo },
            { DriverId::SpotLight, PayloadType::PwmFaderSettings },    { DriverId::SpotLight, PayloadType::PwmFadeIn },
            { DriverId::StartStopLight, PayloadType::PwmSetDuty },     { DriverId::Wifi, PayloadType::WifiConfig },
            { DriverId::HttpServer, PayloadType::JsonMessage },
        };
        QCOMPARE(order, expected);

        // Status reports reach the drivers.
        ZYR_TRY_VERIFY(esp->startStopButtonDriver()->buttonState() == StartStopButtonDriver::Released, 10000);
        // Both must be valid before the link is lost, or the checks for invalid values below would
        // pass without proving anything.
        ZYR_TRY_VERIFY(esp->at24c16Driver()->isValid() && esp->ntcTempDriver()->isCurrentTempValid(), 10000);

        // A loss is announced at once and reaches every driver.
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        // The port stays open and only the Pongs stop, so the stack has to notice the loss by its
        // alive time-out.
        sim.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(connected.size() == 2, 10000);
        QCOMPARE(connected.at(1).at(0).toBool(), false);
        // Checked without another wait: the drivers must have dropped their values by the time the
        // loss is seen here.
        QCOMPARE(esp->startStopButtonDriver()->buttonState(), StartStopButtonDriver::Invalid);
        QVERIFY(!esp->at24c16Driver()->isValid());
        QVERIFY(!esp->ntcTempDriver()->isCurrentTempValid());

        // Deleted by hand while sim still lives, to show that EspDriver owns both objects given to
        // setWebApi(). The pongSent lambda has esp as its context, so the connection ends with it.
        delete esp;
        QVERIFY(web.isNull());
        QVERIFY(jsonApi.isNull());
    }
};

QTEST_GUILESS_MAIN(TstEspDriver)
#include "tst_espdriver.moc"
