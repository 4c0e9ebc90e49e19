#pragma once
// One row of the editor's typing pop-up menu: a macro to insert, the
// resume-typing command or the close command. The menu sorts its rows by uid.

#include <QString>
#include <QStringList>
#include <memory>

class ZQMacroHandler;

class ZQMenuItem {
public:
    enum : quint64 { MacroType = 1, ResumingTypingType = 2, ExitBlockEditorType = 3 };

    // Menu type 1: uid "1" followed by the index, the macro's title.
    static std::shared_ptr<ZQMenuItem> initWithMacro(std::shared_ptr<ZQMacroHandler> macro, qint64 index);
    static std::shared_ptr<ZQMenuItem> initWithResumingTyping();
    static std::shared_ptr<ZQMenuItem> initWithExitBlockEditor();

    const QString& uid() const { return m_uid; }
    void setUid(const QString& uid) { m_uid = uid; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // The handler the item inserts; none for the fixed items.
    const std::shared_ptr<ZQMacroHandler>& macro() const { return m_macro; }
    void setMacro(std::shared_ptr<ZQMacroHandler> macro) { m_macro = std::move(macro); }
    // Lower-case texts that select a fixed item when one begins with the typed text.
    const QStringList& typingMatcher() const { return m_typingMatcher; }
    void setTypingMatcher(const QStringList& matcher) { m_typingMatcher = matcher; }
    quint64 menuType() const { return m_menuType; }
    void setMenuType(quint64 type) { m_menuType = type; }

private:
    QString m_uid;
    QString m_title;
    std::shared_ptr<ZQMacroHandler> m_macro;
    QStringList m_typingMatcher;
    quint64 m_menuType = 0;
};

using ZQMenuItemPtr = std::shared_ptr<ZQMenuItem>;
