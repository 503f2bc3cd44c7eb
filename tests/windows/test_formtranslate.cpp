/*
 * Tests TranslateForm and the layout helpers that size buttons, labels and checks. SmallForm
 * builds a dialog named frmX with a label, an edit, a button and a check box. Each table row loads
 * a station language from component entries ("form.control.Caption|Hint.lang=text") and numbered
 * texts ("number.lang=text"), sets one designed caption or hint, translates the form and compares
 * the result. Other tests cover an entry that a control cannot take, resizing to fit translated
 * text, and the exact pixel arithmetic of the layout helpers, using TextOfWidth to build captions
 * of a known width.
 */
#include "i18n/formtranslate.h"

#include "fake_messagebox.h"
#include "langfixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

// A small window "frmX" with the kinds of controls the designs use.
struct SmallForm
{
    SmallForm()
    {
        form.setObjectName(QStringLiteral("frmX"));
        form.setWindowTitle(QStringLiteral("Finestra"));
        label = new QLabel(QStringLiteral("Nome"), &form);
        label->setObjectName(QStringLiteral("lbA"));
        edit = new QLineEdit(&form);
        edit->setObjectName(QStringLiteral("edName"));
        button = new QPushButton(QStringLiteral("Annulla"), &form);
        button->setObjectName(QStringLiteral("btAnnulla"));
        check = new QCheckBox(QStringLiteral("Attivo"), &form);
        check->setObjectName(QStringLiteral("cbAttivo"));
    }
    // An empty name returns the window itself, so a row with control "" tests the window caption;
    // an unknown name gives null, which the loop asserts against before using it.
    QWidget* Control(const QString& name) { return name.isEmpty() ? &form : form.findChild<QWidget*>(name); }
    QDialog form;
    QLabel* label;
    QLineEdit* edit;
    QPushButton* button;
    QCheckBox* check;
};

// Reads back the same property that SetCaptionOrHint wrote: the tooltip for hint rows, otherwise
// Caption.
QString CaptionOrHint(QWidget* w, bool hint)
{
    return hint ? w->toolTip() : Caption(w);
}

void SetCaptionOrHint(QWidget* w, bool hint, const QString& text)
{
    if (hint)
        w->setToolTip(text);
    else
        SetCaption(w, text);
}

// A text of exactly `pixels` width in `font`, made of two repeated characters.
QString TextOfWidth(const QFont& font, int pixels)
{
    // Tries every ordered pair of the seven characters with 0 to 30 repeats of each, 7*7*31*31
    // candidates, and returns the first whose advance equals pixels; the result is empty when no
    // candidate fits, which callers check with EXPECT_FALSE.
    const QFontMetrics metrics(font);
    const QString chars = QStringLiteral("ilmnoxW");
    for (QChar a : chars)
        for (QChar b : chars)
            for (int x = 0; x <= 30; ++x)
                for (int y = 0; y <= 30; ++y) {
                    const QString text = QString(x, a) + QString(y, b);
                    if (metrics.horizontalAdvance(text) == pixels)
                        return text;
                }
    return QString();
}

} // namespace

TEST(FormTranslate, CaptionAndHintRules)
{
    // The rows show that language 1 takes the .eng texts and language 4 takes the .ger texts; with
    // language 2 nothing matches, so the English text is used as the fallback.
    struct Row
    {
        const char* name;
        int language;
        QStringList components;
        QStringList texts;
        QString control; // empty: the window itself
        bool hint;
        QString designed;
        QString expected;
    };
    // Worked case "the lowest number wins": "Salva" matches both 3.ita and 9.ita ("salva", case
    // ignored), 3 is lower, so the label gets 3.eng, "Save".
    const Row rows[] = {
        {"component entry beats the reverse lookup",
         1,
         {"frmX.btAnnulla.Caption.eng=Quit"},
         {"173.ita=Annulla", "173.eng=Cancel"},
         "btAnnulla",
         false,
         "Annulla",
         "Quit"},
        {"reverse lookup gives the same number in the station language",
         1,
         {},
         {"173.ita=Annulla", "173.eng=Cancel"},
         "btAnnulla",
         false,
         "Annulla",
         "Cancel"},
        {"entries of another language are not loaded",
         1,
         {"frmX.btAnnulla.Caption.ger=Abbrechen"},
         {"173.ita=Annulla", "173.eng=Cancel"},
         "btAnnulla",
         false,
         "Annulla",
         "Cancel"},
        {"the window's caption matches an entry by prefix",
         1,
         {"frmX.captionLabel.Caption.eng=Window text"},
         {},
         "",
         false,
         "Finestra",
         "Window text"},
        {"the window's caption by reverse lookup",
         4,
         {},
         {"8.ita=Finestra", "8.ger=Fenster"},
         "",
         false,
         "Finestra",
         "Fenster"},
        {"case is ignored: OK matches Ok",
         1,
         {},
         {"7.ita=Ok", "7.eng=Fine"},
         "btAnnulla",
         false,
         "OK",
         "Fine"},
        {"the lowest number wins",
         1,
         {},
         {"3.ita=Salva", "3.eng=Save", "9.ita=salva", "9.eng=Store"},
         "lbA",
         false,
         "Salva",
         "Save"},
        {"empty station text falls back to English",
         2,
         {},
         {"5.ita=Chiudi", "5.eng=Close"},
         "lbA",
         false,
         "Chiudi",
         "Close"},
        {"empty in both the station language and English gives empty",
         2,
         {},
         {"5.ita=Chiudi", "6.eng=x"},
         "lbA",
         false,
         "Chiudi",
         ""},
        {"a text not in the table stays as designed",
         1,
         {},
         {"5.ita=Chiudi", "5.eng=Close"},
         "lbA",
         false,
         "Apri",
         "Apri"},
        {"text number 0 is never used",
         1,
         {},
         {"0.ita=Annulla", "0.eng=Zero", "4.ita=Annulla", "4.eng=Cancel"},
         "btAnnulla",
         false,
         "Annulla",
         "Annulla"},
        {"hint from a component entry",
         1,
         {"frmX.lbA.Hint.eng=Your name"},
         {},
         "lbA",
         true,
         "Il nome",
         "Your name"},
        {"hint by reverse lookup",
         1,
         {},
         {"11.ita=Il nome", "11.eng=The name"},
         "edName",
         true,
         "Il nome",
         "The name"},
        {"an empty hint is not looked up", 1, {}, {"11.ita=", "11.eng=The name"}, "edName", true, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row loads its own tables and builds a fresh SmallForm, so the one designed text set
        // next is what the translation works on.
        test::LoadStationLanguage(row.language, row.components, row.texts);
        SmallForm small;
        QWidget* target = small.Control(row.control);
        ASSERT_NE(target, nullptr);
        // This replaces the constructor's text on the chosen control, for example "Nome" on lbA
        // becomes "Salva" in the lowest-number row.
        SetCaptionOrHint(target, row.hint, row.designed);
        FakeMessageBox box;
        TranslateForm(&small.form, box);
        EXPECT_EQ(CaptionOrHint(target, row.hint), row.expected);
        // No row may raise a message; if one does, the shown texts are joined with | into the
        // failure output.
        EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(u'|'));
    }
}

TEST(FormTranslate, ComponentThatCannotTakeItsEntryIsReportedAndSkipped)
{
    // An edit has no caption: its prefix is shown, its hint entry is not applied,
    // and the components after it are still translated.
    test::LoadStationLanguage(
        1,
        {"frmX.edName.Caption.eng=Name", "frmX.edName.Hint.eng=Type it", "frmX.btAnnulla.Caption.eng=Cancel"},
        {});
    SmallForm small;
    FakeMessageBox box;
    TranslateForm(&small.form, box);
    // The two edName entries produce one message between them, whose text is the lower-cased
    // prefix "frmx.edname.".
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Plain);
    EXPECT_EQ(box.shown[0].text, QStringLiteral("frmx.edname."));
    EXPECT_TRUE(small.edit->toolTip().isEmpty());
    EXPECT_EQ(small.button->text(), QStringLiteral("Cancel"));
}

TEST(FormTranslate, TranslatedLabelsAndCheckBoxesFitTheirText)
{
    test::LoadStationLanguage(1,
                              {"frmX.lbA.Caption.eng=A much longer label text",
                               "frmX.cbAttivo.Caption.eng=Enabled when the station starts"},
                              {});
    SmallForm small;
    // The label starts far too small for its translated text, so passing requires TranslateForm to
    // widen it.
    small.label->resize(20, 13);
    FakeMessageBox box;
    TranslateForm(&small.form, box);
    const QFontMetrics labelMetrics(small.label->font());
    EXPECT_GE(small.label->width(), labelMetrics.horizontalAdvance(small.label->text()));
    const QFontMetrics checkMetrics(small.check->font());
    // The check box must come out exactly 26 pixels wider than its text, while the label only has
    // to be at least as wide as its text.
    EXPECT_EQ(small.check->width(), checkMetrics.horizontalAdvance(small.check->text()) + 26);
}

TEST(FormLayout, FiguresOfTheButtonAndLabelRules)
{
    QDialog form;
    const QIcon glyph = form.style()->standardIcon(QStyle::SP_DialogOkButton);
    // Builds a button whose caption is exactly captionWidth pixels wide; the bitmapButton property
    // marks the glyph kind, and the start width is max(80, minimum), so it is never below 80 at x
    // = left, y = 135.
    auto makeButton = [&](int captionWidth, bool glyphKind, bool withGlyph, int left, int minimum) {
        auto* b = new QPushButton(&form);
        const QString text = TextOfWidth(b->font(), captionWidth);
        EXPECT_FALSE(text.isEmpty()) << "no text of width " << captionWidth;
        b->setText(text);
        b->setProperty("bitmapButton", glyphKind);
        if (withGlyph)
            b->setIcon(glyph);
        b->setMinimumWidth(minimum);
        b->setGeometry(left, 135, qMax(80, minimum), 25);
        return b;
    };

    // Ok and Annulla with glyphs, captions 40 and 55 pixels wide.
    QPushButton* ok = makeButton(40, true, true, 100, 0);
    QPushButton* cancel = makeButton(55, true, true, 182, 0);
    // Captions 40 and 55 plus 34 for the glyph give 74 and 89; both buttons take the larger, 89.
    // Cancel keeps its right edge at 182 + 80 = 262, and Ok ends 6 pixels before Cancel's left
    // edge.
    SizeButtonPair(ok, cancel);
    EXPECT_EQ(ok->width(), 89);
    EXPECT_EQ(cancel->width(), 89);
    EXPECT_EQ(cancel->x() + cancel->width(), 262);
    EXPECT_EQ(ok->x() + ok->width() + 6, cancel->x());

    struct Row
    {
        const char* name;
        int caption;
        bool glyphKind;
        bool withGlyph;
        int minimum;
        bool keepRight;
        int width;
        int left;
    };
    // The rows show the width rule: caption + 34 with a glyph, + 14 for a plain button, with a
    // floor of 80 that a set minimum width replaces. In the keepRight row the right edge stays at
    // 300 + 80 = 380, so the left becomes 380 - 134 = 246.
    const Row rows[] = {
        {"no glyph, short caption: 80-pixel floor", 20, true, false, 0, false, 80, 300},
        {"no glyph, minimum width 60 replaces the floor", 20, true, false, 60, false, 60, 300},
        {"glyph adds 34 to the caption", 100, true, true, 0, false, 134, 300},
        {"plain button adds 14", 100, false, false, 0, false, 114, 300},
        {"keeping the right edge grows to the left", 100, true, true, 0, true, 134, 246},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPushButton* b = makeButton(row.caption, row.glyphKind, row.withGlyph, 300, row.minimum);
        AutoSizeButton(b, row.keepRight);
        EXPECT_EQ(b->width(), row.width);
        EXPECT_EQ(b->x(), row.left);
    }

    auto* label = new QLabel(&form);
    label->setGeometry(10, 66, 111, 13);
    auto* combo = new QLineEdit(&form);
    combo->setGeometry(128, 64, 78, 21);
    // The label spans 10 to 121 (x + width), so the edit moves from 128 to 129, 8 pixels past the
    // label's end, and keeps its width of 78.
    PlaceComboAfterLabel(label, combo);
    EXPECT_EQ(combo->x(), 129);
    EXPECT_EQ(combo->width(), 78);

    auto* radio = new QRadioButton(&form);
    radio->setText(TextOfWidth(radio->font(), 50));
    // With a 50-pixel text, the radio button becomes 73 wide (text + 23) and the check box 76
    // (text + 26, the same margin as in the translation test).
    AutoSizeCheck(radio);
    EXPECT_EQ(radio->width(), 73);
    auto* check = new QCheckBox(&form);
    check->setText(TextOfWidth(check->font(), 50));
    AutoSizeCheck(check);
    EXPECT_EQ(check->width(), 76);
}
