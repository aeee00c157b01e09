// The recipe file "/config/ZyrRecipes.json" with its fingerprint: saving, loading with its
// refusal rules, the conversion of older versions, the factory recipes and the factory reset.
#include "RecipeControl.h"

#include "FileFingerprint.h"
#include "FingerprintedFile.h"
#include "GrindingLog.h"
#include "JsonHelper.h"
#include "NotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

namespace {

// Every key of the file is named once, here; reading and writing both go through these tables.
const char* const KeyVersion = "version";
const char* const KeyClassicModeMotorSpeed = "classicModeMotorSpeed";
const char* const KeyTimeRecipes = "timeRecipes";
const char* const KeyLibraryRecipes = "libraryRecipes";

const int DefaultClassicModeMotorSpeed = 1500;
const int DefaultTimeRecipeMotorSpeed = 800;
const int DefaultLibraryRecipeMotorSpeed = 1500;

// One key of a recipe object. Values of the wrong JSON type read as the default (Qt's
// conversions); a field without present() is always written.
template <typename Item>
struct Field
{
    const char* key;
    QJsonValue (*write)(const Item&);
    void (*read)(Item&, const QJsonValue&);
    bool (*present)(const Item&);
};

const Field<LibraryGrammage> GrammageFields[] = {
    { "uuid", [](const LibraryGrammage& g) { return QJsonValue(g.uuid()); },
      [](LibraryGrammage& g, const QJsonValue& v) { g.setUuid(v.toString()); }, nullptr },
    { "icon", [](const LibraryGrammage& g) { return QJsonValue(int(g.icon())); },
      [](LibraryGrammage& g, const QJsonValue& v) {
          g.setIcon(LibraryGrammage::boundedIcon(v.toInt(LibraryGrammage::Cup)));
      },
      nullptr },
    { "grammage", [](const LibraryGrammage& g) { return QJsonValue(g.grammageMg()); },
      [](LibraryGrammage& g, const QJsonValue& v) { g.setGrammageMg(v.toInt(0)); }, nullptr },
    { "dosingTime", [](const LibraryGrammage& g) { return QJsonValue(g.dosingTimeMs()); },
      [](LibraryGrammage& g, const QJsonValue& v) { g.setDosingTimeMs(v.toInt(0)); }, nullptr },
};

template <typename Item, size_t N>
QJsonObject toJson(const Item& item, const Field<Item> (&fields)[N])
{
    QJsonObject obj;
    for (const Field<Item>& field : fields)
        if (!field.present || field.present(item))
            obj.insert(QLatin1String(field.key), field.write(item));
    return obj;
}

template <typename Item, size_t N>
void fromJson(Item& item, const QJsonObject& obj, const Field<Item> (&fields)[N])
{
    for (const Field<Item>& field : fields)
        field.read(item, obj.value(QLatin1String(field.key)));
}

QJsonValue grammagesToJson(const LibraryRecipe& r)
{
    QJsonArray notes;
    for (const LibraryGrammage* note : r.grammages())
        notes.append(toJson(*note, GrammageFields));
    return notes;
}

// A file is read up to the limits the editors keep; what lies beyond is dropped (and the
// file repaired), so that no file can make the start slow.
void grammagesFromJson(LibraryRecipe& r, const QJsonValue& v)
{
    LibraryGrammage::List notes;
    const QJsonArray elements = v.toArray();
    for (const QJsonValue& element : elements) {
        if (notes.size() >= RecipeControl::MaxLibraryGrammageNum)
            break;
        auto* note = new LibraryGrammage(true, &r);
        fromJson(*note, element.toObject(), GrammageFields);
        notes.append(note);
    }
    r.setGrammages(notes);
}

const Field<TimeRecipe> TimeRecipeFields[] = {
    { "uuid", [](const TimeRecipe& r) { return QJsonValue(r.uuid()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setUuid(v.toString()); }, nullptr },
    { "dosingTime", [](const TimeRecipe& r) { return QJsonValue(r.dosingTimeMs()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setDosingTimeMs(v.toInt(0)); }, nullptr },
    { "grindingSize", [](const TimeRecipe& r) { return QJsonValue(r.grindingSize()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setGrindingSize(v.toInt(0)); }, nullptr },
    { "motorSpeed", [](const TimeRecipe& r) { return QJsonValue(r.motorSpeed()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setMotorSpeed(v.toInt(DefaultTimeRecipeMotorSpeed)); }, nullptr },
    { "portaFilterIndex", [](const TimeRecipe& r) { return QJsonValue(r.portaFilterIndex()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setPortaFilterIndex(v.toInt(0)); }, nullptr },
    { "iconOn", [](const TimeRecipe& r) { return QJsonValue(r.recipeIconOn()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setRecipeIconOn(v.toBool(false)); }, nullptr },
    { "showCoarseness", [](const TimeRecipe& r) { return QJsonValue(r.showCoarseness()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setShowCoarseness(v.toBool(false)); }, nullptr },
    { "recipeName", [](const TimeRecipe& r) { return QJsonValue(r.recipeName()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setRecipeName(v.toString()); }, nullptr },
    { "showRecipeName", [](const TimeRecipe& r) { return QJsonValue(r.showRecipeName()); },
      [](TimeRecipe& r, const QJsonValue& v) { r.setShowRecipeName(v.toBool(false)); }, nullptr },
};

const Field<LibraryRecipe> LibraryRecipeFields[] = {
    { "uuid", [](const LibraryRecipe& r) { return QJsonValue(r.uuid()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setUuid(v.toString()); }, nullptr },
    { "grindingSize", [](const LibraryRecipe& r) { return QJsonValue(r.grindingSize()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setGrindingSize(v.toInt(0)); }, nullptr },
    { "motorSpeed", [](const LibraryRecipe& r) { return QJsonValue(r.motorSpeed()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setMotorSpeed(v.toInt(DefaultLibraryRecipeMotorSpeed)); },
      nullptr },
    { "beanName", [](const LibraryRecipe& r) { return QJsonValue(r.beanName()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setBeanName(v.toString()); }, nullptr },
    { "slope", [](const LibraryRecipe& r) { return QJsonValue(r.calibrationSlope()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setCalibrationSlope(v.toDouble(0.0)); },
      [](const LibraryRecipe& r) { return r.calibrated(); } },
    { "offset", [](const LibraryRecipe& r) { return QJsonValue(r.calibrationOffset()); },
      [](LibraryRecipe& r, const QJsonValue& v) { r.setCalibrationOffset(v.toInt(0)); },
      [](const LibraryRecipe& r) { return r.calibrated(); } },
    { "grammages", grammagesToJson, grammagesFromJson, [](const LibraryRecipe& r) { return r.grammagesNum() > 0; } },
};

// Whether every value the file gave survived reading unchanged: nothing cut, clamped or
// replaced. Keys the file lacks took their defaults and need no repair; an identity given
// to a recipe without one does, or it would change at every start.
bool heldAsRead(const QJsonValue& read, const QJsonValue& held)
{
    if (read.isArray() && held.isArray()) {
        const QJsonArray readArray = read.toArray();
        const QJsonArray heldArray = held.toArray();
        if (readArray.size() != heldArray.size())
            return false;
        for (int i = 0; i < readArray.size(); ++i)
            if (!heldAsRead(readArray.at(i), heldArray.at(i)))
                return false;
        return true;
    }
    if (read.isObject() && held.isObject()) {
        const QJsonObject readObject = read.toObject();
        const QJsonObject heldObject = held.toObject();
        for (auto it = heldObject.constBegin(); it != heldObject.constEnd(); ++it) {
            const bool given = readObject.contains(it.key());
            const bool identity = it.key() == QLatin1String("uuid") && !it.value().toString().isEmpty();
            if ((given || identity) && !heldAsRead(readObject.value(it.key()), it.value()))
                return false;
        }
        return true;
    }
    return read == held;
}

bool readWhole(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A document that is not an object yields an empty one (and fails the version check).
bool parseObject(const QByteArray& content, QJsonObject& obj)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    obj = doc.object();
    return error.error == QJsonParseError::NoError && !doc.isNull();
}

struct FactoryTimeRecipe
{
    int dosingTimeMs;
    int grindingSize;
    int portaFilterIndex;
};

const FactoryTimeRecipe FactoryTimeRecipes[] = {
    { 1000, 300, 0 },
    { 1500, 200, 1 },
    { 2000, 100, 2 },
};

struct FactoryLibraryRecipe
{
    const char* uuid;
    const char* beanName;
    int grindingSize;
    LibraryGrammage::Icon icon;
    int grammageMg;
    int dosingTimeMs;
};

// Already in bean-name order.
const FactoryLibraryRecipe FactoryLibraryRecipes[] = {
    { "e261f9d6-7f4e-11ee-b962-0242ac120002", "Espresso", 50, LibraryGrammage::Cup, 18000, 9000 },
    { "45e7c0d0-7f4f-11ee-b962-0242ac120002", "Filter", 500, LibraryGrammage::SingleFilter, 21000, 10500 },
    { "543907ac-7f4f-11ee-b962-0242ac120002", "Turkish", 0, LibraryGrammage::Cup, 14000, 7000 },
};

} // namespace

QJsonObject RecipeControl::recipeDocument() const
{
    QJsonArray timeRecipes;
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        timeRecipes.append(toJson(*recipe, TimeRecipeFields));
    QJsonArray libraryRecipes;
    for (const LibraryRecipe* recipe : qAsConst(m_libraryRecipes))
        libraryRecipes.append(toJson(*recipe, LibraryRecipeFields));

    QJsonObject obj;
    obj.insert(QLatin1String(KeyTimeRecipes), timeRecipes);
    obj.insert(QLatin1String(KeyLibraryRecipes), libraryRecipes);
    obj.insert(QLatin1String(KeyVersion), CurrentConfigVersion);
    obj.insert(QLatin1String(KeyClassicModeMotorSpeed), m_classicModeMotorSpeed);
    return obj;
}

bool RecipeControl::saveRecipes()
{
    const QJsonObject obj = recipeDocument();
    // File and fingerprint are replaced as a pair: a cut leaves the old recipes or the new
    // ones, never a pair that fails its check and ends in the factory recipes.
    const QString path = recipeFilePath();
    const bool saved = Runel::FingerprintedFile(path).write(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    if (!saved)
        qCWarning(lcGrinding) << "RecipeControl::saveRecipes() can't write recipe file" << path;
    emit currentMotorSpeedChanged();
    return saved;
}

// A file that exists but is refused loses the user's recipes: tell the user. A first start
// without a file is no failure.
void RecipeControl::reportRefusedFile()
{
    if (m_notificationCenter)
        m_notificationCenter->raiseNotification(ZyrSqliteTypes::SqliteNotificationType_LOAD_SETTINGS_FAILED);
}

bool RecipeControl::loadRecipes()
{
    clearRecipes();
    const QString path = recipeFilePath();
    bool loaded = false;
    QJsonObject obj;
    if (Runel::FingerprintedFile(path).completeInterruptedWrite())
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): completed an interrupted save of" << path;
    const bool exists = QFileInfo::exists(path);

    // Read once for both the check and the parse. A file far beyond what this program
    // writes (tens of kilobytes) is refused unread: the start must stay short.
    QByteArray content;
    const bool tooLarge = QFileInfo(path).size() > MaxRecipeFileBytes;
    const bool read = !tooLarge && readWhole(path, content);
    if (tooLarge) {
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): file too large" << path;
    } else if (!read || !Runel::FileFingerprint(path).check(content)) {
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): fingerprint doesn't match" << path;
    } else if (!parseObject(content, obj)) {
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): can't load recipes from" << path;
    } else if (!obj.contains(QLatin1String(KeyVersion))) {
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes() can't load settings, no valid version";
    } else if (JsonHelper::read(obj, QLatin1String(KeyVersion), 0) > CurrentConfigVersion) {
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes() file version is bigger than expected one, maybe "
                                 "resulting from a downgrade";
    } else if (JsonHelper::read(obj, QLatin1String(KeyVersion), 0) < 0) {
        // No version ever written: refused like a file altered outside the program.
        qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): unknown file version" << path;
    } else {
        setConfigVersion(JsonHelper::read(obj, QLatin1String(KeyVersion), 0));
        setClassicModeMotorSpeed(
            JsonHelper::read(obj, QLatin1String(KeyClassicModeMotorSpeed), DefaultClassicModeMotorSpeed));
        const QJsonArray timeRecipes = obj.value(QLatin1String(KeyTimeRecipes)).toArray();
        for (const QJsonValue& element : timeRecipes) {
            if (m_timeRecipes.size() >= MaxTimeRecipesNum)
                break;
            auto* recipe = new TimeRecipe(true, this);
            fromJson(*recipe, element.toObject(), TimeRecipeFields);
            m_timeRecipes.append(recipe);
        }
        const QJsonArray libraryRecipes = obj.value(QLatin1String(KeyLibraryRecipes)).toArray();
        for (const QJsonValue& element : libraryRecipes) {
            if (m_libraryRecipes.size() >= MaxLibraryRecipesNum)
                break;
            auto* recipe = new LibraryRecipe(true, this);
            fromJson(*recipe, element.toObject(), LibraryRecipeFields);
            m_libraryRecipes.append(recipe);
        }
        resetTimeRecipeNames();
        // Grinds are recorded under these: each recipe needs one of its own.
        resetTimeRecipeUuids();
        resetLibraryUuids();
        content.clear();
        qCInfo(lcGrinding) << "RecipeControl::loadRecipes() successful";
        // What the recipes hold now is the file held to the limits; a file that differs
        // is written again as it is used, so the next start reads the repaired one.
        const bool repaired = m_configVersion >= CurrentConfigVersion && !heldAsRead(obj, recipeDocument());
        obj = QJsonObject();
        oneTimeConverter();
        if (repaired) {
            qCWarning(lcGrinding) << "RecipeControl::loadRecipes(): repaired" << path;
            saveRecipes();
        }
        ensureConsistentDbRecipes();
        loaded = true;
    }
    if (!loaded && exists)
        reportRefusedFile();

    sortLibraryRecipes();
    emit timeRecipeListChanged();
    emit libraryRecipeListChanged();
    emit currentMotorSpeedChanged();
    return loaded;
}

void RecipeControl::resetLibraryUuids()
{
    // One uuid names one recipe across both lists: the grinds and the database row of a time
    // recipe are not a bean's.
    QSet<QString> seen;
    for (const TimeRecipe* recipe : qAsConst(m_timeRecipes))
        seen.insert(recipe->uuid());
    for (LibraryRecipe* recipe : qAsConst(m_libraryRecipes)) {
        if (!isRecipeUuid(recipe->uuid()) || seen.contains(recipe->uuid()))
            recipe->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
        seen.insert(recipe->uuid());
        // Notes are not known to the database; an empty uuid is what the factory notes have.
        for (LibraryGrammage* note : recipe->grammages())
            if (!note->uuid().isEmpty() && !isRecipeUuid(note->uuid()))
                note->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
}

void RecipeControl::oneTimeConverter()
{
    if (m_configVersion >= CurrentConfigVersion)
        return;
    for (int version = m_configVersion; version < CurrentConfigVersion; ++version) {
        qCWarning(lcGrinding) << "RecipeControl::oneTimeConverter() convert config from version" << version;
        switch (version) {
        case 1:
            for (TimeRecipe* recipe : qAsConst(m_timeRecipes))
                recipe->setMotorSpeed(DefaultTimeRecipeMotorSpeed);
            for (LibraryRecipe* recipe : qAsConst(m_libraryRecipes))
                recipe->setMotorSpeed(DefaultLibraryRecipeMotorSpeed);
            break;
        case 2:
            setClassicModeMotorSpeed(DefaultClassicModeMotorSpeed);
            break;
        default:
            break;
        }
    }
    setConfigVersion(CurrentConfigVersion);
    saveRecipes();
}

void RecipeControl::setFactoryTimeRecipeList()
{
    for (const FactoryTimeRecipe& factory : FactoryTimeRecipes) {
        auto* recipe = new TimeRecipe(true, this);
        recipe->setUuid(timeSlotUuid(m_timeRecipes.size() + 1));
        recipe->setDosingTimeMs(factory.dosingTimeMs);
        recipe->setGrindingSize(factory.grindingSize);
        recipe->setMotorSpeed(DefaultTimeRecipeMotorSpeed);
        recipe->setPortaFilterIndex(factory.portaFilterIndex);
        recipe->setRecipeIconOn(true);
        recipe->setShowCoarseness(true);
        recipe->setShowRecipeName(false);
        m_timeRecipes.append(recipe);
    }
    resetTimeRecipeNames();
    emit timeRecipeListChanged();
}

void RecipeControl::setFactoryLibraryRecipeList()
{
    for (const FactoryLibraryRecipe& factory : FactoryLibraryRecipes) {
        auto* recipe = new LibraryRecipe(true, this);
        recipe->setUuid(QLatin1String(factory.uuid));
        recipe->setBeanName(QLatin1String(factory.beanName));
        recipe->setGrindingSize(factory.grindingSize);
        recipe->setMotorSpeed(DefaultLibraryRecipeMotorSpeed);
        auto* note = new LibraryGrammage(true, recipe);
        note->setIcon(factory.icon);
        note->setGrammageMg(factory.grammageMg);
        note->setDosingTimeMs(factory.dosingTimeMs);
        recipe->setGrammages({ note });
        m_libraryRecipes.append(recipe);
    }
    emit libraryRecipeListChanged();
}

bool RecipeControl::factoryReset()
{
    qCCritical(lcGrinding) << "RecipeControl::factoryReset()";
    const Selection before = selection();
    clearRecipes();
    setFactoryTimeRecipeList();
    setFactoryLibraryRecipeList();
    const bool saved = saveRecipes();
    ensureConsistentDbRecipes();
    // Both selections end on the first recipe and announce it, even when they were there.
    selectTimeRecipe(0, before);
    selectLibraryRecipe(0, before);
    processMainStateChanged();
    emit currentGrindingSizeChanged();
    emit currentMotorSpeedChanged();
    return saved;
}
