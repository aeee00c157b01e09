// One JSON text per input through the repeated-key check, then, when it passes, through
// Qt's parser. A repeated key that slipped through would leak (LeakSanitizer reports it)
// and would leave the parsed document with fewer members than the text names.
// Invariants of a document that passes and parses: it holds one member per name
// separator (':' outside strings) of the text, and each object's names as the code reads
// them (iteration, keys(), lookups, the text written back) are unique and the names the
// text spells.
#include "FuzzCheck.h"
#include "JsonKeyCheck.h"
#include "JsonMemberCount.h"
#include "JsonNamesAsRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

int nameSeparators(const QByteArray& text)
{
    int count = 0;
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            ++count;
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    if (Runel::JsonKeyCheck::check(text) != Runel::JsonKeyCheck::Result::Unique)
        return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    FUZZ_REQUIRE(jsonMemberCount(root) == nameSeparators(text));
    JsonObjectNames names;
    FUZZ_REQUIRE(jsonNamesAsRead(document, &names).isEmpty());
    FUZZ_REQUIRE(names == jsonTextNames(text));
    return 0;
}
