/*
 * A test double for the message box interface. Every call appends its kind and text to shown in
 * call order, so a test can compare the whole sequence of boxes. Question also pops the next
 * queued answer, and TimedNotice also keeps its duration.
 */
#pragma once

#include "core/messagebox.h"

#include <QList>
#include <QString>

namespace vantor::test {

// Records every box and answers questions from a queue (No when it runs dry).
class FakeMessageBox final : public IMessageBox
{
public:
    enum class Kind { Plain, Information, Warning, Error, Question, TimedNotice };
    struct Shown
    {
        Kind kind;
        QString text;
    };

    void Plain(const QString& text) override { shown.append({Kind::Plain, text}); }
    void Information(const QString& text) override { shown.append({Kind::Information, text}); }
    void Warning(const QString& text) override { shown.append({Kind::Warning, text}); }
    void Error(const QString& text) override { shown.append({Kind::Error, text}); }
    bool Question(const QString& text) override
    {
        shown.append({Kind::Question, text});
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void TimedNotice(const QString& text, int ms) override
    {
        shown.append({Kind::TimedNotice, text});
        // Only the latest duration is kept; each notice overwrites the one before.
        lastNoticeMs = ms;
    }

    // Drops the kinds, for tests that compare only the wording, in the order shown.
    QStringList Texts() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.text;
        return out;
    }

    QList<Shown> shown;
    QList<bool> answers;
    int lastNoticeMs = 0;
};

} // namespace vantor::test
