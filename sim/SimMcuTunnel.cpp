#include "SimMcuTunnel.h"

#include "SimControl.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

namespace {

QString usageError(const QString& usage)
{
    return QStringLiteral("error: usage: ") + usage;
}

bool parseSwitch(const QString& word, bool* ok)
{
    const QString w = word.toLower();
    *ok = true;
    if (w == QLatin1String("on") || w == QLatin1String("1") || w == QLatin1String("true"))
        return true;
    if (w == QLatin1String("off") || w == QLatin1String("0") || w == QLatin1String("false"))
        return false;
    *ok = false;
    return false;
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

SimMcuTunnel::~SimMcuTunnel()
{
    m_mcu.disconnect(this);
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
        const bool on = ok ? parseSwitch(args.at(1), &ok) : false;
        if (!ok || flag < 0)
            return usageError(flagUsage);
        mcu->setStatusFlag(SimMcu::StatusFlag(flag), on);
        return QString();
    });

    const QString silentUsage = QStringLiteral("mcu-silent <on|off>");
    control->addCommand(QStringLiteral("mcu-silent"), silentUsage, [mcu, silentUsage](const QStringList& args) {
        bool ok = args.size() == 1;
        const bool on = ok ? parseSwitch(args.at(0), &ok) : false;
        if (!ok)
            return usageError(silentUsage);
        mcu->setSilent(on);
        return QString();
    });

    const QString nackUsage = QStringLiteral("mcu-nack <message type> <reason, 0 to stop>");
    control->addCommand(QStringLiteral("mcu-nack"), nackUsage, [mcu, nackUsage](const QStringList& args) {
        bool okType = false;
        bool okReason = false;
        const int type = args.size() == 2 ? args.at(0).toInt(&okType) : -1;
        const int reason = args.size() == 2 ? args.at(1).toInt(&okReason) : -1;
        if (!okType || !okReason || type < 0 || type > 255 || reason < 0 || reason > 255)
            return usageError(nackUsage);
        mcu->setNackReason(type, reason);
        return QString();
    });

    const QString ignoreUsage = QStringLiteral("mcu-ignore <message type> <on|off>");
    control->addCommand(QStringLiteral("mcu-ignore"), ignoreUsage, [mcu, ignoreUsage](const QStringList& args) {
        bool okType = false;
        bool ok = args.size() == 2;
        const int type = ok ? args.at(0).toInt(&okType) : -1;
        const bool on = ok ? parseSwitch(args.at(1), &ok) : false;
        if (!ok || !okType || type < 0 || type > 255)
            return usageError(ignoreUsage);
        mcu->setIgnoredType(type, on);
        return QString();
    });

    const QString boardUsage = QStringLiteral("mcu-board-type <1|2|3>");
    control->addCommand(QStringLiteral("mcu-board-type"), boardUsage, [mcu, boardUsage](const QStringList& args) {
        bool ok = false;
        const int type = args.size() == 1 ? args.at(0).toInt(&ok) : -1;
        if (!ok || type < 0 || type > 255)
            return usageError(boardUsage);
        mcu->setBoardType(type);
        return QString();
    });

    const QString followsUsage = QStringLiteral("mcu-motor-follows <on|off>");
    control->addCommand(QStringLiteral("mcu-motor-follows"), followsUsage,
                        [mcu, followsUsage](const QStringList& args) {
                            bool ok = args.size() == 1;
                            const bool on = ok ? parseSwitch(args.at(0), &ok) : false;
                            if (!ok)
                                return usageError(followsUsage);
                            mcu->setMotorFollowsCommands(on);
                            return QString();
                        });

    const QString versionUsage = QStringLiteral("mcu-product <product id> <serial no> <hw version> <sw version>");
    control->addCommand(QStringLiteral("mcu-product"), versionUsage, [mcu, versionUsage](const QStringList& args) {
        if (args.size() != 4)
            return usageError(versionUsage);
        mcu->setProductId(args.at(0), args.at(1), args.at(2), args.at(3));
        return QString();
    });

    const QString sliceUsage = QStringLiteral("mcu-slice <bytes per reply, 0 for whole>");
    control->addCommand(QStringLiteral("mcu-slice"), sliceUsage, [this, sliceUsage](const QStringList& args) {
        bool ok = false;
        const int bytes = args.size() == 1 ? args.at(0).toInt(&ok) : -1;
        if (!ok || bytes < 0)
            return usageError(sliceUsage);
        setReplySliceSize(bytes);
        return QString();
    });

    control->addCommand(QStringLiteral("mcu-state"), QStringLiteral("mcu-state"), [mcu](const QStringList&) {
        const QJsonObject state {
            { QStringLiteral("status"), int(mcu->statusWord()) },
            { QStringLiteral("motorRunning"), mcu->isMotorRunning() },
            { QStringLiteral("silent"), mcu->isSilent() },
            { QStringLiteral("boardType"), mcu->boardType() },
            { QStringLiteral("resets"), mcu->resetCount() },
            { QStringLiteral("firmwareSize"), mcu->firmwareImage().size() },
            { QStringLiteral("firmwareSha256"),
              QString::fromLatin1(
                  QCryptographicHash::hash(mcu->firmwareImage(), QCryptographicHash::Sha256).toHex()) },
        };
        return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    });
}
