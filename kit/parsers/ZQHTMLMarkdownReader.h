#pragma once
// Markdown from the HTML that other programs put on the clipboard (a browser,
// an office suite): headings, paragraphs, line breaks, lists (nested,
// numbered), quotes, links, images by address, emphasis, strong, strike,
// inline code and preformatted blocks. Everything else keeps its text only;
// scripts, styles and the head are dropped. Not a full HTML parser: tags come
// from the tag scanner, and badly nested markup gives plainer text, never an
// error.

#include <QString>

class ZQHTMLMarkdownReader {
public:
    ZQHTMLMarkdownReader() = delete;

    // Empty when the HTML holds no visible text.
    static QString markdownFromHTML(const QString& html);
};
