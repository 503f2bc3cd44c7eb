#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vantor {

// The message boxes that the station shows. Components receive one by
// reference, so tests can script the answers and read what was shown.
class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    // A box with only the text and an OK button, titled with the program name.
    virtual void Plain(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool Question(const QString& text) = 0;
    // Yes/No in an information box; true for Yes.
    virtual bool InformationQuestion(const QString& text) { return Question(text); }
    // A notice that closes by itself after `ms` milliseconds (or on OK).
    virtual void TimedNotice(const QString& text, int ms) = 0;
};

// The standard message-box texts of one language.
struct TMessageBoxTexts
{
    QString Yes;
    QString No;
    QString Cancel;
    QString Information;
    QString Confirm;
};

// Where the Qt message boxes take their captions from; the text table hands
// down those of the station language. Without a source they are English.
void SetMessageBoxTextSource(std::function<TMessageBoxTexts()> source);

// Qt message boxes with the button texts and titles of the station language.
std::unique_ptr<IMessageBox> CreateQtMessageBox(QWidget* parent = nullptr);

} // namespace vantor
