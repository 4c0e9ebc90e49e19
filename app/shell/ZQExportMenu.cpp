/*
 * Builds the export list as real widgets, one cell or divider per row. A reload takes the accounts
 * from the settings first, because row count, heights and divider position all follow from them,
 * then makes the rows and records where each export kind landed. Callers compare a clicked row
 * with those recorded indexes. Cells copy the delegate and colours when made, so a change to
 * either shows only after another reload.
 */
#include "app/shell/ZQExportMenu.h"

#include "app/shell/ZQSetting.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/foundation/Resources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int ExportRowHeight = 28;
constexpr int ExportRowImageSize = 20;

struct ExportRow {
    const char* text;
    const char* image;
};
// Markdown, HTML, PDF, RTF, e-mail: the order of the rows after the accounts.
constexpr ExportRow ExportRows[] = {
    {"Markdown", "markdown-mark"}, {"HTML", "safari"}, {"PDF", "preview"},
    {"RTF", "textedit"},           {"Email the Page", "mail"},
};

QPixmap exportRowImage(const QString& name)
{
    const QString path = plat::Resources::pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
    QPixmap image(path);
    // A missing image stays null and the row simply has no picture; scaling a null pixmap would
    // make Qt print a warning.
    if (image.isNull())
        return image;
    return image.scaled(ExportRowImageSize, ExportRowImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The save button's face: an arrow down into a tray, in the row's text colour.
QIcon exportSaveFace(const QColor& color)
{
    // Drawn on a 32-pixel square and shown at 16, so the 2.6 pen appears about 1.3 pixels wide.
    QPixmap face(32, 32);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(16, 5), QPointF(16, 20));
    painter.drawPolyline(QPolygonF({QPointF(10, 14), QPointF(16, 20), QPointF(22, 14)}));
    painter.drawPolyline(QPolygonF({QPointF(6, 20), QPointF(6, 26), QPointF(26, 26), QPointF(26, 20)}));
    // Drawing has to be finished before the icon takes the pixmap.
    painter.end();
    return QIcon(face);
}

} // namespace

// --- ZQExportMenuItem ---

ZQExportMenuItem::ZQExportMenuItem(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 6, 0);
    layout->setSpacing(8);
    m_imageView = new QLabel(this);
    m_imageView->setFixedSize(ExportRowImageSize, ExportRowImageSize);
    m_textField = new QLabel(this);
    m_saveBtn = new QToolButton(this);
    m_saveBtn->setAutoRaise(true);
    m_saveBtn->setFocusPolicy(Qt::NoFocus);
    m_saveBtn->setFixedSize(22, 22);
    m_saveBtn->setIconSize(QSize(16, 16));
    layout->addWidget(m_imageView);
    layout->addWidget(m_textField, 1);
    layout->addWidget(m_saveBtn);
    // Clicks and moves over the row reach the menu, which tracks and runs
    // rows; only the save button keeps its clicks.
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    m_saveBtn->setMouseTracking(true);
    connect(m_saveBtn, &QToolButton::clicked, this, [this] { saveClick(); });
    setTextColor(Qt::black);
    awakeFromNib();
}

void ZQExportMenuItem::awakeFromNib()
{
    m_saveBtn->hide();
}

void ZQExportMenuItem::saveClick()
{
    // The index sent is the one set when the cell was made; without a delegate the click does
    // nothing.
    if (m_menuDelegate)
        m_menuDelegate->menuItemSaveBtnSelected(quint64(m_rowIndex));
}

void ZQExportMenuItem::setContent(const QString& text, const QPixmap& image, const QString& toolTip)
{
    m_textField->setText(text);
    m_imageView->setPixmap(image);
    m_textField->setToolTip(toolTip);
    m_imageView->setToolTip(toolTip);
}

void ZQExportMenuItem::setTextColor(const QColor& color)
{
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::WindowText, color);
    m_textField->setPalette(palette);
    // The arrow is painted in a fixed colour, so the icon must be drawn again whenever the text
    // colour changes.
    m_saveBtn->setIcon(exportSaveFace(color));
}

// --- ZQExportMenu ---

ZQExportMenu::ZQExportMenu(QWidget* parent) : ZQPopMenu(parent)
{
    // Divider rows are 10 high and the others 28; with uniform sizes the list could apply one
    // row's height to all.
    setUniformItemSizes(false);
}

qint64 ZQExportMenu::popoverStyle() const
{
    if (!m_textTheme)
        return 0;
    return isMarkdownEditorVisible() ? m_textTheme->mdPopoverStyle() : m_textTheme->editorPopoverStyle();
}

qint64 ZQExportMenu::numberOfRowsInTableView() const
{
    // With accounts, the extra row is the divider. Two accounts give 8 rows: 0 and 1 are accounts,
    // 2 is the divider and 3 to 7 are the export rows.
    return m_accounts.empty() ? 5 : numberOfAccounts() + 6;
}

int ZQExportMenu::tableViewHeightOfRow(qint64 row) const
{
    return isDividerRow(row) ? DividerHeight : ExportRowHeight;
}

bool ZQExportMenu::tableViewShouldSelectRow(qint64 row) const
{
    return row >= 0 && row < numberOfRowsInTableView() && !isDividerRow(row);
}

int ZQExportMenu::tableHeight() const
{
    int height = 0;
    for (qint64 row = 0; row < numberOfRowsInTableView(); ++row)
        height += tableViewHeightOfRow(row);
    return height;
}

ZQExportMenuItem* ZQExportMenu::cellAt(qint64 row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    // The cast yields null for the divider, whose widget is of another class.
    return qobject_cast<ZQExportMenuItem*>(itemWidget(item(int(row))));
}

void ZQExportMenu::reloadData()
{
    m_accounts.clear();
    if (m_settings)
        m_accounts = m_settings->integrationAuths();
    // Cleared before the rows are rebuilt, since a change in the number of accounts moves every
    // export row; each index is set again as its row is made.
    m_rowIndexOfMarkdown = m_rowIndexOfSafari = m_rowIndexOfPreview = m_rowIndexOfRTF = m_rowIndexOfEmail = -1;
    clear();
    for (qint64 row = 0; row < numberOfRowsInTableView(); ++row) {
        auto* entry = new QListWidgetItem(this);
        entry->setSizeHint(QSize(0, tableViewHeightOfRow(row)));
        // Without flags the divider can be neither selected nor activated.
        if (!tableViewShouldSelectRow(row))
            entry->setFlags(Qt::NoItemFlags);
        // The list takes ownership of the widget, which is why tableViewViewForRow makes it
        // without a parent.
        setItemWidget(entry, tableViewViewForRow(row));
    }
}

QWidget* ZQExportMenu::tableViewViewForRow(qint64 row)
{
    const qint64 style = popoverStyle();
    if (isDividerRow(row)) {
        auto* divider = new ZQMenuDivider;
        divider->setObjectName(dividerViewID());
        divider->setStyle(style != 0 ? 1 : 0);
        return divider;
    }
    auto* cell = new ZQExportMenuItem;
    cell->setObjectName(cellViewID());
    cell->setRowIndex(row);
    cell->setMenuDelegate(menuDelegate());
    // Any dark style takes light text: dark text on a dark popover cannot be read.
    cell->setTextColor(style != 0 ? Qt::white : Qt::black);
    // Account rows come first, so the row number is also the index into m_accounts. A null account
    // still gets a cell, with empty text and no image, to keep the numbering intact.
    if (row < numberOfAccounts()) {
        const ZQIntegrationAuthPtr& account = m_accounts[size_t(row)];
        const plat::ImagePtr icon = account ? account->displayIcon() : nullptr;
        QPixmap image = icon ? QPixmap::fromImage(icon->qimage()) : QPixmap();
        if (!image.isNull())
            image = image.scaled(ExportRowImageSize, ExportRowImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        cell->setContent(account ? account->displayTitle() : QString(), image,
                         account ? account->displaySubTitle() : QString());
        return cell;
    }
    // The divider was handled above, so this is 0 to 4. With two accounts, row 5 gives 5 - 3 = 2,
    // the PDF entry.
    const qint64 index = row - firstExportRow();
    const ExportRow& kind = ExportRows[index];
    cell->setContent(QString::fromLatin1(kind.text), exportRowImage(QString::fromLatin1(kind.image)), QString());
    // Must keep the same order as ExportRows, because one index picks both the row's text and the
    // member that records its position.
    qint64* const recorded[] = {&m_rowIndexOfMarkdown, &m_rowIndexOfSafari, &m_rowIndexOfPreview, &m_rowIndexOfRTF,
                                &m_rowIndexOfEmail};
    *recorded[index] = row;
    return cell;
}
