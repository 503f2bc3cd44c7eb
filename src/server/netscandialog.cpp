/*
 * Builds the scan window from its form, fixes its size to the form's and translates its texts.
 */
#include "server/netscandialog.h"

#include "forms/forms.h"
#include "i18n/formtranslate.h"

namespace vantor {

TfrmEsploraRete::TfrmEsploraRete(IMessageBox& box, QWidget* parent) : QDialog(parent)
{
    SetupForm(this, QStringLiteral("frmEsploraRete"));
    // Fixed dialog border without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    TranslateForm(this, box);
}

} // namespace vantor
