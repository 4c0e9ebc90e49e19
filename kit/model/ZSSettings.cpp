/*
 * Copies stored preferences into observable properties, then derives fonts, one shared paragraph
 * style and typing attributes from them. create() builds an object and runs init();
 * hookPlatformSettings() publishes one through an atomic pointer, from which sharedSettings()
 * reads. Requests for typing attributes first look for a pin of these settings on the calling
 * thread, then go to a builder that reuses its last dictionary while its ingredients are
 * unchanged. Pins form a per-thread chain and must end in reverse order of their start. The tab
 * interval has to be set before the paragraph style is first asked for, since that style is built
 * once per process.
 */
#include "kit/model/ZSSettings.h"

#include "kit/model/ZQAttributeNames.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextView.h"

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <optional>

namespace {

// Read for every link and footnote reference a page renders: a load of the
// pointer, not a lock taken and released each time.
std::atomic<ZSSettingsPtr>& installed()
{
    // Being local to the function, the pointer is initialised at first use, so code running during
    // static initialisation elsewhere can call this too.
    static std::atomic<ZSSettingsPtr> settings;
    return settings;
}

// Order matters: storedThemes() puts missing ids in front one at a time, so they come out
// reversed.
const char* const SystemThemes[] = {"dark", "light", "yellow", "gray", "dark-twins", "light-twins"};

// A stored size or spacing outside the limits (or not a number at all) gives the fallback.
double withinLimits(float value, double low, double high, double fallback)
{
    // Both limits are inclusive. NaN fails both comparisons and so takes the fallback. An accepted
    // value is a widened float: a stored 1.6 becomes about 1.60000002, not the double 1.6.
    return value >= low && value <= high ? double(value) : fallback;
}

// Stored ids keep their order and entries that are not strings are dropped. With no data, or data
// that does not unarchive, the list starts empty and holds just the built-in themes.
QStringList storedThemes(const plat::UserDefaults& defaults)
{
    QStringList themes;
    if (const std::optional<QByteArray> data = defaults.dataForKey(QStringLiteral("themes"))) {
        if (const std::optional<plat::Value> list = plat::KeyedUnarchiver::unarchiveValue(*data)) {
            for (const plat::Value& item : list->toList()) {
                if (item.isString())
                    themes << item.toString();
            }
        }
    }
    // With nothing stored the result is light-twins, dark-twins, gray, yellow, light, dark. A
    // built-in id that was stored keeps its stored place.
    for (const char* id : SystemThemes) {
        if (!themes.contains(QLatin1String(id)))
            themes.prepend(QString::fromLatin1(id));
    }
    return themes;
}

} // namespace

// The observer set up in init() needs shared_from_this(), which works only once a shared_ptr owns
// the object, so that work cannot move here.
ZSSettings::ZSSettings() = default;

ZSSettings::~ZSSettings()
{
    plat::NotificationCenter::defaultCenter().removeObserver(m_reachabilityObserver);
}

std::shared_ptr<ZSSettings> ZSSettings::create()
{
    // std::make_shared cannot reach the protected constructor, hence the plain new.
    std::shared_ptr<ZSSettings> settings(new ZSSettings());
    settings->init(*plat::UserDefaults::standardUserDefaults());
    return settings;
}

// Returns an owning copy, so the caller's object stays alive even if another one is installed
// meanwhile. The acquire pairs with the release in hookPlatformSettings(): a thread that sees the
// pointer also sees what was written to the object before it was installed.
std::shared_ptr<ZSSettings> ZSSettings::sharedSettings()
{
    return installed().load(std::memory_order_acquire);
}

void ZSSettings::hookPlatformSettings(std::shared_ptr<ZSSettings> settings)
{
    installed().store(std::move(settings), std::memory_order_release);
}

// Several steps depend on earlier ones: the observer precedes the notifier, and the theme id
// precedes the loading of the theme.
void ZSSettings::init(plat::UserDefaults& defaults)
{
    // A weak pointer, because a strong one in the callback would keep the object alive and the
    // destructor, which removes the observer, would never run.
    std::weak_ptr<ZSSettings> weak = std::static_pointer_cast<ZSSettings>(shared_from_this());
    m_reachabilityObserver = plat::NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, nullptr, [weak](const plat::Notification& notification) {
            if (const auto settings = weak.lock())
                settings->reachabilityChanged(notification);
        });
    m_reachability = ZSReachability::reachabilityForInternetConnection();
    if (m_reachability) {
        m_reachability->startNotifier();
        // The observer reports later changes; this reads the state at start. Without a monitor the
        // status keeps its initial 0.
        setNetworkStatus(m_reachability->currentReachabilityStatus());
    }

    setThemes(storedThemes(defaults));
    setAppID(defaults.stringForKey(QStringLiteral("com.zolfarin.quorvel.AppID")));
    setThemeID(defaults.stringForKey(QStringLiteral("themeID")));
    setICloudDeviceID(defaults.stringForKey(QStringLiteral("com.zolfarin.quorvel.iCloud.deviceID")));
    setICloudUserID(defaults.stringForKey(QStringLiteral("com.zolfarin.quorvel.iCloud.userID")));

    m_textTheme = ZSTextTheme::sharedTheme();
    // Uses the id stored a few lines above; run any earlier, it would pass an empty one.
    ZSTextTheme::loadTheme(themeID(), true);

    // Negative counts become 0 before the cast, as -1 would otherwise turn into
    // 18446744073709551615.
    setLineMaxCharacters(quint64(std::max<qint64>(defaults.integerForKey(QStringLiteral("lineMaxCharacters")), 0)));
    setSoftlineWrapperDisabled(defaults.boolForKey(QStringLiteral("softlineWrapperDisabled")));
    setHideEditorModeHint(defaults.boolForKey(QStringLiteral("hideEditorModeHint")));
    setHideHelpTips(defaults.boolForKey(QStringLiteral("hideHelpTips")));
    setHideEditorWinHelp(defaults.boolForKey(QStringLiteral("hideEditorWinHelp")));
    const QString markup = defaults.stringForKey(QStringLiteral("markupType"));
    // Any other string, or none, means Markdown.
    setMarkupType(markup == QLatin1String("QuorvelMarkup") ? ZQMarkupType::QuorvelMarkup : ZQMarkupType::Markdown);
    setScaleFactor(defaults.floatForKey(QStringLiteral("scaleFactor")));
    setAppendNewPageToTail(defaults.boolForKey(QStringLiteral("appendNewPageToTail")));
    setThemeCustomMaxID(defaults.integerForKey(QStringLiteral("themeCustomMaxID")));
    setNeedConfirmRichModeForExternalMD(defaults.boolForKey(QStringLiteral("needConfirmRichModeForExternalMD")));
    setICloudEnabled(defaults.boolForKey(QStringLiteral("iCloudEnabled")));

    // Out-of-range sizes are replaced, not clamped: a stored 40 gives editorMarkdownFontSize 14,
    // not 32.
    auto size = [&](const char* key, double fallback) {
        return withinLimits(defaults.floatForKey(QLatin1String(key)), 8.0, 32.0, fallback);
    };
    auto spacing = [&](const char* key, double fallback) {
        return withinLimits(defaults.floatForKey(QLatin1String(key)), 1.0, 10.0, fallback);
    };
    auto fontName = [&](const char* key) {
        const QString name = defaults.stringForKey(QLatin1String(key));
        return name.isNull() ? QStringLiteral("Menlo") : name;
    };
    setEditorMarkdownFontSize(size("editorMarkdownFontSize", 14.0));
    setEditorMarkdownLineSpacing(spacing("editorMarkdownLineSpacing", 1.6));
    setEditorMarkdownFontName(fontName("editorMarkdownFontName"));
    setEditorCodeBlockMarkdownFontSize(size("editorCodeBlockMarkdownFontSize", 12.0));
    setEditorCodeBlockMarkdownLineSpacing(spacing("editorCodeBlockMarkdownLineSpacing", 1.1));
    setEditorCodeBlockMarkdownFontName(fontName("editorCodeBlockMarkdownFontName"));
    setEditorRichFontSize(size("editorRichFontSize", 14.0));
    setEditorRichLineSpacing(spacing("editorRichLineSpacing", 1.6));
    setEditorRichFontName(fontName("editorRichFontName"));
    setEditorCodeBlockRichFontSize(size("editorCodeBlockRichFontSize", 12.0));
    setEditorCodeBlockRichLineSpacing(spacing("editorCodeBlockRichLineSpacing", 1.1));
    setEditorCodeBlockRichFontName(fontName("editorCodeBlockRichFontName"));

    setToolbarWithBackground(false);
    setFloatToolbar(true);
    const bool centimetres =
        defaults.stringForKey(QStringLiteral("AppleMeasurementUnits")) == QLatin1String("Centimeters");
    // In points, at 72 to the inch: one centimetre is 72 / 2.54, and 36 is half an inch.
    setTabInterval(centimetres ? 28.346456692913385 : 36.0);
    // The ASCII punctuation marks plus space, carriage return and line feed; tab is not among
    // them.
    setMarkupCharSet(plat::CharacterSet::fromString(QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ \r\n")));
}

// Takes the status from the monitor that sent the notification, not from m_reachability. If the
// cast yields nothing, the last status stands.
void ZSSettings::reachabilityChanged(const plat::Notification& notification)
{
    if (const auto monitor = plat::objectCast<ZSReachability>(notification.object))
        setNetworkStatus(monitor->currentReachabilityStatus());
}

plat::FontPtr ZSSettings::defaultFont(ZQEditorType editorType) const
{
    return editorType == ZQEditorType::Markup
        ? plat::FontManager::fontWithFamily(editorMarkdownFontName(), 0, 1, editorMarkdownFontSize())
        : plat::FontManager::fontWithFamily(editorRichFontName(), 0, 1, editorRichFontSize());
}

plat::FontPtr ZSSettings::defaultCodeBlockFont(ZQEditorType editorType) const
{
    return editorType == ZQEditorType::Markup
        ? plat::FontManager::fontWithFamily(editorCodeBlockMarkdownFontName(), 0, 1, editorCodeBlockMarkdownFontSize())
        : plat::FontManager::fontWithFamily(editorCodeBlockRichFontName(), 0, 1, editorCodeBlockRichFontSize());
}

// A body of 14 points gives 7.
plat::FontPtr ZSSettings::defaultSuperScribeFont(ZQEditorType editorType) const
{
    const plat::FontPtr body = defaultFont(editorType);
    return plat::FontManager::fontWithFamily(body->familyName(), 0, 1, body->pointSize() * 0.5);
}

// Compares family and exact size only, so weight and slant play no part. Code block fonts are not
// considered.
bool ZSSettings::isDefaultFont(const plat::FontPtr& font, ZQEditorType editorType) const
{
    if (!font)
        return false;
    const bool markup = editorType == ZQEditorType::Markup;
    return font->familyName() == (markup ? editorMarkdownFontName() : editorRichFontName())
        && font->pointSize() == (markup ? editorMarkdownFontSize() : editorRichFontSize());
}

// Compares by value, so a separate but equal colour object matches. A missing colour, theme or
// theme colour gives false.
bool ZSSettings::isDefaultTextColorOnMarkdown(const plat::ColorPtr& color) const
{
    const plat::ColorPtr text = m_textTheme ? m_textTheme->mkTextColor() : nullptr;
    return color && text && color->isEqual(*text);
}

// Callers may change the copy; changing the shared style would alter every dictionary that holds
// it.
plat::ParagraphStylePtr ZSSettings::defaultParagraphStyle(ZQEditorType editorType) const
{
    return sharedParagraphStyle(editorType)->mutableCopy();
}

plat::ParagraphStylePtr ZSSettings::sharedParagraphStyle(ZQEditorType /*editorType*/) const
{
    // Built by the first call in the process, from whichever settings object made it, and the same
    // for each editor type. With an interval of 36 the stops lie at 36, 72 and so on to 432; a
    // later setTabInterval() does not move them.
    static const plat::ParagraphStylePtr shared = [interval = tabInterval()] {
        auto style = plat::ParagraphStyle::create();
        std::vector<plat::TextTabPtr> stops;
        for (int i = 1; i <= 12; ++i)
            stops.push_back(plat::TextTab::create(plat::TextAlignment::Left, interval * i));
        style->setTabStops(std::move(stops));
        return style;
    }();
    return shared;
}

namespace {
// Innermost pin of this thread; m_outer links each pin to the one around it.
thread_local ZSSettings::PinnedTyping* pinnedTyping = nullptr;
// Incremented before use, so the first pin gets 1 and 0 stays free to mean no pin.
std::atomic<quint64> lastPinSerial{0};
}

// m_outer must read the old innermost pin before the body replaces it. The pin keeps a reference
// to the settings, which therefore have to outlive it.
ZSSettings::PinnedTyping::PinnedTyping(const ZSSettings& settings)
    : m_settings(settings), m_outer(pinnedTyping), m_serial(++lastPinSerial)
{
    pinnedTyping = this;
}

// Correct only when pins end on their own thread, innermost first; any other order would leave the
// chain pointing at a destroyed pin.
ZSSettings::PinnedTyping::~PinnedTyping()
{
    pinnedTyping = m_outer;
}

// Walks outwards from the innermost pin, passing over pins of other settings objects. held selects
// the body or code block slots and make is the builder that fills them, so the two must be passed
// as a matching pair.
plat::Attributes ZSSettings::pinnedOrMade(PinnedTyping::Slots PinnedTyping::*held, ZQEditorType editorType,
                                          plat::Attributes (ZSSettings::*make)(ZQEditorType) const) const
{
    // Keeps the index within the four slots. An editor type numbered above 3 would share the last
    // slot and, under a pin, get whichever dictionary was made there first.
    const std::size_t slot = std::min<quint64>(quint64(editorType), 3);
    for (PinnedTyping* pin = pinnedTyping; pin; pin = pin->m_outer) {
        if (&pin->m_settings != this)
            continue;
        std::optional<plat::Attributes>& pinned = (pin->*held)[slot];
        // Filled at the first request rather than when the pin starts. A nested pin of the same
        // settings has empty slots of its own and does not borrow from the outer one.
        if (!pinned)
            pinned = (this->*make)(editorType);
        return *pinned;
    }
    return (this->*make)(editorType);
}

// Finds the same pin as pinnedOrMade(). With pin 6 nested in pin 5 of the same settings it returns
// 6, then 5 again once the inner one ends.
quint64 ZSSettings::pinSerial() const
{
    for (const PinnedTyping* pin = pinnedTyping; pin; pin = pin->m_outer) {
        if (&pin->m_settings == this)
            return pin->m_serial;
    }
    return 0;
}

plat::Attributes ZSSettings::defaultTypingAttribute(ZQEditorType editorType) const
{
    return pinnedOrMade(&PinnedTyping::m_typing, editorType, &ZSSettings::madeTypingAttribute);
}

namespace {

// A typing dictionary of a colour, a font and a paragraph style. Asked for
// every styled run or line of a page: while the three are the same objects
// (a font is made once per request, the theme keeps its colours) the last
// dictionary made of them is handed out again, so that the runs share one
// instead of building one each.
struct MadeTyping {
    // The first three fields are the key and attributes the result. Holding the key objects also
    // keeps their addresses from being reused by new ones, which the pointer comparison relies on.
    plat::ColorPtr colour;
    plat::FontPtr font;
    plat::ParagraphStylePtr style;
    plat::Attributes attributes;
};

plat::Attributes typingOf(std::optional<MadeTyping>& last, const plat::ColorPtr& colour, const plat::FontPtr& font,
                          const plat::ParagraphStylePtr& style)
{
    // Compares identity, not value: an equal but distinct object merely causes a rebuild. One
    // entry is remembered, so fonts alternating A, B, A are built three times.
    if (last && last->colour == colour && last->font == font && last->style == style)
        return last->attributes;
    plat::Attributes attributes;
    attributes.reserve(3);
    // Without a theme the colour key is left out rather than set to null.
    if (colour)
        attributes.set(plat::ForegroundColorAttribute, colour);
    attributes.set(plat::FontAttribute, font);
    attributes.set(plat::ParagraphStyleAttribute, style);
    last = MadeTyping{colour, font, style, attributes};
    return attributes;
}

} // namespace

plat::Attributes ZSSettings::madeTypingAttribute(ZQEditorType editorType) const
{
    const plat::ColorPtr colour = !m_textTheme ? nullptr
        : editorType == ZQEditorType::Rich     ? m_textTheme->richTextColor()
                                               : m_textTheme->mkTextColor();
    // One entry per editor type and thread, so no lock is needed. Settings objects on a thread
    // share the entries, which works because the key holds the ingredients themselves.
    thread_local std::optional<MadeTyping> made[4];
    return typingOf(made[std::min<quint64>(quint64(editorType), 3)], colour, defaultFont(editorType),
                    sharedParagraphStyle(editorType));
}

plat::Attributes ZSSettings::defaultCodeBlockTypingAttribute(ZQEditorType editorType) const
{
    return pinnedOrMade(&PinnedTyping::m_codeTyping, editorType, &ZSSettings::madeCodeBlockTypingAttribute);
}

plat::Attributes ZSSettings::madeCodeBlockTypingAttribute(ZQEditorType editorType) const
{
    const plat::ColorPtr colour = !m_textTheme ? nullptr
        : editorType == ZQEditorType::Rich     ? m_textTheme->codeBlockEditorForeColor()
                                               : m_textTheme->codeBlockMdForeColor();
    // Separate from the body text's entries, so that switching between body and code does not push
    // either one out.
    thread_local std::optional<MadeTyping> made[4];
    return typingOf(made[std::min<quint64>(quint64(editorType), 3)], colour, defaultCodeBlockFont(editorType),
                    sharedParagraphStyle(editorType));
}

// Starts from the body attributes, so title and body share their colour; the marker and the bold
// rich font are added on top.
plat::Attributes ZSSettings::outlineTitleAttribute() const
{
    plat::Attributes attributes = outlineBodyAttribute();
    attributes.set(ZQAttr::OutlineTitle, QStringLiteral("OutlineTitle"));
    attributes.set(plat::FontAttribute,
                   plat::FontManager::convertFont(*defaultFont(ZQEditorType::Rich), plat::FontManager::Bold));
    return attributes;
}

// Sets a fixed dark grey that does not follow the theme, and no font.
plat::Attributes ZSSettings::outlineBodyAttribute() const
{
    return plat::Attributes{{plat::ForegroundColorAttribute, plat::Color::rgba(73 / 255.0, 73 / 255.0, 73 / 255.0, 1.0)}};
}

// Index 0 is level 1. A body of 14 gives 20, 17.5, 16.5, 15, 14, 13, 12, 11. The smallest size
// init() accepts, 8, leaves 5 for level 8.
std::array<double, 8> ZSSettings::headingFontSize(ZQEditorType editorType) const
{
    const double b = editorType == ZQEditorType::Markup ? editorMarkdownFontSize() : editorRichFontSize();
    return {b + 6, b + 3.5, b + 2.5, b + 1, b, b - 1, b - 2, b - 3};
}

void ZSSettings::restoreTypingAttribute(plat::TextView& textView, ZQEditorType editorType) const
{
    const plat::Range selection = textView.selectedRange();
    if (!selection.isNotFound()) {
        // A standard exception from the lookup is logged and the defaults below are used, so
        // typing always gets attributes.
        try {
            const plat::TextStorage& storage = *textView.textStorage();
            // Only the start of the selection counts: a selection over several lines is judged by
            // its first line.
            const plat::Range line = plat::lineRangeForRange(storage.string(), plat::Range(selection.location, 0));
            // The line's first character decides for the whole line, wherever in it the caret
            // stands.
            const plat::Attributes attributes = storage.attributesAtIndex(line.location);
            if (attributes.contains(ZQAttr::FilterHeading)) {
                textView.setTypingAttributes(attributes);
                return;
            }
        } catch (const std::exception& exception) {
            qWarning().noquote() << QStringLiteral("Unable to get line exception %1").arg(QString::fromUtf8(exception.what()));
        }
    }
    textView.setTypingAttributes(defaultTypingAttribute(editorType));
}

// The widths are stored results: call this again after a change to the fonts, the character count,
// the wrapping option or the panel width.
void ZSSettings::resetLineWidth()
{
    if (softlineWrapperDisabled()) {
        setEditorMarkdownLineWidth(editorPanelViewWidth());
        setEditorRichLineWidth(editorPanelViewWidth());
        return;
    }
    // A stored count beyond any screen is measured as a screenful.
    const QString line(qsizetype(std::min<quint64>(lineMaxCharacters(), 4096)), QLatin1Char('X'));
    // Measured once per editor type, since the same count is wider in a larger font: 80 characters
    // give the width of 80 X's plus 64.
    setEditorMarkdownLineWidth(plat::FontManager::sizeOfString(line, *defaultFont(ZQEditorType::Markup)).width()
                               + 64.0);
    setEditorRichLineWidth(plat::FontManager::sizeOfString(line, *defaultFont(ZQEditorType::Rich)).width() + 64.0);
}
