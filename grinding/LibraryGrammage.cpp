#include "LibraryGrammage.h"

#include "RecipeItem.h"

LibraryGrammage::LibraryGrammage(bool persisted, QObject* parent)
    : QObject(parent)
    , m_persisted(persisted)
{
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
    Recipe::setAndNotify(this, m_icon, icon, &LibraryGrammage::iconChanged);
}

void LibraryGrammage::setGrammageMg(int grammageMg)
{
    Recipe::setAndNotify(this, m_grammageMg, grammageMg, &LibraryGrammage::grammageMgChanged);
}

void LibraryGrammage::setDosingTimeMs(int dosingTimeMs)
{
    Recipe::setAndNotify(this, m_dosingTimeMs, dosingTimeMs, &LibraryGrammage::dosingTimeMsChanged);
}
