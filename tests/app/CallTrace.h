#pragma once

#include <QString>
#include <QStringList>

// Calls and destructions that the composition test notes, in the order they happen.
namespace CallTrace {

inline QStringList& trace()
{
    static QStringList calls;
    return calls;
}

inline void record(const QString& call)
{
    trace().append(call);
}

} // namespace CallTrace
