/*
 * Loads, edits, saves, clones and deletes themes kept as JSON files, and checks what each step
 * leaves in memory and on disk. Most tests write a file into the sandbox's themes folder and load
 * it by its identifier; loading with true refills the one shared instance, loading with false
 * gives a separate object. The tests lean on their order: LoadSaveLoadKeepsEveryValueExactly
 * writes "customer-90", which several later tests read as their valid starting file. Tests that
 * change the shared theme leave it changed, so each one loads the theme it needs first.
 */
#include "kit/model/ZSTextTheme.h"

#include "kit/foundation/ZQColor.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQSyntaxHighlighter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Resources.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList SystemThemes = {"dark", "light", "yellow", "gray", "dark-twins", "light-twins"};

// Path of a theme in the writable sandbox, where saved themes go; the themes that ship with the
// program are found through plat::Resources instead.
QString themeFile(const QString& id)
{
    return QDir(ZSUtils::ensureSandboxPath("themes").toLocalFile()).filePath(id + ".json");
}

// A file that is missing or holds no JSON object gives an empty object, not a failure, so a caller
// that depends on the content has to check for that.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
void writeJson(const QString& id, const QJsonObject& object)
{
    QFile file(themeFile(id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

// Writes bytes as they are, for content QJsonDocument could not produce, such as cut-off JSON or a
// number too large for a double.
void writeText(const QString& id, const QByteArray& text)
{
    QFile file(themeFile(id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double luminance(const plat::ColorPtr& c)
{
    return 0.2126 * c->red() + 0.7152 * c->green() + 0.0722 * c->blue();
}

// Walks the theme's own field table, so a newly added field is compared without a change here.
void expectSameFields(const ZSTextTheme& a, const ZSTextTheme& b)
{
    for (const ZSTextTheme::Field& field : ZSTextTheme::fields())
        EXPECT_EQ(a.fieldValue(field.name), b.fieldValue(field.name)) << field.name.toStdString();
}

TEST(ZSTextTheme, SystemThemesNameEveryPropertyAndTheirSheets)
{
    const auto& sheets = ZQSyntaxHighlighter::sharedSyntaxHighlighter().cssMap();
    for (const QString& id : SystemThemes) {
        SCOPED_TRACE(id.toStdString());
        const auto theme = ZSTextTheme::loadTheme(id, false);
        ASSERT_TRUE(theme);
        EXPECT_EQ(theme->themeID(), id);
        EXPECT_TRUE(theme->isSystemTheme());
        for (const ZSTextTheme::Field& field : ZSTextTheme::fields())
            EXPECT_FALSE(theme->fieldValue(field.name).isNull()) << field.name.toStdString();
        for (const QString& name : theme->prefRows())
            EXPECT_FALSE(name.isEmpty());
        // The count is the same for every system theme; it has to be updated when a property gains
        // or loses its place in the preferences.
        EXPECT_EQ(theme->prefMatrixByFieldName().size(), 62u);

        // Among the listed identifiers this picks "dark" and "dark-twins". The two checks below
        // work both ways: a light theme fails if its background is under 0.3 or its text over 0.6.
        const bool dark = id.startsWith("dark");
        EXPECT_EQ(luminance(theme->editorEditorBackgroundColor()) < 0.3, dark);
        EXPECT_EQ(luminance(theme->richTextColor()) > 0.6, dark);

        // Both names must be in the map before at() is used on them, since at() throws on a
        // missing key.
        ASSERT_TRUE(sheets.count(theme->editorCodeBlockCSS()));
        ASSERT_TRUE(sheets.count(theme->mdCodeBlockCSS()));
        const auto& sheet = sheets.at(theme->editorCodeBlockCSS());
        // The code block colours and index are not compared with values in the theme file but with
        // the style sheet the theme names.
        EXPECT_TRUE(theme->codeBlockEditorForeColor()->isEqual(*sheet->bodyColor()));
        EXPECT_EQ(theme->codeBlockEditorIndex(), sheet->index());
        EXPECT_TRUE(theme->codeBlockMdForeColor()->isEqual(*sheets.at(theme->mdCodeBlockCSS())->bodyColor()));
    }
}

TEST(ZSTextTheme, LoadSaveLoadKeepsEveryValueExactly)
{
    const auto theme = ZSTextTheme::loadTheme("dark", false);
    ASSERT_TRUE(theme);
    // Alphas whose float percent truncates to one less, and a colour with no alpha.
    for (const char* text : {"12345601", "ABCDEF29", "00FF0003"})
        theme->setRichTagBackgroundColor(ZQColor::colorFromHexString(text));
    // Each pass of the loop replaces the colour before it, so the tag background goes to the file
    // as 00FF0003; this field carries ABCDEF29 there.
    theme->setMkTagColor(ZQColor::colorFromHexString("ABCDEF29"));
    theme->setRichLinkColor(ZQColor::colorFromHexString("FEDCBA00"));
    theme->setMdPopoverStyle(-3);
    // The identifier decides the file name, so it has to change before saveNow() for the result to
    // land in customer-90.json.
    theme->setThemeID("customer-90");
    theme->saveNow();

    const auto again = ZSTextTheme::loadTheme("customer-90", false);
    ASSERT_TRUE(again);
    expectSameFields(*theme, *again);
    EXPECT_EQ(again->themeName(), theme->themeName());
    EXPECT_EQ(again->prefRows(), theme->prefRows());
    // Fully transparent has to come back as exactly 0, not as a missing or opaque colour.
    EXPECT_EQ(again->richLinkColor()->alpha(), 0.0);

    // Looks at the file itself: a loader and a saver that shared the same mistake would still
    // agree with each other above.
    const QJsonObject json = readJson(themeFile("customer-90"));
    const QJsonObject entry = json["rich"].toArray()[0].toObject();
    EXPECT_EQ(entry["name"].toString(), QStringLiteral("richTextColor"));
    EXPECT_EQ(entry["pref"].toObject()["label"].toString(), QStringLiteral("Text"));
    EXPECT_EQ(json["editor"].toArray().size(), 10);
    EXPECT_EQ(json["markupeditor"].toArray().size(), 10);
}

TEST(ZSTextTheme, ColourEntriesAndFlagsReadAsWritten)
{
    QJsonObject theme = readJson(themeFile("customer-90"));
    QJsonArray rich;
    // Every entry gets row 1, index 0; the row is looked up again at the end of the test.
    auto colour = [](const char* name, QJsonObject value) {
        return QJsonObject{{"name", name}, {"value", value}, {"pref", QJsonObject{{"row", 1}, {"index", 0}}}};
    };
    rich.append(colour("richTextColor", {{"color", "#336699"}, {"alpha", 50}}));
    rich.append(colour("richBoldColor", {{"color", "#336699"}, {"alpha", 5}}));
    rich.append(colour("richCodeColor", {{"color", "336699"}, {"alpha", 100}}));
    // Without an alpha the colour reads as fully transparent, not opaque.
    rich.append(colour("richQuoteColor", {{"color", "336699"}}));
    // Five digits are no colour: the property ends up null, yet the file as a whole still loads.
    rich.append(colour("richListColor", {{"color", "33669"}, {"alpha", 100}}));
    theme["rich"] = rich;
    // "yes" does not count as true, and " 12px" gives 12: the leading space and the trailing
    // letters are passed over.
    theme["editor"] = QJsonArray{QJsonObject{{"name", "editorDisableBackgroundImage"}, {"value", "yes"}},
                                 QJsonObject{{"name", "editorPopoverStyle"}, {"value", " 12px"}}};
    writeJson("customer-91", theme);

    const auto loaded = ZSTextTheme::loadTheme("customer-91", false);
    ASSERT_TRUE(loaded);
    // 0x33 is 51 and 51 / 255 is 0.2; 0x99 is 153, which gives 0.6. The comparison is exact, with
    // no tolerance.
    const auto expect = [](const plat::ColorPtr& c, double alpha) {
        ASSERT_TRUE(c);
        EXPECT_EQ(c->red(), 0x33 / 255.0);
        EXPECT_EQ(c->blue(), 0x99 / 255.0);
        EXPECT_EQ(c->alpha(), alpha);
    };
    // The percentage becomes a float before it is widened to double. For 50 that makes no
    // difference, but double(0.05f) is not equal to 0.05, so the expected values take the same
    // route.
    expect(loaded->richTextColor(), double(0.5f));
    expect(loaded->richBoldColor(), double(0.05f));
    expect(loaded->richCodeColor(), 1.0);
    expect(loaded->richQuoteColor(), 0.0);
    EXPECT_FALSE(loaded->richListColor());
    EXPECT_FALSE(loaded->editorDisableBackgroundImage());
    EXPECT_EQ(loaded->editorPopoverStyle(), 12);
    // Rows count from zero, so row 1 is the second label in the file's list.
    EXPECT_EQ(loaded->prefMatrixByFieldName().at("richTextColor")->rowLabel, theme["preference"].toObject()["rows"].toArray()[1].toString());
}

// The colour accessors are read out of the stored fields once; every way the
// fields change (a setter, a field set or cleared by name, a theme loaded
// into the instance) shows in them at once.
TEST(ZSTextTheme, ColourAccessorsFollowEveryChangeOfTheFields)
{
    // Fetched once for the whole test: later loads with true refill this same object.
    const auto shared = ZSTextTheme::sharedTheme();
    const auto expectAccessorsMatchFields = [&](const char* step) {
        SCOPED_TRACE(step);
        // The accessors are called afresh at every step, so a colour remembered from before the
        // change would differ from the field's value.
        const std::vector<std::pair<QString, plat::ColorPtr>> read = {
            {"mkTextColor", shared->mkTextColor()},        {"mkBoldMarkerColor", shared->mkBoldMarkerColor()},
            {"richTextColor", shared->richTextColor()},    {"richLinkBorderColor", shared->richLinkBorderColor()},
            {"mkIndentBlockColor", shared->mkIndentBlockColor()},
        };
        for (const auto& [name, colour] : read)
            EXPECT_EQ(colour, shared->fieldValue(name).toObject<plat::Color>()) << name.toStdString();
    };
    ASSERT_TRUE(ZSTextTheme::loadTheme("gray", true));
    expectAccessorsMatchFields("loaded");
    const plat::ColorPtr gray = shared->mkTextColor();
    shared->setMkTextColor(ZQColor::colorFromHexString("123456"));
    expectAccessorsMatchFields("set");
    EXPECT_NE(shared->mkTextColor(), gray);
    // An empty value clears the field, and the accessor must then give null instead of the last
    // colour.
    shared->setFieldValue("mkBoldMarkerColor", plat::Value());
    expectAccessorsMatchFields("cleared");
    EXPECT_FALSE(shared->mkBoldMarkerColor());
    shared->setFieldValue("richTextColor", plat::Value(ZQColor::colorFromHexString("654321")));
    expectAccessorsMatchFields("set by name");
    ASSERT_TRUE(ZSTextTheme::loadTheme("dark", true));
    expectAccessorsMatchFields("another loaded");
    // The colour cleared above is back, so a load also fills fields that were empty.
    EXPECT_TRUE(shared->mkBoldMarkerColor());
    ZSTextTheme::loadTheme("light-twins", true);
}

// Whatever is wrong with a file, the shared theme stays exactly as it was and
// a separate load gives nothing.
TEST(ZSTextTheme, BadFilesNeverChangeTheCurrentTheme)
{
    const auto shared = ZSTextTheme::loadTheme("gray", true);
    ASSERT_EQ(shared->themeID(), QStringLiteral("gray"));
    // A separate copy is needed as the reference; shared compared with itself would always be
    // equal.
    const auto before = ZSTextTheme::loadTheme("gray", false);
    const qint64 counter = shared->blockEditorChanging();

    QJsonObject good = readJson(themeFile("customer-90"));
    // Returns a changed copy and leaves good as it is, so each broken file has a single thing
    // wrong with its rich part.
    auto withRich = [&](QJsonValue rich) {
        QJsonObject t = good;
        t["rich"] = rich;
        t["name"] = "broken";
        return t;
    };
    // The bad entry follows all the valid ones, so the failure comes after good values have been
    // read; none of them may reach the shared theme.
    QJsonArray unknown = good["rich"].toArray();
    unknown.append(QJsonObject{{"name", "richSparkleColor"}, {"value", QJsonObject{{"color", "FFFFFF"}}}});
    // The property and colour are valid here; only the row, 400, lies outside the preference rows.
    QJsonArray badRow = good["rich"].toArray();
    badRow.append(QJsonObject{{"name", "richTextColor"}, {"value", QJsonObject{{"color", "000000"}}},
                              {"pref", QJsonObject{{"row", 400}, {"index", 0}}}});
    QJsonArray colourAsText = good["rich"].toArray();
    colourAsText.prepend(QJsonObject{{"name", "richTextColor"}, {"value", "FFFFFF"}});
    QJsonObject nameAsNumber = good;
    nameAsNumber["name"] = 7;

    writeText("bad-json", "{ \"id\": ");
    writeText("bad-array", "[1, 2]");
    writeJson("bad-type", withRich("not an array"));
    writeJson("bad-unknown", withRich(unknown));
    writeJson("bad-row", withRich(badRow));
    writeJson("bad-colour", withRich(colourAsText));
    writeJson("bad-header", nameAsNumber);

    // "../themes/customer-90" would lead to an existing, valid file, so it has to be refused for
    // the identifier itself.
    for (const char* id : {"bad-json", "bad-array", "bad-type", "bad-unknown", "bad-row", "bad-colour", "bad-header",
                           "missing", "../themes/customer-90", ""}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ZSTextTheme::loadTheme(id, false));
        // With true, a failed load still returns the shared theme, so a caller can't tell failure
        // from the pointer; the identifier, counter and fields show that nothing was applied.
        EXPECT_EQ(ZSTextTheme::loadTheme(id, true), shared);
        EXPECT_EQ(shared->themeID(), QStringLiteral("gray"));
        EXPECT_EQ(shared->blockEditorChanging(), counter);
        expectSameFields(*shared, *before);
    }
}

// Numbers no integer holds, where the file gives an alpha, a row, an index,
// an integer property or the version: the file is bad, never undefined.
TEST(ZSTextTheme, NumbersNoIntegerHoldsMakeTheFileBad)
{
    const QJsonObject good = readJson(plat::Resources::pathForResource("gray", "json", "themes"));
    // With an empty object every load below would fail for the wrong reason and the test would
    // pass.
    ASSERT_FALSE(good.isEmpty());
    // Stands in the JSON until its text is swapped for the number under test. A QJsonValue holds a
    // double, so 1e400 can only be written as text.
    const double placeholder = 12345.5;
    // QJson objects and arrays are copied on reading, so each level that was changed has to be
    // stored back into the one around it.
    auto withRichFirst = [&](const char* part, const char* key) {
        QJsonObject t = good;
        QJsonArray rich = t["rich"].toArray();
        QJsonObject entry = rich[0].toObject();
        QJsonObject inner = entry[part].toObject();
        inner[key] = placeholder;
        entry[part] = inner;
        rich[0] = entry;
        t["rich"] = rich;
        return t;
    };
    QJsonObject integer = good;
    QJsonArray editor = integer["editor"].toArray();
    editor.append(QJsonObject{{"name", "editorPopoverStyle"}, {"value", placeholder}});
    integer["editor"] = editor;
    QJsonObject version = good;
    version["version"] = placeholder;

    const std::pair<const char*, QJsonObject> places[] = {
        {"alpha", withRichFirst("value", "alpha")}, {"row", withRichFirst("pref", "row")},
        {"index", withRichFirst("pref", "index")},  {"integer", integer},
        {"version", version},
    };
    for (const auto& [place, json] : places) {
        // 1e300 fits a double but no integer type, 1e400 is beyond a double, and 1e39 is just past
        // the largest float, about 3.4e38.
        for (const char* number : {"1e300", "-1e300", "1e400", "1e39"}) {
            SCOPED_TRACE(std::string(place) + " " + number);
            writeText("huge-number", QJsonDocument(json).toJson().replace("12345.5", number));
            EXPECT_FALSE(ZSTextTheme::loadTheme("huge-number", false));
        }
    }
    // Ordinary numbers still load.
    QJsonObject small = integer;
    // The same file with 3 in the same place loads, which shows that the failures above came from
    // the numbers and not from the file around them.
    writeText("huge-number", QJsonDocument(small).toJson().replace("12345.5", "3"));
    const auto loaded = ZSTextTheme::loadTheme("huge-number", false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->editorPopoverStyle(), 3);
}

TEST(ZSTextTheme, SelectingComparesIdentifiersNotNames)
{
    QJsonObject named = readJson(themeFile("customer-90"));
    named["id"] = "customer-92";
    named["name"] = "dark"; // a display name equal to another theme's identifier
    writeJson("customer-92", named);

    const auto shared = ZSTextTheme::loadTheme("customer-92", true);
    ASSERT_EQ(shared->themeID(), QStringLiteral("customer-92"));
    // This counter goes up by one with a real load, as the end of the test shows, so it tells a
    // skipped load from a repeated one.
    const qint64 counter = shared->blockEditorForRichChanging();
    EXPECT_EQ(ZSTextTheme::loadTheme("customer-92", true), shared);
    EXPECT_EQ(shared->blockEditorForRichChanging(), counter); // nothing was loaded
    // The current theme's display name is already "dark". Were names compared, this call would be
    // taken for a repeat and skipped.
    ZSTextTheme::loadTheme("dark", true);
    EXPECT_EQ(shared->themeID(), QStringLiteral("dark"));
    EXPECT_EQ(shared->blockEditorForRichChanging(), counter + 1);
}

TEST(ZSTextTheme, CloneRenameAndDelete)
{
    const auto shared = ZSTextTheme::loadTheme("dark", true);
    // With true the shared object itself becomes the clone, so the source and the result are the
    // same pointer; the save test passes false and works on a separate theme.
    const auto clone = shared->cloneTheme(shared, "customer-3", "Dark 3", true);
    ASSERT_EQ(clone, shared);
    EXPECT_EQ(clone->themeID(), QStringLiteral("customer-3"));
    EXPECT_EQ(clone->themeName(), QStringLiteral("Dark 3"));
    EXPECT_EQ(clone->themeVersion(), 1.0);
    EXPECT_FALSE(clone->isSystemTheme());
    EXPECT_EQ(clone->inheritThemeID(), QStringLiteral("dark"));

    // No save was asked for: cloning has already written the file.
    const auto fromFile = ZSTextTheme::loadTheme("customer-3", false);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->themeName(), QStringLiteral("Dark 3"));
    EXPECT_FALSE(fromFile->isSystemTheme());
    expectSameFields(*fromFile, *ZSTextTheme::loadTheme("dark", false));

    EXPECT_TRUE(ZSTextTheme::deleteTheme("customer-3"));
    // The second call finds no file and reports false; a system theme and an identifier with a
    // path in it are refused as well.
    EXPECT_FALSE(ZSTextTheme::deleteTheme("customer-3"));
    EXPECT_FALSE(ZSTextTheme::deleteTheme("dark"));
    EXPECT_FALSE(ZSTextTheme::deleteTheme("../themes/customer-90"));
    EXPECT_FALSE(ZSTextTheme::loadTheme("customer-3", false));
}

TEST(ZSTextTheme, SaveWritesOnceTwoSecondsAfterTheLastChange)
{
    // Time moves only through advance(), so the two-second delay is tested without waiting.
    plat::ManualClockScope clock;
    const auto source = ZSTextTheme::loadTheme("light", false);
    const auto theme = source->cloneTheme(source, "customer-4", "Light 4", false);
    ASSERT_TRUE(theme);
    // Cloning wrote this file; it is removed so that its return can only come from save().
    QFile::remove(themeFile("customer-4"));

    theme->setThemeName("Renamed");
    theme->save();
    clock->advance(1.0);
    theme->setRichTextColor(ZQColor::colorFromHexString("01020340"));
    theme->save();
    clock->advance(1.9); // 2.9 s after the first call, 1.9 s after the second
    // The queue does not exist until the delayed save fires, so a null queue means that nothing
    // has been written yet.
    ASSERT_FALSE(theme->saveQueue());
    EXPECT_FALSE(QFile::exists(themeFile("customer-4")));
    // Now 2.1 s after the second call, just past the delay that call started again.
    clock->advance(0.2);
    ASSERT_TRUE(theme->saveQueue());
    EXPECT_EQ(theme->saveQueue()->label(), QStringLiteral("ThemeSaveQueue"));
    // An empty block run on the queue waits for the write queued before it, so the file is
    // complete when it is loaded.
    theme->saveQueue()->sync([] {});
    const auto saved = ZSTextTheme::loadTheme("customer-4", false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->themeName(), QStringLiteral("Renamed"));
    EXPECT_TRUE(saved->richTextColor()->isEqual(*theme->richTextColor()));
    // Nothing is left waiting: the first save() was replaced by the second and will not write
    // again.
    EXPECT_EQ(clock->pendingCount(), 0u);

    // A system theme is never saved by the debounce, only by saveNow.
    const auto system = ZSTextTheme::loadTheme("yellow", false);
    // Clears away any earlier copy, so the checks below see only what save() and saveNow() do.
    QFile::remove(themeFile("yellow"));
    system->save();
    clock->advance(5.0);
    EXPECT_FALSE(system->saveQueue());
    EXPECT_FALSE(QFile::exists(themeFile("yellow")));
    system->saveNow();
    EXPECT_TRUE(QFile::exists(themeFile("yellow")));
    QFile::remove(themeFile("yellow"));
}

// The first load of a process falls back once to "light-twins" and then to the
// built-in theme; run in a fresh process, since the shared theme lives for good.
TEST(ZSTextThemeDeathTest, FirstLoadFallsBackOnceThenToTheBuiltInTheme)
{
    // This style runs the test program again for each death test, so the child has no shared theme
    // yet. A plain fork would inherit the one that earlier tests loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations failing in the child would not reach this process, so the result travels in the
    // exit code.
    EXPECT_EXIT(
        {
            const auto theme = ZSTextTheme::loadTheme("no-such-theme", true);
            std::exit(theme->themeID() == "light-twins" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    QTemporaryDir empty;
    const QByteArray saved = qgetenv("QUORVEL_RESOURCES");
    // The child inherits the variable. With an empty resource folder "light-twins" can't be found
    // either, which leaves the built-in theme.
    qputenv("QUORVEL_RESOURCES", empty.path().toUtf8());
    EXPECT_EXIT(
        {
            const auto theme = ZSTextTheme::loadTheme("no-such-theme", true);
            std::exit(theme->themeID() == "built-in" && theme->richTextColor() && theme->codeBlockMdForeColor() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Put back for the tests that run after this one in the same process.
    qputenv("QUORVEL_RESOURCES", saved);
}

} // namespace
