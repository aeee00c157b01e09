/*
 * Prints Qt's log messages, choosing stream, prefix and colour by severity and dropping those the
 * debug level does not admit. The constructor installs the handler, so messages that arrive before
 * processCommandLine() are judged by the defaults or by what the setters chose. The options need
 * three steps in order: addCommandLineOptions(), the parser's own processing, then
 * processCommandLine(). Qt calls the handler as a plain function without an object, which is why
 * the settings are static and shared by all instances.
 */
#include "ColoredMessageHandler.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTime>

#include <cstdio>

namespace Runel {

// At level 0 only critical and fatal messages are printed.
int ColoredMessageHandler::m_nDebugLevel = 0;
bool ColoredMessageHandler::m_bUseDebugTimestamps = false;
bool ColoredMessageHandler::m_bNoColor = false;

namespace {

const char* const colorGreen = "\x1b[0;32m";
const char* const colorYellow = "\x1b[0;33m";
const char* const colorRed = "\x1b[0;31m";
const char* const colorReset = "\x1b[0m";

const QString optionDebugLevel = QStringLiteral("debuglevel");
const QString optionTimestamps = QStringLiteral("timestamps");
const QString optionNoColor = QStringLiteral("no-color");

} // namespace

ColoredMessageHandler::ColoredMessageHandler()
{
    // The handler stays installed after this object is gone; it reads static members only, so it
    // does not depend on the object's lifetime.
    qInstallMessageHandler(messageHandler);
}

void ColoredMessageHandler::addCommandLineOptions(QCommandLineParser* parser)
{
    // The parser is not owned and must still exist when processCommandLine() runs. A null parser
    // turns that call into a no-op.
    m_parser = parser;
    if (!m_parser)
        return;
    m_parser->addOption(QCommandLineOption({ QStringLiteral("D"), optionDebugLevel },
                                           QStringLiteral("debug level (default: 0)"), QStringLiteral("debuglevel"),
                                           QStringLiteral("0")));
    m_parser->addOption(QCommandLineOption({ QStringLiteral("t"), optionTimestamps },
                                           QStringLiteral("use timestamps for debug output")));
    m_parser->addOption(
        QCommandLineOption({ QStringLiteral("z"), optionNoColor }, QStringLiteral("switch of debug colored output")));
}

void ColoredMessageHandler::processCommandLine()
{
    if (!m_parser)
        return;
    // Text that is not a number converts to 0, the same as the option's default. All three calls
    // overwrite whatever the setters chose earlier.
    setDebugLevel(m_parser->value(optionDebugLevel).toInt(nullptr, 10));
    setUseDebugTimestamps(m_parser->isSet(optionTimestamps));
    setNoColor(m_parser->isSet(optionNoColor));
}

void ColoredMessageHandler::setDebugLevel(int level)
{
    m_nDebugLevel = level;
}

void ColoredMessageHandler::setUseDebugTimestamps(bool use)
{
    m_bUseDebugTimestamps = use;
}

void ColoredMessageHandler::setNoColor(bool noColor)
{
    m_bNoColor = noColor;
}

void ColoredMessageHandler::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    // The lowest debug level that shows the message. At level 1 a warning (1) passes, while an
    // info message (2) is dropped because 1 < 2. Critical and fatal messages keep 0 and so pass at
    // any level that is not negative.
    int levelNeeded = 0;
    FILE* stream = stdout;
    const char* prefix = "";
    const char* color = "";
    switch (type) {
    case QtDebugMsg:
        levelNeeded = 3;
        prefix = "(D) ";
        break;
    case QtInfoMsg:
        levelNeeded = 2;
        prefix = "(I) ";
        color = colorGreen;
        break;
    case QtWarningMsg:
        levelNeeded = 1;
        prefix = "(W) ";
        color = colorYellow;
        break;
    case QtCriticalMsg:
        stream = stderr;
        prefix = "(C) ";
        color = colorRed;
        break;
    case QtFatalMsg:
        stream = stderr;
        prefix = "(F) ";
        color = colorRed;
        break;
    }
    // Tested before any conversion, so a dropped message costs no text encoding or time stamp.
    if (m_nDebugLevel < levelNeeded)
        return;

    const QByteArray text = msg.toLocal8Bit();
    QByteArray stamp;
    if (m_bUseDebugTimestamps)
        stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")).toLatin1();

    // One formatted write per line, so lines of different threads never interleave.
    if (type == QtFatalMsg) {
        // Qt leaves these pointers null when the message carries no source context, and a null
        // argument for %s is undefined behaviour.
        const char* file = context.file ? context.file : "";
        const char* function = context.function ? context.function : "";
        const unsigned line = unsigned(context.line);
        if (m_bNoColor)
            std::fprintf(stream, "%s%s%s (%s:%u, %s)\n", prefix, stamp.constData(), text.constData(), file, line,
                         function);
        else
            std::fprintf(stream, "%s%s%s%s (%s:%u, %s)%s\n", color, prefix, stamp.constData(), text.constData(), file,
                         line, function, colorReset);
    } else if (m_bNoColor) {
        std::fprintf(stream, "%s%s%s\n", prefix, stamp.constData(), text.constData());
    } else {
        std::fprintf(stream, "%s%s%s%s%s\n", color, prefix, stamp.constData(), text.constData(), colorReset);
    }
    // Lines must not wait in a pipe buffer: a crash or watchdog reset would lose them.
    std::fflush(stream);
}

} // namespace Runel
