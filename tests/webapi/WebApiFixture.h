#pragma once

#include "../esp/EspTestSupport.h"

#include "DeviceInfoCollector.h"
#include "HttpServerDriver.h"
#include "JsonApi.h"
#include "McuProtocolLogger.h"
#include "NotificationCenter.h"
#include "SettingsSerializer.h"
#include "SqliteInterface.h"
#include "LoadProofLink.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// The web API as ZyrUi builds it, on a fresh root with a real database, behind the
// simulated board on a pseudo-terminal. The board plays the ESP32's HTTP server.
class WebApiLink : public SimLink
{
public:
    // A loaded machine holds an upload's next chunk back for seconds; only the watch's own
    // test makes it short.
    static constexpr int UploadWatchMs = EspProtocolStack::LoadProofAliveTimeoutMs;

    WebApiLink()
    {
        // The oracles (sqlite3, zip) run as blocking processes: the link must outlive them.
        LoadProofLink::apply(&stack, sim.esp());
        stack.setAliveTimeout(30000);
        http.setUploadTimeoutMs(UploadWatchMs);
        center.create();
        sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(3600 * 1000, 3600);
        sqlite->create(&center);
        settings.create(nullptr, sqlite.get(), nullptr, nullptr, nullptr, nullptr);
        http.create(&stack, &api, &deviceInfo, &settings, sqlite.get());
        api.create(&http, sqlite.get(), &settings, &mcuLogger);
    }

    // The web API hands its update commands to this controller, as the program wires them.
    void useUpdateController(SwUpdateController* swUpdate)
    {
        api.create(&http, sqlite.get(), &settings, &mcuLogger, swUpdate, &deviceInfo, nullptr);
    }

    // The board's frame with this counter got an Ack (0) or this Nack reason.
    int answerCode(quint32 counter)
    {
        const EspBoardSim::Frame frame = answerTo(DriverId::HttpServer, counter);
        if (frame.type == PayloadType::Ack)
            return 0;
        if (const auto* nack = frame.as<Payload::Nack>())
            return int(nack->nackReason().value());
        return -1;
    }

    int send(Payload::MessagePayload* payload) { return answerCode(esp()->sendFrame(DriverId::HttpServer, payload)); }

    // The HMI's JSON answers to the request with this counter, in order; from the HMI's
    // frame with index `from` on (a counter can come again: a test may make up its own).
    QList<QJsonObject> jsonAnswers(quint32 counter, int from = 0)
    {
        QList<QJsonObject> answers;
        const QVector<EspBoardSim::Frame> frames = sent(DriverId::HttpServer);
        for (int i = from; i < frames.size(); ++i) {
            const auto* message = frames.at(i).as<Payload::JsonMessage>();
            if (message && message->refMsgCounter().value() == counter)
                answers.append(QJsonDocument::fromJson(message->json().value()).object());
        }
        return answers;
    }

    // Sends a JSON request and waits for its first answer (empty object when none came).
    QJsonObject request(const QByteArray& json, quint32* counterOut = nullptr)
    {
        const int from = sent(DriverId::HttpServer).size();
        const quint32 counter = esp()->sendJsonRequest(json);
        if (counterOut)
            *counterOut = counter;
        QJsonObject answer;
        waitFor(
            [&] {
                const QList<QJsonObject> answers = jsonAnswers(counter, from);
                if (answers.isEmpty())
                    return false;
                answer = answers.first();
                return true;
            },
            10000);
        return answer;
    }

    QJsonObject request(const QJsonObject& object) { return request(QJsonDocument(object).toJson()); }

    NotificationCenter center;
    std::unique_ptr<SqliteInterface> sqlite;
    SettingsSerializer settings;
    DeviceInfoCollector deviceInfo;
    McuProtocolLogger mcuLogger;
    JsonApi api;
    HttpServerDriver http;
};

using TestFiles::readFile;
using TestFiles::writeFile;

inline QJsonObject reply(const QString& refMsgType, bool success, const QJsonValue& data)
{
    return QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Reply") },
                        { QStringLiteral("refMsgType"), refMsgType },
                        { QStringLiteral("success"), success },
                        { QStringLiteral("data"), data } };
}
