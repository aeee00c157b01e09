#include "ZyrResources.h"

#include "ResourcesLog.h"

#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QString>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void initZyrResourceTrees()
{
    Q_INIT_RESOURCE(ZyrUi);
    Q_INIT_RESOURCE(ZyrIcons);
    Q_INIT_RESOURCE(ZyrCommon);
}

namespace ZyrResources {

void initResources()
{
    static bool done = false;
    if (!done) {
        done = true;
        initZyrResourceTrees();
    }
}

// The screens' eight typefaces come in three weights (bold, regular, light), each with
// plain, mono and mono-number cuts; the free family's digits are mono already. Its italic
// and medium faces would never be drawn.
QStringList applicationFontFiles()
{
    return {
        QStringLiteral(":/Fonts/RobotoCondensed-Bold.ttf"),
        QStringLiteral(":/Fonts/RobotoCondensed-Light.ttf"),
        QStringLiteral(":/Fonts/RobotoCondensed-Regular.ttf"),
    };
}

int loadApplicationFonts()
{
    initResources();
    int registered = 0;
    const QStringList files = applicationFontFiles();
    for (const QString& file : files) {
        // Stored uncompressed, a font is registered in place: no heap copy of 300 KiB each.
        const QResource resource(file);
        const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), int(resource.size()))
            : resource.uncompressedData();
        if (!data.isEmpty() && QFontDatabase::addApplicationFontFromData(data) >= 0)
            ++registered;
        else
            qCWarning(lcResources) << "ZyrResources::loadApplicationFonts() cannot register" << file;
    }

    // The screens name the families of the product's own typeface; the free Roboto
    // Condensed stands in for all of them. Its digits have equal widths, so it serves the
    // mono-number families too; the light families also ask for the light weight in QML.
    const QString replacement = QStringLiteral("Roboto Condensed");
    const char* const families[] = {
        "D-DIN Condensed DORVA",
        "D-DIN Condensed DORVA _Mono_Numbers",
        "D-DIN Condensed DORVA Light_Numbers",
        "D-DIN Condensed DORVA Light_Mono_Numbers",
    };
    for (const char* family : families)
        QFont::insertSubstitution(QString::fromLatin1(family), replacement);
    return registered;
}

} // namespace ZyrResources
