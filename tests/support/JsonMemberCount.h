#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// How many members the objects of a parsed value hold, nested ones included: where a
// text names more, the parser merged two of them.
inline int jsonMemberCount(const QJsonValue& value)
{
    int count = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        count += object.size();
        for (auto it = object.begin(); it != object.end(); ++it)
            count += jsonMemberCount(it.value());
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            count += jsonMemberCount(element);
    }
    return count;
}
