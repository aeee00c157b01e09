/*
 * Joins the simulated MCU to the board simulator and lets a tester steer it by text commands.
 * Bytes for the MCU enter through processMcuCommand() and its answers leave through
 * processMcuOutput(); both directions pass through the event loop, so neither side is called from
 * within the other. addControlCommands() registers handlers that check their arguments, then
 * change or read the MCU, the reply slicing or the factory test client. That client is created on
 * first use, and what it hears is collected in m_ktestState, which ktest-state prints as JSON.
 */
#include "SimMcuTunnel.h"

#include "SimControl.h"
#include "SimLog.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

#include <functional>

namespace {

// A message type, NACK reason or board type: 0 to 255, else -1.
int byteValue(const QString& word)
{
    bool ok = false;
    const int value = word.toInt(&ok);
    // toInt() gives 0 for text that is no number, so ok has to be tested too; otherwise "abc"
    // would pass as type 0.
    return ok && value >= 0 && value <= 255 ? value : -1;
}

// Registers a command with a single on/off argument. The handler keeps its own copies of usage and
// set, because it runs long after this call has returned.
void addSwitchCommand(SimControl* control, const QString& name, const std::function<void(bool)>& set)
{
    const QString usage = name + QStringLiteral(" <on|off>");
    control->addCommand(name, usage, [usage, set](const QStringList& args) {
        bool ok = args.size() == 1;
        const bool on = ok ? SimControl::parseSwitch(args.at(0), &ok) : false;
        if (!ok)
            return SimControl::usageError(usage);
        set(on);
        return QString();
    });
}

// "HopperDismounted", "hopperdismounted" and "hopper-dismounted" name the same flag.
int flagByName(const QString& name)
{
    // The names come from the Q_ENUM data, so a flag added to StatusFlag is found here without
    // further work. "board-over-temp" becomes "boardovertemp" and matches BoardOverTemp in lower
    // case. The result is the enumerator's value, not its index: BoardOverTemp is entry 6 but bit
    // 8.
    const QMetaEnum flags = QMetaEnum::fromType<SimMcu::StatusFlag>();
    const QString wanted = QString(name).remove(QLatin1Char('-')).toLower();
    for (int i = 0; i < flags.keyCount(); ++i) {
        if (QString::fromLatin1(flags.key(i)).toLower() == wanted)
            return flags.value(i);
    }
    return -1;
}

} // namespace

SimMcuTunnel::SimMcuTunnel(EspBoardSim* esp, QObject* parent)
    : QObject(parent)
    , m_esp(esp)
{
    // Queued, so that the MCU's bytes reach the board only after the stack has returned from the
    // call that produced them.
    connect(&m_mcu, &UpppCore::streamOutput, this, &SimMcuTunnel::processMcuOutput, Qt::QueuedConnection);
}

// Creates the client on the first call and returns the same one afterwards. The signals are
// connected only at that moment, so nothing is logged or recorded before it. Each handler
// overwrites its own key in m_ktestState, which therefore holds the latest report of each kind,
// not a history.
SimKtestClient* SimMcuTunnel::ktestClient()
{
    if (m_ktestClient)
        return m_ktestClient.get();
    m_ktestClient = std::make_unique<SimKtestClient>(&m_mcu);
    SimKtestClient* client = m_ktestClient.get();
    connect(client, &SimKtestClient::answered, this, [this](int msgType, int answer) {
        qCInfo(lcSim).noquote() << "test client: message" << msgType << "answered"
                                << (answer == SimKtestClient::Ack            ? QStringLiteral("ACK")
                                        : answer == SimKtestClient::NoAnswer ? QStringLiteral("nothing")
                                                                             : QStringLiteral("NACK %1").arg(answer));
        // The answer is stored as the bare number, with the same meaning as in the log line above:
        // the Ack and NoAnswer values, or else a NACK reason.
        m_ktestState.insert(
            QStringLiteral("answer"),
            QJsonObject{ { QStringLiteral("msgType"), msgType }, { QStringLiteral("answer"), answer } });
    });
    connect(client, &SimKtestClient::resultReceived, this, [this](bool pass) {
        qCInfo(lcSim).noquote() << "test client: result" << (pass ? "pass" : "fail");
        m_ktestState.insert(QStringLiteral("result"), pass);
    });
    connect(client, &SimKtestClient::deviceInfoReceived, this,
            [this](const QString& hw, const QString& serial, const QString& ktest, const QString& hmi) {
                qCInfo(lcSim).noquote() << "test client: device information" << hw << serial << ktest << hmi;
                m_ktestState.insert(QStringLiteral("deviceInfo"),
                                    QJsonObject{ { QStringLiteral("hwRevision"), hw },
                                                 { QStringLiteral("serialNo"), serial },
                                                 { QStringLiteral("ktestVersionNo"), ktest },
                                                 { QStringLiteral("hmiVersionNo"), hmi } });
            });
    connect(client, &SimKtestClient::dddValueReceived, this, [this](int value, bool ddd1Failed, bool ddd2Failed) {
        qCInfo(lcSim).noquote() << "test client: DDD value" << value << ddd1Failed << ddd2Failed;
        m_ktestState.insert(QStringLiteral("dddValue"),
                            QJsonObject{ { QStringLiteral("value"), value },
                                         { QStringLiteral("ddd1Failed"), ddd1Failed },
                                         { QStringLiteral("ddd2Failed"), ddd2Failed } });
    });
    return client;
}

// The bytes are captured by value because the call runs after this function has returned. Queued
// calls keep their order, so the MCU reads the stream as it was sent.
void SimMcuTunnel::processMcuCommand(const QByteArray& upppBytes)
{
    // Not from inside the board's receive path: the MCU answers over its own UART.
    QMetaObject::invokeMethod(
        this, [this, upppBytes] { m_mcu.inputFromStream(upppBytes); }, Qt::QueuedConnection);
}

void SimMcuTunnel::processMcuOutput(const QByteArray& bytes)
{
    if (m_sliceSize <= 0) {
        m_esp->sendMcuReply(bytes);
        return;
    }
    // mid() stops at the end of the data, so the last slice may be shorter: 10 bytes with a slice
    // size of 4 go out as 4, 4 and 2.
    for (int offset = 0; offset < bytes.size(); offset += m_sliceSize)
        m_esp->sendMcuReply(bytes.mid(offset, m_sliceSize));
}

void SimMcuTunnel::addControlCommands(SimControl* control)
{
    SimMcu* mcu = &m_mcu;

    const QString flagUsage = QStringLiteral("mcu-flag <hopper-dismounted|motor-timeout|grinder-chamber-open|"
                                             "simulation|board-over-temp|dc-over-current|ac-dc-over-voltage|"
                                             "ac-dc-under-voltage|hall-sensor|current-sensor|rotor-locked|"
                                             "motor-over-temp|motor-running|hmi-alive> <on|off>");
    control->addCommand(QStringLiteral("mcu-flag"), flagUsage, [mcu, flagUsage](const QStringList& args) {
        bool ok = args.size() == 2;
        // With a wrong number of arguments ok is already false and the list is not read, as at()
        // must not be called beyond its end. The other handlers check the count first in the same
        // way.
        const int flag = ok ? flagByName(args.at(0)) : -1;
        const bool on = ok ? SimControl::parseSwitch(args.at(1), &ok) : false;
        if (!ok || flag < 0)
            return SimControl::usageError(flagUsage);
        mcu->setStatusFlag(SimMcu::StatusFlag(flag), on);
        return QString();
    });

    addSwitchCommand(control, QStringLiteral("mcu-silent"), [mcu](bool on) { mcu->setSilent(on); });
    addSwitchCommand(control, QStringLiteral("mcu-motor-follows"),
                     [mcu](bool on) { mcu->setMotorFollowsCommands(on); });

    const QString nackUsage = QStringLiteral("mcu-nack <message type> <reason, 0 to stop>");
    control->addCommand(QStringLiteral("mcu-nack"), nackUsage, [mcu, nackUsage](const QStringList& args) {
        const int type = args.size() == 2 ? byteValue(args.at(0)) : -1;
        const int reason = args.size() == 2 ? byteValue(args.at(1)) : -1;
        // A wrong count or a value outside 0 to 255 both show up as -1. Reason 0 passes this check
        // and makes setNackReason() remove the entry.
        if (type < 0 || reason < 0)
            return SimControl::usageError(nackUsage);
        mcu->setNackReason(type, reason);
        return QString();
    });

    const QString ignoreUsage = QStringLiteral("mcu-ignore <message type> <on|off>");
    control->addCommand(QStringLiteral("mcu-ignore"), ignoreUsage, [mcu, ignoreUsage](const QStringList& args) {
        bool ok = args.size() == 2;
        const int type = ok ? byteValue(args.at(0)) : -1;
        const bool on = ok ? SimControl::parseSwitch(args.at(1), &ok) : false;
        if (!ok || type < 0)
            return SimControl::usageError(ignoreUsage);
        mcu->setIgnoredType(type, on);
        return QString();
    });

    const QString boardUsage = QStringLiteral("mcu-board-type <1|2|3>");
    control->addCommand(QStringLiteral("mcu-board-type"), boardUsage, [mcu, boardUsage](const QStringList& args) {
        const int type = args.size() == 1 ? byteValue(args.at(0)) : -1;
        if (type < 0)
            return SimControl::usageError(boardUsage);
        mcu->setBoardType(type);
        return QString();
    });

    // Temperatures in °C as the MCU reports them (-50 to 205); the HMI asks for them when
    // the link comes up.
    const QString tempUsage = QStringLiteral("mcu-temp <motor °C> <board °C>");
    control->addCommand(QStringLiteral("mcu-temp"), tempUsage, [mcu, tempUsage](const QStringList& args) {
        bool motorOk = false;
        bool boardOk = false;
        const int motor = args.size() == 2 ? args.at(0).toInt(&motorOk) : 0;
        const int board = args.size() == 2 ? args.at(1).toInt(&boardOk) : 0;
        // The limits are those of the byte sent to the HMI, which holds the temperature plus 50:
        // -50 gives 0 and 205 gives 255. Beyond them the MCU would report a clamped value instead
        // of the one asked for. Both flags start false, so a wrong argument count ends here as
        // well.
        if (!motorOk || !boardOk || motor < -50 || motor > 205 || board < -50 || board > 205)
            return SimControl::usageError(tempUsage);
        mcu->setMotorTemp(motor);
        mcu->setMcuBoardTemp(board);
        return QString();
    });

    const QString versionUsage = QStringLiteral("mcu-product <product id> <serial no> <hw version> <sw version>");
    control->addCommand(QStringLiteral("mcu-product"), versionUsage, [mcu, versionUsage](const QStringList& args) {
        if (args.size() != 4)
            return SimControl::usageError(versionUsage);
        // Only stores the texts; the HMI sees them when it next requests the product id.
        mcu->setProductId(args.at(0), args.at(1), args.at(2), args.at(3));
        return QString();
    });

    const QString sliceUsage = QStringLiteral("mcu-slice <bytes per reply, 0 for whole>");
    control->addCommand(QStringLiteral("mcu-slice"), sliceUsage, [this, sliceUsage](const QStringList& args) {
        bool ok = false;
        const int bytes = args.size() == 1 ? args.at(0).toInt(&ok) : -1;
        if (!ok || bytes < 0)
            return SimControl::usageError(sliceUsage);
        // Applies from the next output on; 0 turns slicing off.
        setReplySliceSize(bytes);
        return QString();
    });

    const QString stepUsage = QStringLiteral("ktest-step <test step 0-255>");
    control->addCommand(QStringLiteral("ktest-step"), stepUsage, [this, stepUsage](const QStringList& args) {
        const int step = args.size() == 1 ? byteValue(args.at(0)) : -1;
        if (step < 0)
            return SimControl::usageError(stepUsage);
        // The first ktest command also creates the client, so a tester needs no separate step to
        // switch it on.
        ktestClient()->sendTestStep(step);
        return QString();
    });
    const QString dialogUsage = QStringLiteral("ktest-dialog <question text>");
    control->addCommand(QStringLiteral("ktest-dialog"), dialogUsage, [this, dialogUsage](const QStringList& args) {
        if (args.isEmpty())
            return SimControl::usageError(dialogUsage);
        // The question may have several words; they are joined again with single spaces.
        ktestClient()->sendUserDialog(args.join(QLatin1Char(' ')));
        return QString();
    });
    // Both move commands share the same argument check and differ only in name and message. The
    // flag is captured by value, since the loop variable is gone when a handler runs.
    for (const bool agsa : { true, false }) {
        const QString name = agsa ? QStringLiteral("ktest-agsa") : QStringLiteral("ktest-manual");
        const QString usage = name + QStringLiteral(" <target DDD value 0-65535>");
        control->addCommand(name, usage, [this, usage, agsa](const QStringList& args) {
            bool ok = args.size() == 1;
            const uint value = ok ? args.at(0).toUInt(&ok) : 0;
            // Tested before the cast to quint16, which would turn 65536 into 0.
            if (!ok || value > 0xFFFF)
                return SimControl::usageError(usage);
            if (agsa)
                ktestClient()->sendMoveAgsa(quint16(value));
            else
                ktestClient()->sendMoveManual(quint16(value));
            return QString();
        });
    }
    control->addCommand(QStringLiteral("ktest-state"), QStringLiteral("ktest-state"), [this](const QStringList&) {
        // Called only to make sure the client exists, so that reports are recorded from here on
        // even if no other ktest command was given.
        ktestClient();
        return QString::fromUtf8(QJsonDocument(m_ktestState).toJson(QJsonDocument::Compact));
    });

    // A snapshot that sends nothing to the HMI and also works while the MCU is silent. The status
    // word is computed at the call, so its alive bit reflects this moment. Size and hash belong to
    // the last completed image, not to an upload still in progress.
    control->addCommand(QStringLiteral("mcu-state"), QStringLiteral("mcu-state"), [mcu](const QStringList&) {
        const QJsonObject state{
            { QStringLiteral("status"), int(mcu->statusWord()) },
            { QStringLiteral("motorRunning"), mcu->isMotorRunning() },
            { QStringLiteral("silent"), mcu->isSilent() },
            { QStringLiteral("boardType"), mcu->boardType() },
            { QStringLiteral("motorTemp"), mcu->motorTemp() },
            { QStringLiteral("mcuBoardTemp"), mcu->mcuBoardTemp() },
            { QStringLiteral("resets"), mcu->resetCount() },
            { QStringLiteral("firmwareSize"), mcu->firmwareImage().size() },
            { QStringLiteral("firmwareSha256"),
              QString::fromLatin1(QCryptographicHash::hash(mcu->firmwareImage(), QCryptographicHash::Sha256).toHex()) },
        };
        return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    });
}
