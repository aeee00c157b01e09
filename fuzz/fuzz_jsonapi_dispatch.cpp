// One JSON request per input, dispatched as the web tunnel hands it over. The command set
// runs without its peers and on an empty root, so every command takes its failure path
// or answers from nothing.
// Invariants: a request is refused exactly when its text holds no JSON object with members,
// an object that repeats a key counting as no JSON; a request taken reads each name one way
// in every view of it, the text written back included.
#include "FuzzCheck.h"
#include "JsonApi.h"
#include "JsonHelper.h"
#include "JsonNamesAsRead.h"
#include "RootPath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never the host's own folders.
    static QTemporaryDir root;
    static const bool ready = [] {
        qInstallMessageHandler(dropMessages);
        Runel::setRootPath(root.path());
        return root.isValid();
    }();
    FUZZ_REQUIRE(ready);
    static JsonApi api;

    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    QJsonParseError error{};
    const QJsonObject object = JsonHelper::parseClientText(json, &error).object();
    const bool isRequest = error.error == QJsonParseError::NoError && !object.isEmpty();
    JsonObjectNames names;
    FUZZ_REQUIRE(!isRequest || jsonNamesAsRead(QJsonDocument(object), &names).isEmpty());
    FUZZ_REQUIRE(api.processJsonMessage(7, json) == isRequest);
    FUZZ_REQUIRE(!api.isBusy());
    return 0;
}
