#pragma once

#include <QString>

class QAbstractButton;
class QComboBox;
class QLabel;
class QObject;
class QWidget;

namespace vantor {

class IMessageBox;

// Window translation into the station language. Caption is a window's title or
// a label's, button's or group's text; Hint is the tool tip. A window's
// components are its named descendants in creation order.

// Translates the window itself, then every component of it. A component that
// cannot be translated shows its key prefix in a plain box and is skipped.
void TranslateForm(QWidget* form, IMessageBox& box);
// Translates the caption and hint of one component (or of the window itself).
void TranslateComponent(const QString& formName, QObject* component, IMessageBox& box);

// Index of the first station component entry whose name starts with `key`, or -1.
int FindComponentEntry(const QString& key);
// First index of the Italian table whose text equals `text` without regard to
// ASCII case and that lies within the station language's table, or -1.
int FindSourceText(const QString& text);

// Fits a button's width to its caption (at least 80 unless it has a minimum
// width); with `keepRightEdge` the button grows to the left.
void AutoSizeButton(QWidget* button, bool keepRightEdge);
// Gives two neighbouring buttons the larger fitted width; the second keeps its
// right edge and the first ends 6 pixels to its left.
void SizeButtonPair(QWidget* first, QWidget* second);
// Moves the combo box 8 pixels to the right of its label.
void PlaceComboAfterLabel(QWidget* label, QWidget* combo);
// Fits a check box's or radio button's width to its caption.
void AutoSizeCheck(QWidget* control);

// Whether a component has a caption, and reading and setting it. Setting the
// caption of a label that sizes itself (every label unless its "autoSize"
// property is false or it wraps words) fits the label to the text.
bool HasCaption(const QObject* component);
QString Caption(const QObject* component);
void SetCaption(QObject* component, const QString& text);
// Fits an auto-sizing label to its text.
void FitLabel(QLabel* label);

} // namespace vantor
