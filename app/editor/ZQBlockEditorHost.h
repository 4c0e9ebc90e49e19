#pragma once
// What a block editor panel asks of the page editor that shows it in its
// popover. The page editor implements it; the panels only hold it.

class ZQBlockEditorHost {
public:
    virtual ~ZQBlockEditorHost() = default;
    // Removes the link that the open link panel edits and closes the panel.
    virtual void linkEditorBlockRemoveLink() = 0;
    // The open link panel changed its link, or the footnote editor its body.
    // The page counts the change now: the block editor may still be open
    // when the page is next saved.
    virtual void blockEditorDidEdit() = 0;
};
