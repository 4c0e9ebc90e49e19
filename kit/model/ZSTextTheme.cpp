/*
 * Keeps an editor theme as a set of named fields, loads it from JSON and writes it back. Loading
 * parses a file into a fresh theme first and merges that into the live one only if the whole file
 * was accepted, so a bad file never leaves a half-applied theme. A process-wide shared instance is
 * the usual target of a load; private instances go through the same merge. The fields and the
 * resolved colour cache are guarded by one non-recursive mutex, and change notices go out after it
 * is released. Saving is delayed by a timer and then handed to a serial queue, while cloning
 * writes a copy under a new identifier and parses it again.
 */
#include "kit/model/ZSTextTheme.h"

#include "kit/foundation/ZQColor.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQSyntaxHighlighter.h"
#include "platform/foundation/Resources.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace {

// Tried by loadTheme when the requested theme cannot be read and the shared instance holds no
// theme yet.
const QString FallbackThemeID = QStringLiteral("light-twins");

// A theme load that cannot go on; the message names what was wrong.
struct ThemeError {
    QString message;
};

// The platform's integer reading of text: leading blanks, a sign, the digits
// that follow; 0 without digits.
qint64 integerValueOf(const QString& text)
{
    // Trailing text is ignored: " -12px" gives -12, "abc" gives 0.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    // The bound is tested before the multiplication, so the largest result is below 10 * 2^58,
    // about 2.9e18, and still fits a qint64. Digits after that point are dropped, not reported.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < (qint64(1) << 58))
        value = value * 10 + (text[i++].unicode() - u'0');
    return negative ? -value : value;
}

// An integer property, alpha, row or index: a number no integer holds (1e300)
// makes the file bad; converting it would be undefined.
qint64 integerOf(const QJsonValue& value, const QString& what)
{
    if (value.isString())
        return integerValueOf(value.toString());
    // A missing value, null, or any other type that is not a number becomes 0 here.
    const double number = value.toDouble(0);
    // Written as a negated <= so that NaN, which fails any comparison, is rejected as well.
    if (!(std::abs(number) <= 9007199254740992.0)) // 2^53: beyond it no double is a whole count
        throw ThemeError{QStringLiteral("%1 is out of range: %2").arg(what).arg(number)};
    // The cast drops a fraction: 2.9 becomes 2.
    return qint64(number);
}

// A file name for an identifier, or empty when the identifier could name
// something outside the themes folder.
bool isSafeIdentifier(const QString& themeID)
{
    return !themeID.isEmpty() && !themeID.startsWith(QLatin1Char('.')) && !themeID.contains(QLatin1Char('/'))
        && !themeID.contains(QLatin1Char('\\'));
}

QString themesFolder()
{
    return ZSUtils::ensureSandboxPath(QStringLiteral("themes")).toLocalFile();
}

QString userThemePath(const QString& themeID)
{
    const QString folder = themesFolder();
    // An empty folder must stay an empty path; joined with the file name it would turn into a path
    // relative to the working directory.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(themeID + QStringLiteral(".json"));
}

QJsonValue requireType(const QJsonObject& object, const char* key, QJsonValue::Type type, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing or null key passes, and the caller's conversion then supplies the default, such as
    // an empty string, array or object. Only a value that is present with another type makes the
    // file bad.
    if (!value.isUndefined() && !value.isNull() && value.type() != type)
        throw ThemeError{QStringLiteral("%1: \"%2\" has the wrong type").arg(where, QLatin1String(key))};
    return value;
}

// "color" plus "alpha" of a theme entry: the alpha percent is appended as two
// decimal digits unless the colour is opaque; a missing alpha is 0.
plat::ColorPtr colorFromEntryValue(const QJsonObject& value)
{
    const QJsonValue hex = value.value(QLatin1String("color"));
    if (!hex.isString())
        return nullptr;
    const QJsonValue alphaValue = value.value(QLatin1String("alpha"));
    const qint64 alpha = integerOf(alphaValue, QStringLiteral("an alpha"));
    QString text = hex.toString();
    // Alpha 50 appends "50", 5 appends "05", and a negative or missing one appends "00". From 100
    // up the text is left as it is.
    if (alpha <= 99)
        text += QStringLiteral("%1").arg(std::max<qint64>(alpha, 0), 2, 10, QLatin1Char('0'));
    return ZQColor::colorFromHexString(text);
}

} // namespace

// The result of reading one file. A name can be in assigned while the theme has no value for it,
// which tells adopt to clear that field; a name absent from assigned tells adopt to keep what it
// has.
struct ZSTextTheme::Parsed {
    ZSTextThemePtr theme;
    std::set<QString> assigned; // the stored properties the file names
};

// --- Creation and fields ------------------------------------------------------

std::shared_ptr<ZSTextTheme> ZSTextTheme::create()
{
    return std::shared_ptr<ZSTextTheme>(new ZSTextTheme());
}

std::shared_ptr<ZSTextTheme> ZSTextTheme::sharedTheme()
{
    // Built once, on first use, and starts without an identifier; loadTheme takes the empty
    // identifier as the sign that no theme has been loaded.
    static const ZSTextThemePtr shared = create();
    return shared;
}

// The table is generated from the field list macro, in the list's order. The position in it is
// also the index into m_colours, which resolvedColour reads by FieldSlot, so the slots must follow
// the same order.
const std::vector<ZSTextTheme::Field>& ZSTextTheme::fields()
{
    static const std::vector<Field> table = [] {
        std::vector<Field> list;
#define ZS_THEME_FIELD(kind, name, setter) list.push_back(Field{FieldKind::kind, QStringLiteral(#name)});
        ZS_TEXT_THEME_FIELDS(ZS_THEME_FIELD)
#undef ZS_THEME_FIELD
        return list;
    }();
    return table;
}

// Looks a name up in a map built once from fields(). An unknown name gives no value, which parse
// treats as an error in the file.
std::optional<ZSTextTheme::FieldKind> ZSTextTheme::fieldKind(const QString& name)
{
    static const std::map<QString, FieldKind> kinds = [] {
        std::map<QString, FieldKind> map;
        for (const Field& f : fields())
            map.emplace(f.name, f.kind);
        return map;
    }();
    const auto it = kinds.find(name);
    if (it == kinds.end())
        return std::nullopt;
    return it->second;
}

plat::Value ZSTextTheme::fieldValue(const QString& name) const
{
    std::lock_guard lock(m_propertyMutex);
    const auto it = m_fields.find(name);
    // An unset field reads as a null Value, the same value that setFieldValue takes to clear one.
    return it == m_fields.end() ? plat::Value() : it->second;
}

// Fills the colour cache in one pass, so later reads are an array access instead of a map lookup.
// The caller must hold m_propertyMutex. Slots of other kinds and unset colours become null, and
// whoever changes m_fields has to call forgetResolvedColours.
void ZSTextTheme::resolveColours() const
{
    if (m_coloursResolved)
        return;
    const std::vector<Field>& all = fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto it = all[i].kind == FieldKind::Color ? m_fields.find(all[i].name) : m_fields.end();
        m_colours[i] = it == m_fields.end() ? nullptr : it->second.toObject<plat::Color>();
    }
    m_coloursResolved = true;
}

plat::ColorPtr ZSTextTheme::resolvedColour(FieldSlot slot) const
{
    std::lock_guard lock(m_propertyMutex);
    resolveColours();
    return m_colours[std::size_t(slot)];
}

// Takes the three colours under a single lock. With three separate calls, an adopt running in
// between could give a box the text of one theme and the border of another.
ZSTextTheme::BoxColours ZSTextTheme::resolvedColours(FieldSlot text, FieldSlot background, FieldSlot border) const
{
    std::lock_guard lock(m_propertyMutex);
    resolveColours();
    return {m_colours[std::size_t(text)], m_colours[std::size_t(background)], m_colours[std::size_t(border)]};
}

ZSTextTheme::BoxColours ZSTextTheme::richLinkColours() const
{
    return resolvedColours(richLinkColorSlot, richLinkBackgroundColorSlot, richLinkBorderColorSlot);
}

ZSTextTheme::BoxColours ZSTextTheme::richImageColours() const
{
    return resolvedColours(richImageColorSlot, richImageBackgroundColorSlot, richImageBorderColorSlot);
}

void ZSTextTheme::setFieldValue(const QString& name, const plat::Value& value)
{
    {
        // The value and the cache reset belong in the same locked section, otherwise a reader
        // could get the old colour after the change. The block ends before didChange, because a
        // listener that reads the theme would need this non-recursive mutex again.
        std::lock_guard lock(m_propertyMutex);
        forgetResolvedColours();
        if (value.isNull())
            m_fields.erase(name);
        else
            m_fields[name] = value;
    }
    didChange(name);
}

// --- Header, grid, code blocks, counters --------------------------------------

QString ZSTextTheme::themeID() const { return get(m_themeID); }
// The name passed as a string here and in the setters below must stay equal to the one adopt
// announces for the same property.
void ZSTextTheme::setThemeID(const QString& v) { set(m_themeID, v, "themeID"); }
QString ZSTextTheme::inheritThemeID() const { return get(m_inheritThemeID); }
void ZSTextTheme::setInheritThemeID(const QString& v) { set(m_inheritThemeID, v, "inheritThemeID"); }
QString ZSTextTheme::themeName() const { return get(m_themeName); }
void ZSTextTheme::setThemeName(const QString& v) { set(m_themeName, v, "themeName"); }
double ZSTextTheme::themeVersion() const { return get(m_themeVersion); }
void ZSTextTheme::setThemeVersion(double v) { set(m_themeVersion, v, "themeVersion"); }
bool ZSTextTheme::isSystemTheme() const { return get(m_isSystemTheme); }
void ZSTextTheme::setIsSystemTheme(bool v) { set(m_isSystemTheme, v, "isSystemTheme"); }
QStringList ZSTextTheme::prefRows() const { return get(m_prefRows); }
void ZSTextTheme::setPrefRows(const QStringList& v) { set(m_prefRows, v, "prefRows"); }

// Row index first, then the position within the row. The maps are returned by value, but their
// cells are shared with the theme, so altering a cell alters it there too.
std::map<qint64, std::map<qint64, ZQTextThemePrefObjPtr>> ZSTextTheme::prefMatrixByRowIndex() const
{
    return get(m_prefByRow);
}

std::map<QString, ZQTextThemePrefObjPtr> ZSTextTheme::prefMatrixByFieldName() const
{
    return get(m_prefByField);
}

plat::ColorPtr ZSTextTheme::codeBlockEditorForeColor() const { return get(m_codeBlockEditorForeColor); }
void ZSTextTheme::setCodeBlockEditorForeColor(plat::ColorPtr v)
{
    set(m_codeBlockEditorForeColor, std::move(v), "codeBlockEditorForeColor");
}
plat::ColorPtr ZSTextTheme::codeBlockMdForeColor() const { return get(m_codeBlockMdForeColor); }
void ZSTextTheme::setCodeBlockMdForeColor(plat::ColorPtr v)
{
    set(m_codeBlockMdForeColor, std::move(v), "codeBlockMdForeColor");
}
namespace {

// The index, after running and dropping a pending lookup.
qint64 resolvedIndex(std::mutex& mutex, qint64& index, std::function<qint64()>& lookup)
{
    // The lookup is taken out under the lock, run without it, and its result stored under a second
    // lock. Running it unlocked lets it read the theme without blocking on the mutex.
    std::function<qint64()> pending;
    {
        std::lock_guard lock(mutex);
        if (!lookup)
            return index;
        pending = std::move(lookup);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly; the
        // test above depends on it being empty once it has been used.
        lookup = nullptr;
    }
    const qint64 found = pending();
    std::lock_guard lock(mutex);
    index = found;
    return found;
}

} // namespace

qint64 ZSTextTheme::codeBlockEditorIndex() const
{
    return resolvedIndex(m_propertyMutex, m_codeBlockEditorIndex, m_codeBlockEditorIndexLookup);
}
void ZSTextTheme::setCodeBlockEditorIndex(qint64 v)
{
    {
        // An explicit index cancels a pending lookup; left in place, it would run at the next read
        // and replace v.
        std::lock_guard lock(m_propertyMutex);
        m_codeBlockEditorIndexLookup = nullptr;
    }
    set(m_codeBlockEditorIndex, v, "codeBlockEditorIndex");
}
// Defers finding the index until codeBlockEditorIndex() is first read. The change is announced
// under the index's name, since that is the value readers will see differ.
void ZSTextTheme::setCodeBlockEditorIndexLookup(std::function<qint64()> lookup)
{
    set(m_codeBlockEditorIndexLookup, std::move(lookup), "codeBlockEditorIndex");
}
qint64 ZSTextTheme::codeBlockMdIndex() const
{
    return resolvedIndex(m_propertyMutex, m_codeBlockMdIndex, m_codeBlockMdIndexLookup);
}
void ZSTextTheme::setCodeBlockMdIndex(qint64 v)
{
    {
        // As for the editor index, a lookup left pending would override the value being set.
        std::lock_guard lock(m_propertyMutex);
        m_codeBlockMdIndexLookup = nullptr;
    }
    set(m_codeBlockMdIndex, v, "codeBlockMdIndex");
}
void ZSTextTheme::setCodeBlockMdIndexLookup(std::function<qint64()> lookup)
{
    set(m_codeBlockMdIndexLookup, std::move(lookup), "codeBlockMdIndex");
}

qint64 ZSTextTheme::textForRichChanging() const { return get(m_textForRichChanging); }
void ZSTextTheme::setTextForRichChanging(qint64 v) { set(m_textForRichChanging, v, "textForRichChanging"); }
qint64 ZSTextTheme::markupTextChanging() const { return get(m_markupTextChanging); }
void ZSTextTheme::setMarkupTextChanging(qint64 v) { set(m_markupTextChanging, v, "markupTextChanging"); }
qint64 ZSTextTheme::blockEditorForRichChanging() const { return get(m_blockEditorForRichChanging); }
void ZSTextTheme::setBlockEditorForRichChanging(qint64 v)
{
    set(m_blockEditorForRichChanging, v, "blockEditorForRichChanging");
}
qint64 ZSTextTheme::blockEditorChanging() const { return get(m_blockEditorChanging); }
void ZSTextTheme::setBlockEditorChanging(qint64 v) { set(m_blockEditorChanging, v, "blockEditorChanging"); }
qint64 ZSTextTheme::obCodeBlockForRichChanging() const { return get(m_obCodeBlockForRichChanging); }
void ZSTextTheme::setObCodeBlockForRichChanging(qint64 v)
{
    set(m_obCodeBlockForRichChanging, v, "obCodeBlockForRichChanging");
}
qint64 ZSTextTheme::obCodeBlockForMarkupChanging() const { return get(m_obCodeBlockForMarkupChanging); }
void ZSTextTheme::setObCodeBlockForMarkupChanging(qint64 v)
{
    set(m_obCodeBlockForMarkupChanging, v, "obCodeBlockForMarkupChanging");
}

// --- Loading ------------------------------------------------------------------

std::optional<ZSTextTheme::Parsed> ZSTextTheme::parse(const QString& themeID)
{
    // The identifier becomes part of a file name below, so it is checked before a path is built
    // from it.
    if (!isSafeIdentifier(themeID))
        return std::nullopt;
    // A bundled theme wins over a file with the same identifier in the user's folder, which is
    // looked at only when no resource is found.
    QString path = plat::Resources::pathForResource(themeID, QStringLiteral("json"), QStringLiteral("themes"));
    if (path.isEmpty())
        path = userThemePath(themeID);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Malformed JSON ends here too, because it gives a null document, which is not an object.
    if (!doc.isObject())
        return std::nullopt;

    // Everything below goes into a theme no caller has yet, so its members are written without the
    // lock, and a throw just discards it.
    Parsed parsed{create(), {}};
    ZSTextTheme& theme = *parsed.theme;
    try {
        const QJsonObject root = doc.object();
        const QString top = QStringLiteral("theme");
        theme.m_themeID = requireType(root, "id", QJsonValue::String, top).toString();
        theme.m_inheritThemeID = requireType(root, "inheritID", QJsonValue::String, top).toString();
        theme.m_themeName = requireType(root, "name", QJsonValue::String, top).toString();
        const double version = requireType(root, "version", QJsonValue::Double, top).toDouble(0);
        // Converting a double beyond the float range is undefined, so the range is checked before
        // the cast.
        if (!(std::abs(version) <= std::numeric_limits<float>::max()))
            throw ThemeError{QStringLiteral("the version is out of range: %1").arg(version)};
        // Rounded through float, as toJsonObject does when writing, so a version does not drift on
        // a save and reload: 1.1 is held as about 1.10000002 both times.
        theme.m_themeVersion = double(float(version));
        const QJsonValue system = root.value(QLatin1String("isSystemTheme"));
        // Takes true or a non-zero number; a missing key or a string counts as false.
        theme.m_isSystemTheme = system.isBool() ? system.toBool() : system.toDouble(0) != 0;
        const QJsonObject preference = requireType(root, "preference", QJsonValue::Object, top).toObject();
        // The row labels have to be read before the entries, whose cells are checked against them
        // and copy their label from them.
        for (const QJsonValue row : requireType(preference, "rows", QJsonValue::Array, top).toArray()) {
            if (!row.isString())
                throw ThemeError{QStringLiteral("a row label is not a string")};
            theme.m_prefRows << row.toString();
        }

        // The kind of an entry follows from its name alone, not from its group; the group only
        // decides whether a preference cell is made. When a name occurs twice, the later entry
        // wins.
        for (const char* group : {"rich", "markup", "editor", "markupeditor"}) {
            const bool withCells = qstrcmp(group, "rich") == 0 || qstrcmp(group, "markup") == 0;
            for (const QJsonValue item : requireType(root, group, QJsonValue::Array, top).toArray()) {
                if (!item.isObject())
                    throw ThemeError{QStringLiteral("an entry of \"%1\" is not an object").arg(QLatin1String(group))};
                const QJsonObject entry = item.toObject();
                const QString name = entry.value(QLatin1String("name")).toString();
                const std::optional<FieldKind> kind = fieldKind(name);
                if (!kind)
                    throw ThemeError{QStringLiteral("unknown property \"%1\"").arg(name)};
                const QJsonValue value = entry.value(QLatin1String("value"));
                switch (*kind) {
                case FieldKind::Integer:
                    theme.m_fields[name] = integerOf(value, QStringLiteral("\"%1\"").arg(name));
                    break;
                case FieldKind::Flag:
                    // Only the exact string "YES" sets a flag, matching what toJsonObject writes;
                    // a JSON true reads as false.
                    theme.m_fields[name] = value.isString() && value.toString() == QLatin1String("YES");
                    break;
                case FieldKind::Name:
                    if (!value.isString())
                        throw ThemeError{QStringLiteral("\"%1\" is not a string").arg(name)};
                    theme.m_fields[name] = value.toString();
                    // For these two names the highlighter is also given the fresh theme to fill
                    // in. adopt later carries the code block colour, index and pending lookup over
                    // from it.
                    if (name == QLatin1String("editorCodeBlockCSS"))
                        ZQSyntaxHighlighter::sharedSyntaxHighlighter().fillInThemeCodeBlockColor(
                            theme, value.toString(), ZQEditorType::Rich);
                    else if (name == QLatin1String("mdCodeBlockCSS"))
                        ZQSyntaxHighlighter::sharedSyntaxHighlighter().fillInThemeCodeBlockColor(
                            theme, value.toString(), ZQEditorType::Markup);
                    break;
                case FieldKind::Color:
                    if (!value.isObject())
                        throw ThemeError{QStringLiteral("colour \"%1\" is not an object").arg(name)};
                    // A colour that cannot be read is not an error. The field is left empty but
                    // still recorded as assigned, so adopt clears the previous theme's colour
                    // instead of keeping it.
                    if (plat::ColorPtr color = colorFromEntryValue(value.toObject()))
                        theme.m_fields[name] = plat::Value(std::move(color));
                    else
                        theme.m_fields.erase(name);
                    break;
                }
                parsed.assigned.insert(name);
                if (!withCells)
                    continue;
                // An entry without "pref" still gets a cell, at row 0 and index 0 with an empty
                // label.
                const QJsonObject pref = entry.value(QLatin1String("pref")).toObject();
                auto cell = std::make_shared<ZQTextThemePrefObj>();
                cell->rowIndex = integerOf(pref.value(QLatin1String("row")), QStringLiteral("the row of \"%1\"").arg(name));
                cell->labelIndex = integerOf(pref.value(QLatin1String("index")), QStringLiteral("the index of \"%1\"").arg(name));
                cell->label = pref.value(QLatin1String("label")).toString();
                cell->fieldName = name;
                // With three row labels, rows 0 to 2 are valid and row 3 rejects the file. Without
                // any labels the row is not checked and rowLabel stays empty.
                if (!theme.m_prefRows.isEmpty()) {
                    if (cell->rowIndex < 0 || cell->rowIndex >= theme.m_prefRows.size())
                        throw ThemeError{QStringLiteral("row %1 of \"%2\" has no label").arg(cell->rowIndex).arg(name)};
                    cell->rowLabel = theme.m_prefRows[cell->rowIndex];
                }
                theme.m_prefByField[name] = cell;
                // Two fields with the same row and index share one place here, and the later one
                // takes it; m_prefByField still holds both.
                theme.m_prefByRow[cell->rowIndex][cell->labelIndex] = cell;
            }
        }
    } catch (const ThemeError& error) {
        qWarning().noquote() << QStringLiteral("Theme JSON load failed %1 - %2").arg(themeID, error.message);
        return std::nullopt;
    }
    // The loop wrote m_fields directly, bypassing setFieldValue, so a cache filled while parsing
    // has to be dropped here.
    parsed.theme->forgetResolvedColours();
    return parsed;
}

// The last resort when no theme file can be read: plain dark text on white,
// so that nothing that reads a colour finds none.
ZSTextTheme::Parsed ZSTextTheme::builtInTheme()
{
    Parsed parsed{create(), {}};
    ZSTextTheme& theme = *parsed.theme;
    // A non-empty identifier keeps loadTheme from falling back again on its next call.
    theme.m_themeID = QStringLiteral("built-in");
    theme.m_inheritThemeID = theme.m_themeID;
    theme.m_themeName = QStringLiteral("Built-in");
    theme.m_themeVersion = 1.0;
    // As a system theme it is skipped by save(), so editing it schedules no write.
    theme.m_isSystemTheme = true;
    for (const Field& field : fields()) {
        switch (field.kind) {
        case FieldKind::Color: {
            // The first match decides, so a name holding both "Background" and "Quote" gets white,
            // 1.0. Names that match nothing keep 0.13, the dark text grey.
            double grey = 0.13;
            if (field.name.contains(QLatin1String("Background")))
                grey = 1.0;
            else if (field.name.contains(QLatin1String("Border")) || field.name.contains(QLatin1String("Selection")))
                grey = 0.8;
            else if (field.name.contains(QLatin1String("Marker")) || field.name.contains(QLatin1String("Quote")))
                grey = 0.5;
            theme.m_fields[field.name] = plat::Value(plat::Color::rgba(grey, grey, grey, 1.0));
            break;
        }
        case FieldKind::Flag:
            theme.m_fields[field.name] = true;
            break;
        case FieldKind::Integer:
            theme.m_fields[field.name] = qint64(0);
            break;
        case FieldKind::Name:
            theme.m_fields[field.name] = QStringLiteral("github");
            break;
        }
        parsed.assigned.insert(field.name);
    }
    theme.forgetResolvedColours();
    return parsed;
}

// Merges a parsed theme into this one. The header is replaced as a whole, while fields and
// preference cells change only where the file names them, so a partial file is laid over the
// current theme.
void ZSTextTheme::adopt(const Parsed& parsed)
{
    const ZSTextTheme& from = *parsed.theme;
    // Collected under the lock and announced after it, so listeners can read the theme and find
    // the whole merge done.
    std::vector<QString> changed;
    {
        std::lock_guard lock(m_propertyMutex);
        m_themeID = from.m_themeID;
        m_inheritThemeID = from.m_inheritThemeID;
        m_themeName = from.m_themeName;
        m_themeVersion = from.m_themeVersion;
        m_isSystemTheme = from.m_isSystemTheme;
        m_prefRows = from.m_prefRows;
        forgetResolvedColours();
        for (const QString& name : parsed.assigned) {
            const auto it = from.m_fields.find(name);
            if (it == from.m_fields.end())
                m_fields.erase(name);
            else
                m_fields[name] = it->second;
            changed.push_back(name);
        }
        for (const auto& [name, cell] : from.m_prefByField) {
            m_prefByField[name] = cell;
            m_prefByRow[cell->rowIndex][cell->labelIndex] = cell;
        }
        // Colour, index and lookup describe one code block style and move together. They are
        // skipped when the file brought no such colour, which leaves the current style in place.
        if (from.m_codeBlockEditorForeColor) {
            m_codeBlockEditorForeColor = from.m_codeBlockEditorForeColor;
            m_codeBlockEditorIndex = from.m_codeBlockEditorIndex;
            m_codeBlockEditorIndexLookup = from.m_codeBlockEditorIndexLookup;
        }
        if (from.m_codeBlockMdForeColor) {
            m_codeBlockMdForeColor = from.m_codeBlockMdForeColor;
            m_codeBlockMdIndex = from.m_codeBlockMdIndex;
            m_codeBlockMdIndexLookup = from.m_codeBlockMdIndexLookup;
        }
    }
    for (const char* header : {"themeID", "inheritThemeID", "themeName", "themeVersion", "isSystemTheme",
                               "prefRows", "codeBlockEditorForeColor", "codeBlockMdForeColor"})
        didChange(QString::fromLatin1(header));
    for (const QString& name : changed)
        didChange(name);

    // Without any code block colour the plain text colour stands in. This has to follow the merge,
    // so that the text colour is the new theme's.
    if (!codeBlockMdForeColor())
        setCodeBlockMdForeColor(mkTextColor());
    if (!codeBlockEditorForeColor())
        setCodeBlockEditorForeColor(richTextColor());
    // Raising the counters gives their observers a changed number after each merge, whichever
    // fields it touched.
    setBlockEditorForRichChanging(blockEditorForRichChanging() + 1);
    setBlockEditorChanging(blockEditorChanging() + 1);
}

// A private load returns null on failure. A shared load always returns the shared instance, so its
// caller has to compare identifiers to learn whether the requested theme was taken.
std::shared_ptr<ZSTextTheme> ZSTextTheme::loadTheme(const QString& themeID, bool intoSharedInstance)
{
    if (!intoSharedInstance) {
        std::optional<Parsed> parsed = parse(themeID);
        if (!parsed)
            return nullptr;
        ZSTextThemePtr theme = create();
        theme->adopt(*parsed);
        return theme;
    }

    const ZSTextThemePtr shared = sharedTheme();
    // Asking for the current theme again does not reread its file, so edits made on disk are not
    // picked up this way.
    if (!themeID.isEmpty() && shared->themeID() == themeID)
        return shared;
    if (std::optional<Parsed> parsed = parse(themeID)) {
        shared->adopt(*parsed);
        return shared;
    }
    // A theme that cannot be read leaves the current one in place; only a
    // process without any theme yet falls back, once, then to the built-in one.
    if (shared->themeID().isEmpty()) {
        std::optional<Parsed> fallback;
        // When the fallback itself was requested, it has just failed to parse, so it is not read
        // again and the built-in theme follows at once.
        if (themeID != FallbackThemeID)
            fallback = parse(FallbackThemeID);
        if (!fallback) {
            qWarning().noquote() << QStringLiteral("Theme %1 cannot be loaded, using the built-in theme").arg(FallbackThemeID);
            fallback = builtInTheme();
        }
        shared->adopt(*fallback);
    }
    return shared;
}

// --- Writing ------------------------------------------------------------------

QJsonObject ZSTextTheme::toJsonObject() const
{
    // Held for the whole build so that the output shows a single state. The members are read
    // directly because the locking getters would deadlock here.
    std::lock_guard lock(m_propertyMutex);
    QJsonObject root;
    root.insert(QStringLiteral("id"), m_themeID);
    root.insert(QStringLiteral("inheritID"), m_inheritThemeID);
    root.insert(QStringLiteral("name"), m_themeName);
    root.insert(QStringLiteral("version"), double(float(m_themeVersion)));
    root.insert(QStringLiteral("isSystemTheme"), m_isSystemTheme);
    root.insert(QStringLiteral("preference"),
                QJsonObject{{QStringLiteral("rows"), QJsonArray::fromStringList(m_prefRows)}});

    QJsonArray editor, markupEditor, rich, markup;
    // Unset fields are written too. An unset colour becomes an empty object, which parse reads
    // back as assigned but empty.
    for (const Field& field : fields()) {
        const auto it = m_fields.find(field.name);
        const plat::Value value = it == m_fields.end() ? plat::Value() : it->second;
        QJsonObject entry{{QStringLiteral("name"), field.name}};
        switch (field.kind) {
        case FieldKind::Color: {
            QJsonObject colour;
            if (const auto color = value.toObject<plat::Color>()) {
                colour.insert(QStringLiteral("color"), ZQColor::hexString(*color));
                // Colour and alpha are stored apart; colorFromEntryValue joins them again on
                // reading.
                colour.insert(QStringLiteral("alpha"), ZQColor::alphaPercent(*color));
            }
            entry.insert(QStringLiteral("value"), colour);
            break;
        }
        case FieldKind::Flag:
            entry.insert(QStringLiteral("value"), value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO"));
            break;
        case FieldKind::Integer:
            // Written as text because integerOf reads a JSON number as a double and rejects it
            // beyond 2^53, while text is read digit by digit.
            entry.insert(QStringLiteral("value"), QString::number(value.toInteger()));
            break;
        case FieldKind::Name:
            entry.insert(QStringLiteral("value"), value.toString());
            break;
        }
        // The name's prefix picks the group: "rich", "mk", then "editor", and whatever is left
        // goes to "markupeditor". A new field therefore needs a fitting prefix to be stored with a
        // preference cell.
        const bool isRich = field.name.startsWith(QLatin1String("rich"));
        if (isRich || field.name.startsWith(QLatin1String("mk"))) {
            // Row 0 and index 0 stand for a field without a cell, the same values parse assumes
            // when "pref" is missing. The row's label is not stored here, since parse takes it
            // from "rows".
            QJsonObject pref{{QStringLiteral("row"), 0}, {QStringLiteral("index"), 0}};
            const auto cell = m_prefByField.find(field.name);
            if (cell != m_prefByField.end()) {
                pref.insert(QStringLiteral("row"), cell->second->rowIndex);
                pref.insert(QStringLiteral("index"), cell->second->labelIndex);
                if (!cell->second->label.isEmpty())
                    pref.insert(QStringLiteral("label"), cell->second->label);
            }
            entry.insert(QStringLiteral("pref"), pref);
            (isRich ? rich : markup).append(entry);
        } else if (field.name.startsWith(QLatin1String("editor"))) {
            editor.append(entry);
        } else {
            markupEditor.append(entry);
        }
    }
    root.insert(QStringLiteral("editor"), editor);
    root.insert(QStringLiteral("markupeditor"), markupEditor);
    root.insert(QStringLiteral("rich"), rich);
    root.insert(QStringLiteral("markup"), markup);
    return root;
}

bool ZSTextTheme::writeFile(const QString& themeID, bool pretty) const
{
    if (!isSafeIdentifier(themeID))
        return false;
    const QString path = userThemePath(themeID);
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves the earlier file intact. A failed write also makes commit() return false, which
    // is why the result of write() is not checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(toJsonObject()).toJson(pretty ? QJsonDocument::Indented : QJsonDocument::Compact));
    return file.commit();
}

void ZSTextTheme::save()
{
    if (isSystemTheme())
        return;
    // Each call restarts the two second wait, so a run of edits ends in one write: calls at 0, 1
    // and 2.5 seconds save once, at 4.5.
    if (m_saveTimer)
        m_saveTimer->invalidate();
    // The timer holds the theme weakly, so a waiting save does not keep it alive; if the theme is
    // gone by then, nothing is written.
    std::weak_ptr<ZSTextTheme> weak = std::static_pointer_cast<ZSTextTheme>(shared_from_this());
    m_saveTimer = plat::Timer::scheduledTimer(2.0, false, [weak](plat::Timer&) {
        if (const auto theme = weak.lock())
            theme->quickSave();
    });
}

void ZSTextTheme::quickSave()
{
    // Drops a waiting timer, which would otherwise write the same theme a second time.
    if (m_saveTimer) {
        m_saveTimer->invalidate();
        m_saveTimer.reset();
    }
    plat::DispatchQueuePtr queue;
    {
        // The queue is made on first use, under the lock because saveQueue() reads the same
        // member.
        std::lock_guard lock(m_propertyMutex);
        if (!m_saveQueue)
            m_saveQueue = plat::SerialQueue::create(QStringLiteral("ThemeSaveQueue"));
        queue = m_saveQueue;
    }
    // A strong reference this time: the theme has to live until the queued write has run. Its
    // identifier and contents are read when the task runs, not now, and the serial queue keeps
    // writes in order.
    ZSTextThemePtr self = std::static_pointer_cast<ZSTextTheme>(shared_from_this());
    queue->async([self] { self->writeFile(self->themeID(), true); });
}

void ZSTextTheme::saveNow()
{
    // Runs on the caller's thread and returns after the write; a save already waiting on the timer
    // is not cancelled.
    writeFile(themeID(), true);
}

plat::DispatchQueuePtr ZSTextTheme::saveQueue() const
{
    std::lock_guard lock(m_propertyMutex);
    // Null until the first quickSave() has created the queue.
    return m_saveQueue;
}

bool ZSTextTheme::deleteTheme(const QString& themeID)
{
    if (!isSafeIdentifier(themeID))
        return false;
    // Only the user's folder is searched, so a bundled theme cannot be removed, and false is
    // returned when there is no such file. A theme already loaded stays in memory.
    const QString path = userThemePath(themeID);
    return !path.isEmpty() && QFile::exists(path) && QFile::remove(path);
}

// --- Cloning ------------------------------------------------------------------

std::shared_ptr<ZSTextTheme> ZSTextTheme::cloneTheme(const std::shared_ptr<ZSTextTheme>& source,
                                                     const QString& themeID, const QString& name,
                                                     bool intoSharedInstance)
{
    // The copy is made through the disk: the source writes itself under the new identifier and
    // parse() reads that file back, so the clone shares no cells with its source.
    if (!source || !source->writeFile(themeID, false))
        return nullptr;
    // Comes from this object, not from source, and is read before adopt: when this object is the
    // shared instance, adopt replaces the value.
    const QString inherit = inheritThemeID();
    ZSTextThemePtr result;
    if (std::optional<Parsed> parsed = parse(themeID)) {
        result = intoSharedInstance ? sharedTheme() : create();
        result->adopt(*parsed);
    }
    if (!result)
        return nullptr;
    // The file just parsed still carries the source's header, so identifier, name, version and
    // system flag are replaced, and the second write stores them.
    result->setThemeID(themeID);
    result->setInheritThemeID(inherit);
    result->setIsSystemTheme(false);
    result->setThemeName(name);
    result->setThemeVersion(1.0);
    result->writeFile(themeID, true);
    return result;
}
