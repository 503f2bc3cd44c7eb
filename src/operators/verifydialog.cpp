/*
 * Runs the operator check. The constructor builds the form from a named layout. Each programmatic
 * show rebuilds the operator list from OperatorText, so OperatorText must be set before the dialog
 * is shown. Confirm compares the chosen login's password, ignoring ASCII case, and then asks the
 * registry for RequiredRight. Confirmed becomes true only just before accept(). A wrong password
 * raises a self-closing notice instead of a blocking box, and keyPressEvent keeps Return on the
 * dialog's own two buttons.
 */
#include "operators/verifydialog.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"
#include "operators/timedmessage.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace vantor {

namespace {

// Text-table entries: the wrong-password notice, the default password itself, and the label that
// announces it.
constexpr int kTextPasswordWrong = 130;
constexpr int kTextDefaultPassword = 131;
constexpr int kTextDefaultPasswordLabel = 202;
constexpr int kNoticeSeconds = 8;

} // namespace

TfrmVerificaOperatore::TfrmVerificaOperatore(IMessageBox& box, QWidget* parent) : QDialog(parent), FBox(box)
{
    SetupForm(this, QStringLiteral("frmVerificaOperatore"));
    // Single border without border icons: no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Locks the size the layout gave, so the dialog cannot be resized.
    setFixedSize(size());
    cbLogin = FormControl<QComboBox>(this, "cbLogin");
    tePassword = FormControl<QLineEdit>(this, "tePassword");
    lbPredefinita = FormControl<QLabel>(this, "lbPredefinita");
    btConferma = FormControl<QPushButton>(this, "btConferma");
    btAnnulla = FormControl<QPushButton>(this, "btAnnulla");

    connect(btConferma, &QPushButton::clicked, this, [this] { btConfermaClick(); });
    connect(btAnnulla, &QPushButton::clicked, this, [this] { btAnnullaClick(); });
    connect(cbLogin, &QComboBox::currentIndexChanged, this, [this] { cbLoginPropertiesChange(); });
    connect(tePassword, &QLineEdit::returnPressed, this, [this] { btConfermaClick(); });
    // Both controls are highlighted while they hold focus; see eventFilter.
    tePassword->installEventFilter(this);
    cbLogin->installEventFilter(this);
    // Runs after the controls are found, because it translates and sizes them.
    FormCreate();
}

TfrmVerificaOperatore::~TfrmVerificaOperatore() = default;

void TfrmVerificaOperatore::FormCreate()
{
    TranslateForm(this, FBox);
    RequiredRight = 0;
    SizeButtonPair(btConferma, btAnnulla);
}

void TfrmVerificaOperatore::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program requests reloads the list. A spontaneous show from the window system
    // keeps what was typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmVerificaOperatore::FormShow()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // A new registry on each show, so the latest OperatorText takes effect. The old operators go
    // with the old registry.
    Registry = std::make_unique<TGestoreOperatori>(FBox);
    Registry->LoadFromText(OperatorText);
    {
        // Blocks currentIndexChanged while refilling, so cbLoginPropertiesChange runs once, below,
        // on the final selection and not for each added item.
        const QSignalBlocker blocker(cbLogin);
        cbLogin->clear();
        for (const auto& op : Registry->Operators)
            cbLogin->addItem(op->Login);
        // The first operator is preselected. An empty list leaves no selection, so
        // SelectedOperator returns null.
        cbLogin->setCurrentIndex(cbLogin->count() > 0 ? 0 : -1);
    }
    // Reset so that a dialog shown again does not keep an earlier confirmation.
    Confirmed = false;
    SetCaption(lbPredefinita, GetText(kTextDefaultPasswordLabel) + QStringLiteral(" \"") +
                                  GetText(kTextDefaultPassword) + u'"');
    cbLoginPropertiesChange();
    tePassword->setFocus();
}

TOperatore* TfrmVerificaOperatore::SelectedOperator() const
{
    const int index = cbLogin->currentIndex();
    // No selection (-1) or an index past the list gives null.
    if (!Registry || index < 0 || index >= static_cast<int>(Registry->Operators.size()))
        return nullptr;
    return Registry->Operators[static_cast<size_t>(index)].get();
}

void TfrmVerificaOperatore::cbLoginPropertiesChange()
{
    const TOperatore* op = SelectedOperator();
    const QString defaultPassword = AsciiLower(GetText(kTextDefaultPassword));
    // Both sides are lowered with ASCII rules, the same comparison btConfermaClick uses.
    const bool isDefault = op && AsciiLower(op->Password) == defaultPassword;
    lbPredefinita->setVisible(isDefault);
    // Prefills the lower-cased default. For any other password the field is left as it is.
    if (isDefault)
        tePassword->setText(defaultPassword);
}

void TfrmVerificaOperatore::btConfermaClick()
{
    const TOperatore* op = SelectedOperator();
    // With no operator in the list nobody can be verified: say so like a wrong password.
    if (!op || AsciiLower(op->Password) != AsciiLower(tePassword->text())) {
        // A notice that does not wait: the operator may type again at once.
        if (FAvviso)
            FAvviso->close();
        // The notice belongs to the dialog. FAvviso is a QPointer, so it becomes null once the
        // notice deletes itself on close.
        FAvviso = ShowTimedMessage(GetText(kTextPasswordWrong), kNoticeSeconds, QMessageBox::Ok, this);
        cbLogin->setFocus();
        return;
    }
    // With a matching password but the right missing, the dialog stays open; HasRight shows text
    // 393 itself.
    if (Registry->HasRight(*op, RequiredRight, true)) {
        Confirmed = true;
        accept();
    }
}

void TfrmVerificaOperatore::btAnnullaClick()
{
    reject();
}

void TfrmVerificaOperatore::keyPressEvent(QKeyEvent* event)
{
    // QDialog would press the first default button among all its children,
    // which is the OK of the wrong-password notice: Return would close the
    // notice the instant it opens. Only this dialog's own buttons count.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A button counts only when it is this dialog's visible default. A disabled one takes the
        // key without clicking.
        for (QPushButton* button : {btConferma, btAnnulla}) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled())
                    button->click();
                return;
            }
        }
        // With no default among the two, the key goes on to the parent.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmVerificaOperatore::eventFilter(QObject* watched, QEvent* event)
{
    // The cast holds for the two controls the filter was installed on.
    if (event->type() == QEvent::FocusIn)
        HighlightEdit(static_cast<QWidget*>(watched));
    else if (event->type() == QEvent::FocusOut)
        UnhighlightEdit(static_cast<QWidget*>(watched));
    // Every event goes on, so focus changes are only observed, never consumed.
    return QDialog::eventFilter(watched, event);
}

} // namespace vantor
