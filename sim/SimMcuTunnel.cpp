#include "SimMcuTunnel.h"

#include "SimControl.h"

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
    return ok && value >= 0 && value <= 255 ? value : -1;
}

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
    connect(&m_mcu, &UpppCore::streamOutput, this, &SimMcuTunnel::processMcuOutput, Qt::QueuedConnection);
}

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

    const QString versionUsage = QStringLiteral("mcu-product <product id> <serial no> <hw version> <sw version>");
    control->addCommand(QStringLiteral("mcu-product"), versionUsage, [mcu, versionUsage](const QStringList& args) {
        if (args.size() != 4)
            return SimControl::usageError(versionUsage);
        mcu->setProductId(args.at(0), args.at(1), args.at(2), args.at(3));
        return QString();
    });

    const QString sliceUsage = QStringLiteral("mcu-slice <bytes per reply, 0 for whole>");
    control->addCommand(QStringLiteral("mcu-slice"), sliceUsage, [this, sliceUsage](const QStringList& args) {
        bool ok = false;
        const int bytes = args.size() == 1 ? args.at(0).toInt(&ok) : -1;
        if (!ok || bytes < 0)
            return SimControl::usageError(sliceUsage);
        setReplySliceSize(bytes);
        return QString();
    });

    control->addCommand(QStringLiteral("mcu-state"), QStringLiteral("mcu-state"), [mcu](const QStringList&) {
        const QJsonObject state{
            { QStringLiteral("status"), int(mcu->statusWord()) },
            { QStringLiteral("motorRunning"), mcu->isMotorRunning() },
            { QStringLiteral("silent"), mcu->isSilent() },
            { QStringLiteral("boardType"), mcu->boardType() },
            { QStringLiteral("resets"), mcu->resetCount() },
            { QStringLiteral("firmwareSize"), mcu->firmwareImage().size() },
            { QStringLiteral("firmwareSha256"),
              QString::fromLatin1(QCryptographicHash::hash(mcu->firmwareImage(), QCryptographicHash::Sha256).toHex()) },
        };
        return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    });
}
