/*
 * Implements IMessageBox with modal QMessageBox dialogs whose captions and button texts come from
 * a process-wide text source. SetMessageBoxTextSource stores that source in a function-local
 * static, and each box asks it afresh through MessageBoxTexts, so a source set after
 * CreateQtMessageBox still takes effect. Each call blocks in exec until its box closes.
 */
#include "core/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vantor {

namespace {

std::function<TMessageBoxTexts()>& TextSource()
{
    // The source stays empty until SetMessageBoxTextSource is called. While it is empty,
    // MessageBoxTexts falls back to English.
    static std::function<TMessageBoxTexts()> source;
    return source;
}

TMessageBoxTexts MessageBoxTexts()
{
    // The source is called once for each box shown.
    if (const auto& source = TextSource())
        return source();
    return {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"),
            QStringLiteral("Information"), QStringLiteral("Confirm")};
}

class QtMessageBox final : public IMessageBox
{
public:
    explicit QtMessageBox(QWidget* parent) : parent_(parent) {}

    void Plain(const QString& text) override { Show(QMessageBox::NoIcon, ProgramTitle(), text); }
    void Information(const QString& text) override
    {
        Show(QMessageBox::Information, MessageBoxTexts().Information, text);
    }
    void Warning(const QString& text) override { Show(QMessageBox::Warning, ProgramTitle(), text); }
    void Error(const QString& text) override { Show(QMessageBox::Critical, ProgramTitle(), text); }

    bool Question(const QString& text) override
    {
        const TMessageBoxTexts t = MessageBoxTexts();
        // With NoButton, the only buttons are the two added below, so both carry the language's
        // texts.
        QMessageBox box(QMessageBox::Question, t.Confirm, text, QMessageBox::NoButton, parent_);
        QPushButton* yes = box.addButton(t.Yes, QMessageBox::YesRole);
        QPushButton* no = box.addButton(t.No, QMessageBox::NoRole);
        box.setDefaultButton(yes);
        // Escape and the close button both choose No. Only a click on Yes makes clickedButton
        // equal `yes`.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }

    void TimedNotice(const QString& text, int ms) override
    {
        QMessageBox box(QMessageBox::Information, MessageBoxTexts().Information, text, QMessageBox::Ok,
                        parent_);
        // The timer is tied to the box, so it is dropped if the user presses OK first. Otherwise
        // accept ends exec after `ms` milliseconds.
        QTimer::singleShot(ms, &box, &QMessageBox::accept);
        box.exec();
    }

    bool InformationQuestion(const QString& text) override
    {
        const TMessageBoxTexts t = MessageBoxTexts();
        QMessageBox box(QMessageBox::Information, t.Information, text, QMessageBox::NoButton, parent_);
        QPushButton* yes = box.addButton(t.Yes, QMessageBox::YesRole);
        QPushButton* no = box.addButton(t.No, QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }

private:
    static QString ProgramTitle()
    {
        const QString name = QApplication::applicationDisplayName();
        // A fixed fallback title is used when the application has no display name.
        return name.isEmpty() ? QStringLiteral("Vantor Coins") : name;
    }

    void Show(QMessageBox::Icon icon, const QString& title, const QString& text)
    {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent_);
        box.exec();
    }

    // The parent is not owned and may be null, which gives a box without a parent.
    QWidget* parent_;
};

} // namespace

void SetMessageBoxTextSource(std::function<TMessageBoxTexts()> source)
{
    // Passing an empty function restores the English texts.
    TextSource() = std::move(source);
}

std::unique_ptr<IMessageBox> CreateQtMessageBox(QWidget* parent)
{
    return std::make_unique<QtMessageBox>(parent);
}

} // namespace vantor
