#pragma once
// Keeps an editor's text column no wider than the line-width setting and
// centred in the editor, and announces each change of the column width. The
// editor is its own scroll view, so the column is set through its horizontal
// text inset.

#include "kit/model/ZSSettings.h"
#include "platform/foundation/Object.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

namespace plat {
class TextViewWidget;
}

// Stands a column narrower than the editor in its middle; an odd leftover
// point goes to the left margin, so the column starts on a whole point.
class ZQCenteringClipView {
public:
    // The x of the visible bounds proposedWidth wide over a column documentWidth
    // wide: minus the left margin; platformX when the column is the wider.
    static double constrainBoundsX(double proposedWidth, double documentWidth, double platformX);
};

class ZQRichScrollView : public QObject, public plat::Object {
    Q_OBJECT
public:
    static QString widthChangedNotification() { return QStringLiteral("ZQNotificationEditorWidthChanged"); }
    // The margin the column keeps from the editor's edges together.
    static constexpr double Margin = 64.0;

    // Follows the editor's size from now on; markup: the markup editor's line width applies.
    ZQRichScrollView(plat::TextViewWidget* editor, bool markup);

    // The column for document width d, line width w and scroll view width s.
    static double columnWidth(double documentWidth, double lineWidth, double scrollWidth);
    // Fits the column to the editor's width now (also after a line-width change).
    void viewFrameChanged();
    double documentWidth() const { return m_documentWidth; }

    // Room for the image panel below the text: 205 points while it shows.
    void imagePanelToShow(bool show);
    quint64 imagePanelHeight() const { return m_imagePanelHeight; }

    // Where the text may show in a content frame (y down): below the top bar
    // and above the toolbar and the image panel.
    static QRectF tileRect(const QRectF& frame, bool floatToolbar, bool toolbarWithBackground, quint64 imagePanelHeight);
    // Keeps the editor's text out of the bars laid over it.
    void tile();

    QString className() const override { return QStringLiteral("ZQRichScrollView"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<plat::TextViewWidget> m_editor;
    bool m_markup;
    ZSSettingsPtr m_settings;
    double m_documentWidth = 0;
    quint64 m_imagePanelHeight = 0;
};
