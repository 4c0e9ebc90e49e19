#pragma once
// Builds a stretch of attributed text from pieces (parts of a paragraph, new
// text), merging neighbouring pieces with equal attributes, so that a filter
// that rewrites many places of a paragraph replaces it once with few runs.

#include "platform/text/AttributedString.h"
#include "platform/text/LargeArrayAllocator.h"

#include <algorithm>
#include <span>
#include <vector>

class ZQRunBuilder {
public:
    // A long paragraph's runs, or a page's, reach megabytes (see LargeArrayAllocator).
    using Runs = std::vector<plat::AttributeRun, plat::LargeArrayAllocator<plat::AttributeRun>>;

    void append(QStringView text, const plat::Attributes& attributes)
    {
        if (text.isEmpty())
            return;
        m_text += text;
        if (!m_runs.empty() && m_runs.back().attributes == attributes)
            m_runs.back().length += text.size();
        else
            m_runs.push_back({text.size(), attributes});
    }
    // Part of a text with its own attributes. The runs are read in place,
    // with no call through a function object per run.
    void append(const plat::AttributedString& from, plat::Range range)
    {
        from.readRuns(range, [&](const plat::Attributes& attributes, plat::Range run) {
            append(QStringView(from.string()).mid(run.location, run.length), attributes);
        });
    }
    // The same for a part that mostly lies in one run (text given back as it
    // was written): read with one lookup where it starts, walked otherwise.
    void appendMostlyOneRun(const plat::AttributedString& from, plat::Range range)
    {
        if (range.length <= 0)
            return;
        plat::Range first;
        const plat::Attributes whole = from.attributesAtIndex(range.location, &first);
        if (first.end() >= range.end()) {
            append(QStringView(from.string()).mid(range.location, range.length), whole);
            return;
        }
        append(from, range);
    }
    // Parts of a text with their own attributes: ranges in order, apart, read
    // in one pass over the runs they cover.
    void appendParts(const plat::AttributedString& from, std::span<const plat::Range> parts)
    {
        if (parts.empty())
            return;
        const QStringView text(from.string());
        const qsizetype first = parts.front().location;
        std::size_t next = 0;
        from.readRuns(plat::Range(first, parts.back().end() - first),
                      [&](const plat::Attributes& attributes, plat::Range run) {
                          // Each part the run meets, as far as the run reaches.
                          for (; next < parts.size() && parts[next].location < run.end(); ++next) {
                              const qsizetype low = std::max(parts[next].location, run.location);
                              const qsizetype high = std::min(parts[next].end(), run.end());
                              append(text.mid(low, high - low), attributes);
                              if (parts[next].end() > run.end())
                                  break;
                          }
                      });
    }
    // Takes the pieces from position on out again, as text of their own.
    plat::MutableAttributedString takeFrom(qsizetype position)
    {
        std::size_t first = m_runs.size();
        qsizetype runStart = m_text.size();
        while (first > 0 && runStart > position)
            runStart -= m_runs[--first].length;
        std::vector<plat::AttributeRun> tail(m_runs.begin() + std::ptrdiff_t(first), m_runs.end());
        m_runs.resize(first);
        if (runStart < position) {
            // The run holding position is cut there.
            tail.front().length -= position - runStart;
            m_runs.push_back({position - runStart, tail.front().attributes});
        }
        plat::MutableAttributedString taken(m_text.mid(position));
        taken.setAttributeRuns(tail);
        m_text.truncate(position);
        return taken;
    }
    qsizetype length() const { return m_text.size(); }
    const QString& text() const { return m_text; }
    const Runs& runs() const { return m_runs; }
    // Room for the text to come, so that it grows in one allocation.
    void reserve(qsizetype length) { m_text.reserve(length); }

    // The runs are maximal already: laid on the text in one edit.
    plat::MutableAttributedString build() const
    {
        plat::MutableAttributedString text(m_text);
        text.setAttributeRuns(m_runs);
        return text;
    }

    // Puts the pieces in place of range of target in one edit: the text with
    // its runs, never built into a run table of their own. The length written.
    qsizetype replace(plat::MutableAttributedString& target, plat::Range range) const
    {
        target.replaceCharacters(range, m_text, m_runs);
        return m_text.size();
    }

    // Puts the pieces at the end of target, in one edit.
    void appendTo(plat::MutableAttributedString& target) const
    {
        replace(target, plat::Range(target.length(), 0));
    }

private:
    QString m_text;
    Runs m_runs;
};
