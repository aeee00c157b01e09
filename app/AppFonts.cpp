#include "AppFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace AppFonts {

void load()
{
    const QStringList fonts = {
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Bold.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Bold_Mono.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Bold_Mono_Numbers.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Light_Numbers.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Light_Mono_Numbers.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Regular.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Regular_Mono.otf"),
        QStringLiteral(":/Fonts/D-DINCondensedDORVA-Regular_Mono_Numbers.otf"),
    };
    // A font that cannot be registered is not fatal: Qt falls back to another family.
    for (const QString& font : fonts)
        QFontDatabase::addApplicationFont(font);
}

} // namespace AppFonts
