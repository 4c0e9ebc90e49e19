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
    // Takes the pieces from position on out again, as pieces of their own:
    // no run table is built for text that goes straight back into pieces.
    ZQRunBuilder takeFrom(qsizetype position)
    {
        std::size_t first = m_runs.size();
        qsizetype runStart = m_text.size();
        while (first > 0 && runStart > position)
            runStart -= m_runs[--first].length;
        ZQRunBuilder taken;
        taken.m_runs.assign(m_runs.begin() + std::ptrdiff_t(first), m_runs.end());
        m_runs.resize(first);
        if (runStart < position) {
            // The run holding position is cut there.
            taken.m_runs.front().length -= position - runStart;
            m_runs.push_back({position - runStart, taken.m_runs.front().attributes});
        }
        taken.m_text = m_text.mid(position);
        m_text.truncate(position);
        return taken;
    }
    // Other pieces after these.
    void append(const ZQRunBuilder& pieces)
    {
        qsizetype at = 0;
        for (const plat::AttributeRun& run : pieces.m_runs) {
            append(QStringView(pieces.m_text).mid(at, run.length), run.attributes);
            at += run.length;
        }
    }
    // The dictionary at index and its run's range (index within the text).
    const plat::Attributes& attributesAtIndex(qsizetype index, plat::Range* effectiveRange = nullptr) const
    {
        qsizetype start = 0;
        std::size_t k = 0;
        while (k + 1 < m_runs.size() && start + m_runs[k].length <= index)
            start += m_runs[k++].length;
        if (effectiveRange)
            *effectiveRange = plat::Range(start, m_runs[k].length);
        return m_runs[k].attributes;
    }
    plat::Value attributeAtIndex(const QString& name, qsizetype index) const
    {
        return attributesAtIndex(index).value(name);
    }
    // Visits the runs in range, cut to it, as visit(dictionary, range), as
    // plat::AttributedString::readRuns does.
    template <typename Visit>
    void readRuns(plat::Range range, const Visit& visit) const
    {
        if (range.isEmpty())
            return;
        qsizetype start = 0;
        for (const plat::AttributeRun& run : m_runs) {
            const qsizetype end = start + run.length;
            if (start >= range.end())
                break;
            if (end > range.location) {
                const qsizetype from = std::max(start, range.location);
                visit(run.attributes, plat::Range(from, std::min(end, range.end()) - from));
            }
            start = end;
        }
    }
    qsizetype length() const { return m_text.size(); }
    const QString& text() const { return m_text; }
    const QString& string() const { return m_text; }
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
