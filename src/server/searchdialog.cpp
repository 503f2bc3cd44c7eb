/*
 * Builds the search window from its form and wires Annulla, Escape and the window's close to one
 * flag that the search reads.
 */
#include "server/searchdialog.h"

#include "forms/forms.h"
#include "i18n/formtranslate.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

namespace vantor {

TfrmCercaServer::TfrmCercaServer(IMessageBox& box, QWidget* parent) : QDialog(parent)
{
    SetupForm(this, QStringLiteral("frmCercaServer"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    lbStato = FormControl<QLabel>(this, "lbStato");
    pbProgress = FormControl<QProgressBar>(this, "pbProgress");
    btAnnulla = FormControl<QPushButton>(this, "btAnnulla");
    connect(btAnnulla, &QPushButton::clicked, this, [this] { btAnnullaClick(); });
    TranslateForm(this, box);
}

void TfrmCercaServer::btAnnullaClick()
{
    Annullato = true;
}

void TfrmCercaServer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program starts a new search with the flag clear; a show from the
    // window system keeps it.
    if (!event->spontaneous())
        Annullato = false;
}

void TfrmCercaServer::reject()
{
    btAnnullaClick();
}

} // namespace vantor
