/*
 * Translates the captions and tool tips of a window and its named descendants into the station
 * language, then resizes controls to their new texts. For each component, a lower-cased key prefix
 * ("form." or "form.control.") plus "caption" or "hint" is first looked up among the station's
 * component entries, and a match is applied as it stands. Otherwise the designed text is found in
 * the Italian table and replaced by the station language's text with the same number, or the
 * English one when that is empty. Labels, check boxes and radio buttons are then refitted; the
 * button and combo helpers size and place single controls from their current geometry.
 */
#include "i18n/formtranslate.h"

#include "core/ansi.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include <stdexcept>

namespace vantor {

namespace {

constexpr int kDefaultSpacing = 4;
constexpr int kMinimumButtonWidth = 80;

int TextWidth(const QWidget* control, const QString& text)
{
    // "&" is measured like any other character, as the caption stands.
    return QFontMetrics(control->font()).horizontalAdvance(text);
}

// The components of a window: named widgets below it in creation order.
// Unnamed widgets and Qt's own inner parts ("qt_...") belong to their control.
QList<QWidget*> Components(QWidget* form)
{
    QList<QWidget*> out;
    for (QWidget* child : form->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        out.append(child);
    }
    return out;
}

bool IsWindow(const QObject* component)
{
    const auto* widget = qobject_cast<const QWidget*>(component);
    return widget && widget->isWindow();
}

// Every widget has a tool tip, so any QWidget has a hint and no other QObject does.
bool HasHint(const QObject* component)
{
    return qobject_cast<const QWidget*>(component) != nullptr;
}

// Throws std::invalid_argument when the component lacks the property; TranslateComponent catches
// it.
void SetProperty(QObject* component, const QString& property, const QString& text)
{
    if (property == QLatin1String("caption")) {
        if (!HasCaption(component))
            throw std::invalid_argument("no caption");
        SetCaption(component, text);
    } else {
        if (!HasHint(component))
            throw std::invalid_argument("no hint");
        static_cast<QWidget*>(component)->setToolTip(text);
    }
}

bool HasProperty(const QObject* component, const QString& property)
{
    return property == QLatin1String("caption") ? HasCaption(component) : HasHint(component);
}

// Callers check HasProperty first, because the hint branch casts to QWidget unchecked.
QString ReadProperty(const QObject* component, const QString& property)
{
    return property == QLatin1String("caption") ? Caption(component)
                                                : static_cast<const QWidget*>(component)->toolTip();
}

// The kind of a button for its fitted width: a bitmap or speed button adds its
// glyph and spacing, a plain push button nothing.
struct ButtonKind
{
    bool measured = false;
    bool glyphKind = false;
};

// Tool buttons always count their glyph, push buttons only with a true "bitmapButton" property.
// Any other widget is not measured and gets only the base width.
ButtonKind KindOf(const QWidget* control)
{
    if (qobject_cast<const QToolButton*>(control))
        return {true, true};
    if (qobject_cast<const QPushButton*>(control))
        return {true, control->property("bitmapButton").toBool()};
    return {};
}

} // namespace

bool HasCaption(const QObject* component)
{
    return IsWindow(component) || qobject_cast<const QLabel*>(component) ||
           qobject_cast<const QAbstractButton*>(component) || qobject_cast<const QGroupBox*>(component);
}

QString Caption(const QObject* component)
{
    if (IsWindow(component))
        return static_cast<const QWidget*>(component)->windowTitle();
    if (const auto* label = qobject_cast<const QLabel*>(component))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(component))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(component))
        return group->title();
    return QString();
}

void SetCaption(QObject* component, const QString& text)
{
    if (IsWindow(component)) {
        static_cast<QWidget*>(component)->setWindowTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(component)) {
        label->setText(text);
        FitLabel(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(component)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(component)) {
        group->setTitle(text);
    }
}

void FitLabel(QLabel* label)
{
    const QVariant autoSize = label->property("autoSize");
    // Skips labels whose "autoSize" property is set false (an unset property counts as
    // auto-sizing), labels that wrap words, and labels that show a pixmap.
    if ((autoSize.isValid() && !autoSize.toBool()) || label->wordWrap() || !label->pixmap().isNull())
        return;
    const QFontMetrics metrics(label->font());
    // The size hint includes margins and indents that the bare text advance leaves out.
    const int width = qMax(metrics.horizontalAdvance(label->text()), label->sizeHint().width());
    label->resize(width, qMax(metrics.height(), label->sizeHint().height()));
}

int FindComponentEntry(const QString& key)
{
    const TComponentString& entries = StationComponents();
    for (int i = 0; i < entries.size(); ++i) {
        // Entry names are stored lower-cased, so a lower-cased key matches without regard to case;
        // the first entry that begins with the key wins.
        if (entries[i].Name.startsWith(key))
            return i;
    }
    return -1;
}

int FindSourceText(const QString& text)
{
    const TSourceString& tables = StationTexts();
    const QStringList& italian = tables[0];
    const int language = StationLanguage();
    // An invalid station language gives a limit of 0 and so no match. Otherwise no index past the
    // station table is returned, so the caller can index that table.
    const qsizetype limit = (language >= 0 && language < kLanguageCount) ? tables[language].size() : 0;
    const QString wanted = AsciiLower(text);
    for (int i = 0; i < italian.size() && i < limit; ++i) {
        if (AsciiLower(italian[i]) == wanted)
            return i;
    }
    return -1;
}

void TranslateComponent(const QString& formName, QObject* component, IMessageBox& box)
{
    // Window keys are "form.caption"; control keys are "form.control.caption", both lower-cased.
    QString prefix = AsciiLower(formName) + u'.';
    if (!IsWindow(component))
        prefix += AsciiLower(component->objectName()) + u'.';
    try {
        const TComponentString& entries = StationComponents();
        const TSourceString& tables = StationTexts();
        const int language = StationLanguage();
        for (const QString& property : {QStringLiteral("caption"), QStringLiteral("hint")}) {
            const int k = FindComponentEntry(prefix + property);
            if (k >= 0) {
                // A component entry takes precedence over the text table and is applied even when
                // its value is empty.
                SetProperty(component, property, entries[k].Value);
                continue;
            }
            if (!HasProperty(component, property))
                continue;
            const QString designed = ReadProperty(component, property);
            if (designed.isEmpty())
                continue;
            const int i = FindSourceText(designed);
            // Text number 0 is never taken by the reverse lookup.
            if (i < 1 || language < 0 || language >= kLanguageCount || i >= tables[language].size())
                continue;
            QString text = tables[language][i];
            // An empty station text falls back to English (table 1) at the same number, or to an
            // empty string past that table's end.
            if (text.isEmpty())
                text = i < tables[1].size() ? tables[1][i] : QString();
            SetProperty(component, property, text);
        }
        // Refits labels whose caption stayed as designed too; SetCaption fits only the labels it
        // changes.
        if (auto* label = qobject_cast<QLabel*>(component))
            FitLabel(label);
        if (qobject_cast<QCheckBox*>(component) || qobject_cast<QRadioButton*>(component))
            AutoSizeCheck(static_cast<QWidget*>(component));
    } catch (const std::exception&) {
        // Any exception, such as an entry naming a property the component lacks, skips the rest of
        // this component and shows its key prefix; translation goes on with the next component.
        box.Plain(prefix);
    }
}

void TranslateForm(QWidget* form, IMessageBox& box)
{
    const QString name = form->objectName();
    // The window itself comes first, with its own object name as the form name.
    TranslateComponent(name, form, box);
    for (QWidget* component : Components(form))
        TranslateComponent(name, component, box);
}

void AutoSizeButton(QWidget* button, bool keepRightEdge)
{
    // The right edge is read before resizing, so the button can grow leftwards.
    const int right = button->x() + button->width();
    const ButtonKind kind = KindOf(button);
    int text = 0;
    int extra = 0;
    if (kind.measured) {
        const auto* b = static_cast<QAbstractButton*>(button);
        text = TextWidth(button, b->text());
        if (kind.glyphKind) {
            const QVariant spacingProperty = button->property("spacing");
            const int spacing = spacingProperty.isValid() ? spacingProperty.toInt() : kDefaultSpacing;
            extra = b->icon().isNull() ? spacing : 2 * spacing + 12;
        }
    }
    // With text 50, a tool button with an icon and the default spacing 4 gets 50+12+8+14 = 84. A
    // plain push button with text 40 gets 54, raised to 80 unless it has a minimum width, which
    // then sets the floor instead.
    int width = text + extra + 14;
    const int minimum = button->minimumWidth();
    if (width < minimum)
        width = minimum;
    if (width < kMinimumButtonWidth && minimum == 0)
        width = kMinimumButtonWidth;
    button->resize(width, button->height());
    if (keepRightEdge)
        button->move(right - button->width(), button->y());
}

void SizeButtonPair(QWidget* first, QWidget* second)
{
    // The right edge is taken before sizing. If the second button is at x 300 with width 80 and
    // the fitted widths are 90 and 84, both become 90, the second moves to x 290 and the first to
    // 194.
    const int right = second->x() + second->width();
    AutoSizeButton(first, false);
    AutoSizeButton(second, false);
    const int width = qMax(first->width(), second->width());
    first->resize(width, first->height());
    second->resize(width, second->height());
    second->move(right - width, second->y());
    first->move(second->x() - 6 - width, first->y());
}

void PlaceComboAfterLabel(QWidget* label, QWidget* combo)
{
    // Uses the label's geometry as it stands, so it should run after the label has been fitted.
    combo->move(label->x() + label->width() + 8, combo->y());
}

void AutoSizeCheck(QWidget* control)
{
    // Adds 22 for a check box and 19 for a radio button, plus 4, so a 60-pixel caption gives a
    // check box width 86. Other controls are left alone.
    int width = 0;
    if (auto* check = qobject_cast<QCheckBox*>(control))
        width = TextWidth(control, check->text()) + 22;
    else if (auto* radio = qobject_cast<QRadioButton*>(control))
        width = TextWidth(control, radio->text()) + 19;
    else
        return;
    control->resize(width + 4, control->height());
}

} // namespace vantor
