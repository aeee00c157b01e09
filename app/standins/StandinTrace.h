#pragma once

#include <QString>
#include <QStringList>

// The stand-ins below take the place of components that do not exist yet. Each records
// the calls the app frame makes on it, so tests can check the order of composition.
namespace Standins {

inline QStringList& trace()
{
    static QStringList calls;
    return calls;
}

inline void record(const QString& call)
{
    trace().append(call);
}

} // namespace Standins
