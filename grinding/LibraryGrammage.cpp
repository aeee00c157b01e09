/*
 * Holds the values of one note and reports changes to QML: a setter first brings a number into its
 * range, then hands it to the shared store-and-notify helper, so the signal and the stored value
 * agree.
 */
#include "LibraryGrammage.h"

#include "RecipeItem.h"

#include <QtGlobal>

LibraryGrammage::LibraryGrammage(bool persisted, QObject* parent)
    : QObject(parent)
    , m_persisted(persisted)
{
}

// Works because the vessels are numbered without gaps from Cup to DoubleFilter: 7 becomes
// DoubleFilter (2), -1 becomes Cup (0).
LibraryGrammage::Icon LibraryGrammage::boundedIcon(int number)
{
    return Icon(qBound(int(Cup), number, int(DoubleFilter)));
}

void LibraryGrammage::setUuid(const QString& uuid)
{
    Recipe::setAndNotify(this, m_uuid, uuid, &LibraryGrammage::uuidChanged);
}

void LibraryGrammage::setPersisted(bool persisted)
{
    Recipe::setAndNotify(this, m_persisted, persisted, &LibraryGrammage::persistedChanged);
}

void LibraryGrammage::setIcon(Icon icon)
{
    Recipe::setAndNotify(this, m_icon, boundedIcon(int(icon)), &LibraryGrammage::iconChanged);
}

void LibraryGrammage::setGrammageMg(int grammageMg)
{
    Recipe::setAndNotify(this, m_grammageMg, qBound(0, grammageMg, Recipe::MaxGrammageMg),
                         &LibraryGrammage::grammageMgChanged);
}

void LibraryGrammage::setDosingTimeMs(int dosingTimeMs)
{
    Recipe::setAndNotify(this, m_dosingTimeMs, qBound(0, dosingTimeMs, Recipe::MaxGrammageDosingTimeMs),
                         &LibraryGrammage::dosingTimeMsChanged);
}
