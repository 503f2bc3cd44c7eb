/*
 * Builds a non-modal, always-on-top information box and arms a single-shot timer owned by the box.
 * When the timer fires it closes the box, which deletes itself because of WA_DeleteOnClose.
 */
#include "operators/timedmessage.h"

#include "i18n/texttable.h"

#include <QTimer>

namespace vantor {

QMessageBox* ShowTimedMessage(const QString& text, int seconds, QMessageBox::StandardButton defaultButton,
                              QWidget* parent)
{
    auto* box =
        new QMessageBox(QMessageBox::Information, MessageBoxTexts().Information, text, defaultButton, parent);
    box->setDefaultButton(defaultButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* timer = new QTimer(box);
    timer->setSingleShot(true);
    timer->setInterval(seconds * 1000);
    // The box is the connection's context, so a box closed earlier by its button takes the
    // connection with it.
    QObject::connect(timer, &QTimer::timeout, box, [box, timer] {
        timer->stop();
        box->close();
    });
    box->show();
    timer->start();
    return box;
}

} // namespace vantor
