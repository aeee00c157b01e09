#include "SimControl.h"

#include "BoardSimulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

QString SimControl::usageError(const QString& usage)
{
    return QStringLiteral("error: usage: ") + usage;
}

bool SimControl::parseSwitch(const QString& word, bool* ok)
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

namespace {

QJsonObject lightJson(const EspBoardSim::Light& light)
{
    return QJsonObject{
        { QStringLiteral("duty"), int(light.duty) },       { QStringLiteral("lit"), light.lit },
        { QStringLiteral("setDuty"), light.setDutyCount }, { QStringLiteral("fadeIn"), light.fadeInCount },
        { QStringLiteral("fadeOut"), light.fadeOutCount },
    };
}

} // namespace

SimControl::SimControl(BoardSimulator* sim, QObject* parent)
    : QObject(parent)
    , m_sim(sim)
{
    addBuiltins();
}

void SimControl::addCommand(const QString& name, const QString& usage, Handler handler)
{
    m_commands.insert(name, Command{ usage, std::move(handler) });
}

QString SimControl::help() const
{
    QStringList lines;
    for (const Command& command : m_commands)
        lines << command.usage;
    return lines.join(QStringLiteral("; "));
}

QString SimControl::execute(const QString& line)
{
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().startsWith(QLatin1Char('#')))
        return QString();
    const QString name = words.takeFirst().toLower();
    const auto it = m_commands.constFind(name);
    if (it == m_commands.constEnd())
        return QStringLiteral("error: unknown command ") + name;
    const QString reply = it->handler(words);
    return reply.isEmpty() ? QStringLiteral("ok") : reply;
}

void SimControl::addBuiltins()
{
    EspBoardSim* esp = m_sim->esp();
    SimLine* line = m_sim->line();

    addCommand(QStringLiteral("help"), QStringLiteral("help"), [this](const QStringList&) { return help(); });
    addCommand(QStringLiteral("quit"), QStringLiteral("quit"), [this](const QStringList&) {
        QTimer::singleShot(0, this, &SimControl::quitRequested);
        return QString();
    });
    addCommand(QStringLiteral("state"), QStringLiteral("state"), [this](const QStringList&) { return stateJson(); });
    m_sim->discSensors()->addControlCommands(this);

    addCommand(QStringLiteral("press"), QStringLiteral("press"), [esp](const QStringList&) {
        esp->setButtonPressed(true);
        return QString();
    });
    addCommand(QStringLiteral("release"), QStringLiteral("release"), [esp](const QStringList&) {
        esp->setButtonPressed(false);
        return QString();
    });
    addCommand(QStringLiteral("click"), QStringLiteral("click [ms]"), [esp](const QStringList& args) {
        bool ok = true;
        const int ms = args.isEmpty() ? 200 : args.first().toInt(&ok);
        if (!ok || ms < 0)
            return usageError(QStringLiteral("click [ms]"));
        esp->setButtonPressed(true);
        QTimer::singleShot(ms, esp, [esp] { esp->setButtonPressed(false); });
        return QString();
    });
    addCommand(QStringLiteral("button"), QStringLiteral("button valid|invalid"), [esp](const QStringList& args) {
        if (args.size() != 1 || (args.first() != QLatin1String("valid") && args.first() != QLatin1String("invalid")))
            return usageError(QStringLiteral("button valid|invalid"));
        esp->setButtonValid(args.first() == QLatin1String("valid"));
        return QString();
    });

    const auto addSwitch = [this](const QString& name, std::function<void(bool)> apply) {
        const QString usage = name + QStringLiteral(" on|off");
        addCommand(name, usage, [usage, apply](const QStringList& args) {
            bool ok = false;
            const bool on = args.size() == 1 ? parseSwitch(args.first(), &ok) : false;
            if (!ok)
                return usageError(usage);
            apply(on);
            return QString();
        });
    };
    addSwitch(QStringLiteral("pongs"), [esp](bool on) { esp->setPongsEnabled(on); });
    addSwitch(QStringLiteral("acks"), [esp](bool on) { esp->setAcksEnabled(on); });
    addSwitch(QStringLiteral("pace"), [line](bool on) { line->setPaced(on); });
    addSwitch(QStringLiteral("stepper-fault"), [esp](bool on) { esp->setStepperFault(on); });
    addSwitch(QStringLiteral("stepper-block"), [esp](bool on) { esp->setStepperBlocked(on); });
    addCommand(QStringLiteral("stepper-slow"), QStringLiteral("stepper-slow <percent 0..100>"),
               [esp](const QStringList& args) {
                   bool ok = false;
                   const int percent = args.size() == 1 ? args.first().toInt(&ok) : -1;
                   if (!ok || percent < 0 || percent > 100)
                       return SimControl::usageError(QStringLiteral("stepper-slow <percent 0..100>"));
                   esp->setStepperSpeedPercent(percent);
                   return QString();
               });
    addCommand(QStringLiteral("stepper-stall"), QStringLiteral("stepper-stall"), [esp](const QStringList&) {
        esp->stallStepper();
        return QString();
    });
    addSwitch(QStringLiteral("pdu"), [esp](bool on) { esp->setPduPresent(on); });
    addSwitch(QStringLiteral("pdu-fault"), [esp](bool on) { esp->setDcHallFault(on); });

    const auto addRate = [this, line](const QString& name, std::function<void(SimFaults&, double)> apply) {
        const QString usage = name + QStringLiteral(" <rate 0..1>");
        addCommand(name, usage, [usage, line, apply](const QStringList& args) {
            bool ok = false;
            const double rate = args.size() == 1 ? args.first().toDouble(&ok) : 0.0;
            if (!ok || rate < 0.0 || rate > 1.0)
                return usageError(usage);
            SimFaults faults = line->toHmi()->faults();
            apply(faults, rate);
            line->setFaults(faults);
            return QString();
        });
    };
    addRate(QStringLiteral("drop"), [](SimFaults& f, double r) { f.dropRate = r; });
    addRate(QStringLiteral("corrupt"), [](SimFaults& f, double r) { f.corruptRate = r; });
    addRate(QStringLiteral("repeat"), [](SimFaults& f, double r) { f.repeatRate = r; });

    addCommand(QStringLiteral("delay"), QStringLiteral("delay <minMs> <maxMs>"), [line](const QStringList& args) {
        bool okMin = false;
        bool okMax = false;
        const int low = args.size() == 2 ? args.at(0).toInt(&okMin) : 0;
        const int high = args.size() == 2 ? args.at(1).toInt(&okMax) : 0;
        if (!okMin || !okMax || low < 0 || high < low)
            return usageError(QStringLiteral("delay <minMs> <maxMs>"));
        SimFaults faults = line->toHmi()->faults();
        faults.minDelayMs = low;
        faults.maxDelayMs = high;
        line->setFaults(faults);
        return QString();
    });
    addCommand(QStringLiteral("faults"), QStringLiteral("faults off"), [line](const QStringList& args) {
        if (args != QStringList{ QStringLiteral("off") })
            return usageError(QStringLiteral("faults off"));
        line->setFaults(SimFaults());
        return QString();
    });
    addCommand(QStringLiteral("seed"), QStringLiteral("seed <n>"), [line](const QStringList& args) {
        bool ok = false;
        const uint seed = args.size() == 1 ? args.first().toUInt(&ok) : 0;
        if (!ok)
            return usageError(QStringLiteral("seed <n>"));
        line->setSeed(seed);
        return QString();
    });
    addCommand(QStringLiteral("corrupt-next"), QStringLiteral("corrupt-next <frames>"), [esp](const QStringList& args) {
        bool ok = false;
        const int count = args.size() == 1 ? args.first().toInt(&ok) : 0;
        if (!ok || count < 0)
            return usageError(QStringLiteral("corrupt-next <frames>"));
        esp->corruptNextFrames(count);
        return QString();
    });

    addCommand(QStringLiteral("ntc"), QStringLiteral("ntc <adc> [invalid]"), [esp](const QStringList& args) {
        bool ok = false;
        const uint adc = !args.isEmpty() ? args.first().toUInt(&ok) : 0;
        if (!ok || args.size() > 2 || (args.size() == 2 && args.at(1) != QLatin1String("invalid")))
            return usageError(QStringLiteral("ntc <adc> [invalid]"));
        esp->setNtcReading(adc, args.size() == 1);
        return QString();
    });
    addCommand(QStringLiteral("eeprom"), QStringLiteral("eeprom <productNo> <serialNo>"),
               [esp](const QStringList& args) {
                   if (args.size() != 2)
                       return usageError(QStringLiteral("eeprom <productNo> <serialNo>"));
                   esp->setEeprom(args.at(0).toLatin1(), args.at(1).toLatin1());
                   return QString();
               });
    addCommand(QStringLiteral("firmware"), QStringLiteral("firmware <version>"), [esp](const QStringList& args) {
        if (args.size() != 1)
            return usageError(QStringLiteral("firmware <version>"));
        esp->setFirmwareVersion(args.first());
        return QString();
    });
    addCommand(QStringLiteral("update-version"), QStringLiteral("update-version <version>"),
               [esp](const QStringList& args) {
                   if (args.size() != 1)
                       return usageError(QStringLiteral("update-version <version>"));
                   esp->setUpdateVersion(args.first());
                   return QString();
               });
    addCommand(QStringLiteral("update-fail"), QStringLiteral("update-fail"), [esp](const QStringList&) {
        esp->failNextUpdateCommand();
        return QString();
    });
    addCommand(QStringLiteral("update-hold"), QStringLiteral("update-hold begin|data|finish|off"),
               [esp](const QStringList& args) {
                   using Cmd = ZyrProtocol::Payload::SwUpdateCmd;
                   static const QMap<QString, Cmd> commands{ { QStringLiteral("begin"), Cmd::Begin },
                                                             { QStringLiteral("data"), Cmd::Data },
                                                             { QStringLiteral("finish"), Cmd::Finish } };
                   const QString word = args.size() == 1 ? args.first().toLower() : QString();
                   if (word == QLatin1String("off")) {
                       esp->releaseUpdateAnswers();
                       return QString();
                   }
                   if (!commands.contains(word))
                       return usageError(QStringLiteral("update-hold begin|data|finish|off"));
                   esp->holdUpdateAnswers(commands.value(word));
                   return QString();
               });
    addCommand(QStringLiteral("status"), QStringLiteral("status"), [esp](const QStringList&) {
        esp->sendAllStatus();
        return QString();
    });
    addCommand(QStringLiteral("restart"), QStringLiteral("restart [ms]"), [esp](const QStringList& args) {
        bool ok = true;
        const int ms = args.isEmpty() ? EspBoardSim::DefaultRestartMs : args.first().toInt(&ok);
        if (!ok || ms < 0)
            return usageError(QStringLiteral("restart [ms]"));
        esp->setRestartTime(ms);
        esp->restart();
        return QString();
    });
    SimWebFlood* flood = m_sim->webFlood();
    addCommand(QStringLiteral("flood"), QStringLiteral("flood <perSecond> <seconds> [json]|off"),
               [flood](const QStringList& args) {
                   const QString usage = QStringLiteral("flood <perSecond> <seconds> [json]|off");
                   if (args == QStringList{ QStringLiteral("off") }) {
                       flood->stop();
                       return QString();
                   }
                   bool okRate = false;
                   bool okSeconds = false;
                   const int rate = args.size() >= 2 ? args.at(0).toInt(&okRate) : 0;
                   const int seconds = args.size() >= 2 ? args.at(1).toInt(&okSeconds) : 0;
                   if (!okRate || !okSeconds || rate <= 0 || seconds <= 0)
                       return usageError(usage);
                   const QByteArray json = args.size() > 2
                       ? args.mid(2).join(QLatin1Char(' ')).toUtf8()
                       : QByteArrayLiteral("{\"msgType\":\"RequestEventTypes\",\"page\":0}");
                   flood->start(rate, seconds, json);
                   return QString();
               });
    addCommand(QStringLiteral("flood-stats"), QStringLiteral("flood-stats"), [flood](const QStringList&) {
        return QString::fromUtf8(QJsonDocument(flood->stats()).toJson(QJsonDocument::Compact));
    });
    addCommand(QStringLiteral("json"), QStringLiteral("json <document>"), [esp](const QStringList& args) {
        if (args.isEmpty())
            return usageError(QStringLiteral("json <document>"));
        esp->sendJsonRequest(args.join(QLatin1Char(' ')).toUtf8());
        return QString();
    });
}

QString SimControl::stateJson() const
{
    const EspBoardSim* esp = m_sim->esp();
    const EspBoardSim::Stepper& stepper = esp->stepper();
    const EspBoardSim::DcHall& dcHall = esp->dcHall();
    const EspBoardSim::Wifi& wifi = esp->wifi();

    QJsonObject state{
        { QStringLiteral("pty"), m_sim->portName() },
        { QStringLiteral("pongs"), esp->pongsEnabled() },
        { QStringLiteral("acks"), esp->acksEnabled() },
        { QStringLiteral("paced"), m_sim->line()->toHmi()->isPaced() },
        { QStringLiteral("restarting"), esp->isRestarting() },
        { QStringLiteral("buttonPressed"), esp->isButtonPressed() },
        { QStringLiteral("discDistance"), m_sim->discDistance() },
        { QStringLiteral("spotLight"), lightJson(esp->spotLight()) },
        { QStringLiteral("startStopLight"), lightJson(esp->startStopLight()) },
        { QStringLiteral("stepper"),
          QJsonObject{ { QStringLiteral("running"), stepper.running },
                       { QStringLiteral("direction"), stepper.direction },
                       { QStringLiteral("position"), double(stepper.position) },
                       { QStringLiteral("runFrequency"), double(stepper.runFrequency) },
                       { QStringLiteral("faultPinActive"), stepper.faultPinActive },
                       { QStringLiteral("blocked"), stepper.blocked },
                       { QStringLiteral("speedPercent"), stepper.speedPercent } } },
        { QStringLiteral("dcHall"),
          QJsonObject{ { QStringLiteral("present"), dcHall.present },
                       { QStringLiteral("running"), dcHall.running },
                       { QStringLiteral("stepCounter"), double(dcHall.stepCounter) },
                       { QStringLiteral("testStatus"), int(dcHall.testStatus) } } },
        { QStringLiteral("ntc"), double(esp->ntcReading()) },
        { QStringLiteral("eeprom"),
          QJsonObject{ { QStringLiteral("productNo"), QString::fromLatin1(esp->eepromProductNo()) },
                       { QStringLiteral("serialNo"), QString::fromLatin1(esp->eepromSerialNo()) } } },
        { QStringLiteral("wifi"),
          QJsonObject{ { QStringLiteral("configured"), wifi.configured },
                       { QStringLiteral("mode"), int(wifi.mode) },
                       { QStringLiteral("apSsid"), QString::fromUtf8(wifi.apSsid) },
                       { QStringLiteral("apIp"), QString::fromUtf8(wifi.apIp) },
                       { QStringLiteral("configCount"), wifi.configCount } } },
        { QStringLiteral("host"),
          QJsonObject{ { QStringLiteral("name"), QString::fromUtf8(esp->hostName()) },
                       { QStringLiteral("serialNo"), QString::fromUtf8(esp->hostSerialNo()) },
                       { QStringLiteral("firmware"), QString::fromUtf8(esp->hostFirmwareVersion()) } } },
        { QStringLiteral("firmware"), esp->swUpdate().firmwareVersion },
        { QStringLiteral("updateAnswersHeld"), esp->swUpdate().heldAnswers.size() },
        { QStringLiteral("statusRequests"), esp->statusRequestCount() },
        { QStringLiteral("pings"), esp->receivedCount(ZyrProtocol::Payload::PayloadType::Ping) },
        { QStringLiteral("framesReceived"), double(esp->framesReceived()) },
        { QStringLiteral("framesSent"), double(esp->framesSent()) },
        { QStringLiteral("crcErrors"), double(esp->crcErrors()) },
    };
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}
