#pragma once
// The rows of the export popover: the user's publishing accounts, a divider
// when there are any, then the five export rows (Markdown, HTML, PDF, RTF,
// e-mail). The HTML, PDF and RTF rows carry a small save button that writes a
// file instead of handing the page to another program.

#include "app/shell/ZQIntegrationAuth.h"
#include "app/shell/ZQPopMenu.h"

#include <QColor>
#include <memory>
#include <vector>

class QLabel;
class QToolButton;
class ZQSetting;
class ZSTextTheme;

// One row's cell: image, text and the save button, hidden until shown on hover.
class ZQExportMenuItem : public QWidget {
    Q_OBJECT
public:
    explicit ZQExportMenuItem(QWidget* parent = nullptr);

    void awakeFromNib();
    // The save button: tells the delegate which row's output to write.
    void saveClick();

    QToolButton* saveBtn() const { return m_saveBtn; }
    QLabel* imageView() const { return m_imageView; }
    QLabel* textField() const { return m_textField; }
    // Not owned.
    ZQMenuDelegate* menuDelegate() const { return m_menuDelegate; }
    void setMenuDelegate(ZQMenuDelegate* delegate) { m_menuDelegate = delegate; }
    qint64 rowIndex() const { return m_rowIndex; }
    void setRowIndex(qint64 row) { m_rowIndex = row; }

    // Text, image and tool tip of text and image (empty: none).
    void setContent(const QString& text, const QPixmap& image, const QString& toolTip);
    void setTextColor(const QColor& color);

private:
    QLabel* m_imageView = nullptr;
    QLabel* m_textField = nullptr;
    QToolButton* m_saveBtn = nullptr;
    ZQMenuDelegate* m_menuDelegate = nullptr;
    qint64 m_rowIndex = 0;
};

class ZQExportMenu : public ZQPopMenu {
    Q_OBJECT
public:
    static constexpr int DividerHeight = 10;
    static QString dividerViewID() { return QStringLiteral("MenuDividerViewID"); }

    explicit ZQExportMenu(QWidget* parent = nullptr);

    const std::shared_ptr<ZQSetting>& settings() const { return m_settings; }
    void setSettings(std::shared_ptr<ZQSetting> settings) { m_settings = std::move(settings); }
    const std::shared_ptr<ZSTextTheme>& textTheme() const { return m_textTheme; }
    void setTextTheme(std::shared_ptr<ZSTextTheme> theme) { m_textTheme = std::move(theme); }

    // Makes every row again from the settings' accounts and the theme.
    void reloadData();

    // The accounts the rows show, as of the last reload.
    const std::vector<ZQIntegrationAuthPtr>& accounts() const { return m_accounts; }
    qint64 numberOfAccounts() const { return qint64(m_accounts.size()); }
    // The first export row: after the accounts and the divider.
    qint64 firstExportRow() const { return m_accounts.empty() ? 0 : numberOfAccounts() + 1; }
    bool isDividerRow(qint64 row) const { return !m_accounts.empty() && row == numberOfAccounts(); }

    qint64 numberOfRowsInTableView() const;
    int tableViewHeightOfRow(qint64 row) const;
    bool tableViewShouldSelectRow(qint64 row) const;
    // The rows' heights together.
    int tableHeight() const;

    qint64 rowIndexOfMarkdown() const { return m_rowIndexOfMarkdown; }
    qint64 rowIndexOfSafari() const { return m_rowIndexOfSafari; }
    qint64 rowIndexOfPreview() const { return m_rowIndexOfPreview; }
    qint64 rowIndexOfRTF() const { return m_rowIndexOfRTF; }
    qint64 rowIndexOfEmail() const { return m_rowIndexOfEmail; }

    // The cell of a row; none for the divider or a row that does not exist.
    ZQExportMenuItem* cellAt(qint64 row) const;
    // The theme's popover style for the showing editor: 0 light, else dark.
    qint64 popoverStyle() const;

private:
    QWidget* tableViewViewForRow(qint64 row);

    std::shared_ptr<ZQSetting> m_settings;
    std::shared_ptr<ZSTextTheme> m_textTheme;
    std::vector<ZQIntegrationAuthPtr> m_accounts;
    qint64 m_rowIndexOfMarkdown = -1;
    qint64 m_rowIndexOfSafari = -1;
    qint64 m_rowIndexOfPreview = -1;
    qint64 m_rowIndexOfRTF = -1;
    qint64 m_rowIndexOfEmail = -1;
};
