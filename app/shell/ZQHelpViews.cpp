/*
 * Builds and paints a pane of three stacked parts: a bar with a button, a scrolling cheat sheet
 * and a tip box. Both sheets are built once and kept; only the one in the scroll area has a
 * parent, so the main view deletes the other itself. The shared settings and the shared tip hold
 * the state: observers on them swap the sheet, hide the tip box or refresh its labels, while the
 * menu only writes the setting. These observers capture their view as a raw pointer, so each
 * destructor has to remove them.
 */
#include "app/shell/ZQHelpViews.h"

#include "app/shell/ZQStatusViews.h"
#include "platform/foundation/UserDefaults.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor helpLightLine(47, 50, 53);
// The alpha is qRound(127.5) = 128, so this line darkens what lies under it by about half.
const QColor helpDarkLine(20, 21, 23, qRound(0.5 * 255));

// The fallback serves both a missing settings object, for which callers pass null, and a colour
// the settings do not have.
QColor helpColor(const plat::ColorPtr& color, const QColor& fallback)
{
    return color ? color->toQColor() : fallback;
}

struct CheatSheetRow {
    const char* typed;
    const char* meaning;
    // The editor action the row's labels run when clicked.
    quint64 action;
};

// A cheat sheet: what to type, and what it gives; a click on either label
// applies it to the selection.
QWidget* makeCheatSheet(const QString& name, const std::initializer_list<CheatSheetRow>& rows)
{
    // Made without a parent, so the caller owns the sheet until a scroll area takes it.
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    auto* grid = new QGridLayout(sheet);
    // Both columns fit the pane's 200 points.
    grid->setContentsMargins(8, 12, 8, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    QFont mono(QStringLiteral("Menlo"), 10);
    mono.setStyleHint(QFont::Monospace);
    int row = 0;
    for (const CheatSheetRow& entry : rows) {
        auto* marker = new ZQAntiAliasField(sheet);
        marker->setText(QString::fromUtf8(entry.typed));
        marker->setFont(mono);
        // Both labels of a row carry the same action number, so it makes no difference which one
        // is used.
        marker->setTag(qint64(entry.action));
        grid->addWidget(marker, row, 0);
        auto* meaning = new ZQAntiAliasField(sheet);
        meaning->setText(QString::fromUtf8(entry.meaning));
        meaning->setTag(qint64(entry.action));
        grid->addWidget(meaning, row, 1);
        ++row;
    }
    // The empty row after the last entry takes the spare height and keeps the entries together at
    // the top; with 8 entries in rows 0 to 7 it is row 8.
    grid->setRowStretch(row, 1);
    return sheet;
}

} // namespace

void ZQHelpBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Source mode replaces the pixels. With the default mode, painting a transparent colour would
    // change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
}

ZQHelpActionBarView::ZQHelpActionBarView(QWidget* parent) : QWidget(parent), m_settings(ZQSetting::shared()) {}

void ZQHelpActionBarView::paintEvent(QPaintEvent*)
{
    // Top-down coordinates: the lines lie 2 and 3 points below the top edge.
    QPainter painter(this);
    const int w = width(), h = height();
    // The fill comes first because the light line overwrites its top row. At height 30 the fill
    // covers rows 2 to 29, the dark line is row 1 and the light line row 2; row 0 is left
    // unpainted.
    painter.fillRect(QRect(0, 2, w, h - 2),
                     helpColor(m_settings ? m_settings->helpActionBackgroundColor() : nullptr, QColor(54, 57, 61)));
    painter.fillRect(QRect(0, 1, w, 1), helpDarkLine);
    painter.fillRect(QRect(0, 2, w, 1), helpLightLine);
}

ZQHelpTipView::ZQHelpTipView(QWidget* parent)
    : QWidget(parent), m_settings(ZQSetting::shared()), m_tip(ZQHelpTip::sharedTip()), m_tipTitle(new QLabel(this)),
      m_tipContent(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    QFont bold = m_tipTitle->font();
    bold.setBold(true);
    m_tipTitle->setFont(bold);
    m_tipContent->setWordWrap(true);
    column->addWidget(m_tipTitle);
    column->addWidget(m_tipContent, 1);
    // A change reported on another thread is queued to this view's thread, since labels may only
    // be touched there; on the same thread tipChanged runs at once.
    m_tipObserver = m_tip->addObserver(QStringLiteral("tid"), [this](const QString&) {
        QMetaObject::invokeMethod(this, [this] { tipChanged(); }, Qt::AutoConnection);
    });
}

ZQHelpTipView::~ZQHelpTipView()
{
    // The tip is shared and can outlive this view, so a callback left behind would use a deleted
    // object.
    m_tip->removeObserver(m_tipObserver);
}

QString ZQHelpTipView::tipTitle() const
{
    return m_tipTitle->text();
}

QString ZQHelpTipView::tipContent() const
{
    return m_tipContent->text();
}

void ZQHelpTipView::tipChanged()
{
    const QString title = m_tip->title();
    const QString message = m_tip->msg();
    // Both labels change together or not at all, so a title is never paired with the message of
    // another tip.
    if (title.isEmpty() || message.isEmpty())
        return;
    m_tipTitle->setText(title);
    m_tipContent->setText(message);
}

void ZQHelpTipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    // The two lines take the rows the fill leaves at the bottom: at the height of 95 the fill ends
    // at row 92, the dark line is row 93 and the light line row 94.
    painter.fillRect(QRect(2, 0, w, h - 2),
                     helpColor(m_settings ? m_settings->helpViewBackgroundColor() : nullptr, QColor(43, 45, 50)));
    painter.fillRect(QRect(0, h - 1, w, 1), helpLightLine);
    painter.fillRect(QRect(0, h - 2, w, 1), helpDarkLine);
}

ZQHelpMainView::ZQHelpMainView(QWidget* parent)
    : QWidget(parent), m_settings(ZQSetting::shared()),
      m_quorvelMarkupHelpPanel(makeCheatSheet(QStringLiteral("ZQHelpQuorvelMarkup"),
                                              {{"h1. ", "Heading 1", 21},
                                               {"h2. ", "Heading 2", 22},
                                               {"*bold*", "Bold", 2},
                                               {"~slanted~", "Italic", 1},
                                               {"-gone-", "Strikethrough", 11},
                                               {"+tag+", "Tag", 43},
                                               {"# item", "Numbered list", 50},
                                               {"* item", "Bulleted list", 51}})),
      m_markdownHelpPanel(makeCheatSheet(QStringLiteral("ZQHelpMarkdown"),
                                         {{"# ", "Heading 1", 21},
                                          {"## ", "Heading 2", 22},
                                          {"**bold**", "Bold", 2},
                                          {"*italic*", "Italic", 1},
                                          {"~~gone~~", "Strikethrough", 11},
                                          {"`code`", "Inline code", 12},
                                          {"[text](url)", "Link", 40},
                                          {"- item", "Bulleted list", 51},
                                          {"1. item", "Numbered list", 50},
                                          {"- [ ] task", "Task", 35},
                                          {"> quote", "Quote", 32},
                                          {"***", "Divider", 34}})),
      m_scrollView(new QScrollArea(this)), m_actionBtn(new QToolButton(this)), m_tipView(new ZQHelpTipView(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new ZQHelpActionBarView(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 4, 8, 2);
    barRow->addStretch(1);
    m_actionBtn->setText(QStringLiteral("\u2699"));
    m_actionBtn->setAutoRaise(true);
    barRow->addWidget(m_actionBtn);
    connect(m_actionBtn, &QToolButton::clicked, this, [this] { helpPopoverClick(); });
    column->addWidget(bar);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // An unfilled viewport lets the background painted by this view show through behind the sheet.
    m_scrollView->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scrollView, 1);
    column->addWidget(m_tipView);

    // Both calls set the first state from the settings and also work without any; the observers
    // below handle later changes.
    updateMarkupHelp();
    setHideTip();
    if (m_settings) {
        m_hideTipsObserver = m_settings->addObserver(QStringLiteral("hideHelpTips"), [this](const QString&) { setHideTip(); });
        m_markupTypeObserver =
            m_settings->addObserver(QStringLiteral("markupType"), [this](const QString&) { updateMarkupHelp(); });
    }
}

ZQHelpMainView::~ZQHelpMainView()
{
    if (m_settings) {
        m_settings->removeObserver(m_hideTipsObserver);
        m_settings->removeObserver(m_markupTypeObserver);
    }
    // The sheet not shown has no parent.
    if (m_scrollView->widget() != m_markdownHelpPanel)
        delete m_markdownHelpPanel;
    // The sheet on show is left alone here, because the scroll area owns it and deletes it as a
    // child.
    if (m_scrollView->widget() != m_quorvelMarkupHelpPanel)
        delete m_quorvelMarkupHelpPanel;
}

QWidget* ZQHelpMainView::shownHelpPanel() const
{
    return m_scrollView->widget();
}

void ZQHelpMainView::updateMarkupHelp()
{
    // Without settings the Markdown sheet is shown; with them, any type other than Markdown gets
    // the other sheet.
    QWidget* wanted = !m_settings || m_settings->markupType() == ZQMarkupType::Markdown ? m_markdownHelpPanel
                                                                                       : m_quorvelMarkupHelpPanel;
    // Setting the same sheet again would throw the scroll position back to the top.
    if (m_scrollView->widget() == wanted)
        return;
    // Taken out, not deleted: the other sheet comes back on the next change.
    m_scrollView->takeWidget();
    // setWidget deletes a widget the area still holds, so the take has to come first. It also
    // makes the area the parent of the new sheet.
    m_scrollView->setWidget(wanted);
}

void ZQHelpMainView::setHideTip()
{
    const bool hide = m_settings && m_settings->hideHelpTips();
    m_tipView->setVisible(!hide);
    // The height follows the visibility: 0 when hidden, TipHeight when shown.
    m_tipView->setFixedHeight(hide ? 0 : TipHeight);
}

void ZQHelpMainView::helpPopoverClick()
{
    // The action button's one row switches the typing tips.
    QMenu menu(this);
    // Read once before the menu opens, so the value stored afterwards is the opposite of what the
    // row's title was based on.
    const bool hidden = m_settings && m_settings->hideHelpTips();
    QAction* toggle = menu.addAction(hidden ? QStringLiteral("Show Typing Tips") : QStringLiteral("Hide Typing Tips"));
    // exec waits for the choice and returns null when the menu is dismissed, which never equals
    // toggle, so nothing is stored then.
    if (menu.exec(m_actionBtn->mapToGlobal(QPoint(0, m_actionBtn->height()))) == toggle && m_settings) {
        // The tip box is not touched here; it relies on the hideHelpTips observer to call
        // setHideTip. The defaults get the same value on the next line.
        m_settings->setHideHelpTips(!hidden);
        plat::UserDefaults::standardUserDefaults()->setBool(!hidden, QStringLiteral("hideHelpTips"));
    }
}

void ZQHelpMainView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(),
                     helpColor(m_settings ? m_settings->helpViewBackgroundColor() : nullptr, QColor(43, 45, 50)));
}
