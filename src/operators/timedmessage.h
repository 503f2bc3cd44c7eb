#pragma once

#include <QMessageBox>
#include <QString>

namespace vantor {

// Shows an information notice with one button that closes by itself after
// `seconds` (or on its button), on top and without waiting; returns it at once.
// The notice deletes itself when closed.
QMessageBox* ShowTimedMessage(const QString& text, int seconds,
                              QMessageBox::StandardButton defaultButton = QMessageBox::Ok,
                              QWidget* parent = nullptr);

} // namespace vantor
