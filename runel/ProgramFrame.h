#pragma once

#include <QCommandLineOption>

#include <functional>

class QCommandLineParser;
class QCoreApplication;
class QLoggingCategory;

namespace Runel {

class ColoredMessageHandler;

// The frame the programs with a screen share: the start they make, their options and how
// they end. Each program logs through its own category.

// Adds the options every such program takes: help, the log options and -p/--port, the
// serial port of the ESP, which it returns.
QCommandLineOption addProgramOptions(QCommandLineParser& parser, ColoredMessageHandler& messageHandler);

// Runs the program: not at all on a PC build without a root, otherwise until run returns.
// An exception that escapes run ends the program quietly; the end is always logged.
int runProgram(const QLoggingCategory& category, const std::function<int()>& run);

// Once the application exists: catches the ending signals and takes the command line,
// log options included.
void startProgram(QCoreApplication& app, QCommandLineParser& parser, ColoredMessageHandler& messageHandler);

} // namespace Runel
