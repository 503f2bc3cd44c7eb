/*
 * Edits the server computer, the acceptor's COM port and autorun held in a TGettConfig, with
 * buttons that probe one port or scan all twenty through the acceptor module. The constructor
 * loads the form, binds its controls and buttons, then fills the server list from a network scan
 * and the port list. Each show made by the program copies the stored values into the controls.
 * Conferma writes them back and saves; Annulla reloads the stored config. FClosing lets reject
 * tell a close made by these buttons from Escape or the close box, which goes through Annulla.
 */
#include "coins/configdialog.h"

#include "coins/acceptor.h"
#include "core/busycursor.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"
#include "server/netscan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

namespace vantor {

namespace {

// Combo index n-1 stands for COM n: the same 1 to 20 range that CercaGettoniera scans.
constexpr int kPortCount = 20;
constexpr int kTextFound = 263;
constexpr int kTextNoneFound = 264;
constexpr int kTextNoAnswer = 265;
constexpr int kTextNoPortChosen = 266;

} // namespace

TfrmGettonieraConfig::TfrmGettonieraConfig(TGettConfig& config, TdmGettonieraUtils& acceptor,
                                           INetworkList& network, IMessageBox& box, QWidget* parent)
    : QDialog(parent), FConfig(config), FAcceptor(acceptor), FBox(box)
{
    SetupForm(this, QStringLiteral("frmGettonieraConfig"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Fixes the dialog at the size the form gave it.
    setFixedSize(size());
    cbServer = FormControl<QComboBox>(this, "cbServer");
    cbPortaCom = FormControl<QComboBox>(this, "cbPortaCom");
    cbAutorun = FormControl<QCheckBox>(this, "cbAutorun");
    lbPortaCom = FormControl<QLabel>(this, "lbPortaCom");
    btTest = FormControl<QPushButton>(this, "btTest");
    btAutoScan = FormControl<QPushButton>(this, "btAutoScan");
    btConferma = FormControl<QPushButton>(this, "btConferma");
    btAnnulla = FormControl<QPushButton>(this, "btAnnulla");
    connect(btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
    connect(btAutoScan, &QPushButton::clicked, this, [this] { btAutoScanClick(); });
    connect(btConferma, &QPushButton::clicked, this, [this] { btConfermaClick(); });
    connect(btAnnulla, &QPushButton::clicked, this, [this] { btAnnullaClick(); });
    // Runs last, since it works on the controls bound above.
    FormCreate(network);
}

void TfrmGettonieraConfig::FormCreate(INetworkList& network)
{
    TranslateForm(this, FBox);
    QStringList computers;
    ScansioneRete(network, FBox, computers, false, this);
    cbServer->addItems(computers);
    cbPortaCom->clear();
    for (int n = 1; n <= kPortCount; ++n)
        cbPortaCom->addItem(QStringLiteral("COM %1").arg(n));
    PlaceComboAfterLabel(lbPortaCom, cbPortaCom);
    // A long translated label pushes the combo box into Test: make room.
    constexpr int kGap = 6;
    const int comboRight = cbPortaCom->x() + cbPortaCom->width();
    // Example: a combo box at x 100 and 80 wide ends at 180; Test at x 170 moves to 186.
    if (btTest->x() < comboRight + kGap)
        btTest->move(comboRight + kGap, btTest->y());
    if (btAutoScan->x() < btTest->x() + btTest->width() + kGap)
        btAutoScan->move(btTest->x() + btTest->width() + kGap, btAutoScan->y());
    SizeButtonPair(btConferma, btAnnulla);
}

void TfrmGettonieraConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimized; skipping
    // them keeps the operator's unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TfrmGettonieraConfig::FormShow()
{
    cbServer->setEditText(FConfig.Server);
    // A stored port outside the list shows no selection rather than a wrong one.
    const int port = FConfig.ComPort;
    // Stored port 3 selects index 2; port 0 or 25 selects -1.
    cbPortaCom->setCurrentIndex(port >= 1 && port <= kPortCount ? port - 1 : -1);
    cbAutorun->setChecked(FConfig.Autorun);
    // Reset on each showing, so that Escape on this showing cancels.
    FClosing = false;
}

void TfrmGettonieraConfig::SetProbing(bool probing)
{
    // A second click must not start a probe inside the running one.
    btTest->setEnabled(!probing);
    btAutoScan->setEnabled(!probing);
}

void TfrmGettonieraConfig::btTestClick()
{
    // A call made while a probe has disabled the button returns at once.
    if (!btTest->isEnabled())
        return;
    const int port = cbPortaCom->currentIndex() + 1;
    // With no selection, currentIndex is -1 and the port is 0. Text 265 stands in when text 266 is
    // empty.
    if (port < 1) {
        QString text = GetText(kTextNoPortChosen);
        if (text.isEmpty())
            text = GetText(kTextNoAnswer) + QStringLiteral(" !");
        FBox.Plain(text);
        return;
    }
    SetProbing(true);
    const bool found = FAcceptor.TestPorta(port);
    SetProbing(false);
    if (found)
        FBox.Plain(GetText(kTextFound) + u' ' + QString::number(port));
    else
        FBox.Plain(GetText(kTextNoAnswer) + QStringLiteral(" !"));
}

void TfrmGettonieraConfig::btAutoScanClick()
{
    if (!btAutoScan->isEnabled())
        return;
    SetProbing(true);
    int port = 0;
    {
        TBusyCursor busy;
        // The busy cursor's scope ends before the message box, so the message appears with the
        // normal cursor.
        port = FAcceptor.CercaGettoniera();
    }
    SetProbing(false);
    if (port <= 0) {
        FBox.Plain(GetText(kTextNoneFound));
        return;
    }
    FBox.Plain(GetText(kTextFound) + u' ' + QString::number(port));
    // CercaGettoniera returns 1 to 20 or -1; the check keeps the index inside the list.
    if (port <= kPortCount)
        cbPortaCom->setCurrentIndex(port - 1);
}

void TfrmGettonieraConfig::btConfermaClick()
{
    FConfig.Server = cbServer->currentText();
    // With no port chosen the stored one stays: port 0 would never answer.
    if (cbPortaCom->currentIndex() >= 0)
        FConfig.ComPort = cbPortaCom->currentIndex() + 1;
    FConfig.Autorun = cbAutorun->isChecked();
    try {
        FConfig.Save();
    } catch (const std::exception& e) {
        // The operator learns why nothing was stored and can correct it or cancel.
        FBox.Error(QString::fromLocal8Bit(e.what()));
        return;
    }
    FClosing = true;
    accept();
}

void TfrmGettonieraConfig::btAnnullaClick()
{
    try {
        // After a Conferma whose save failed, FConfig still holds the unsaved values. Loading puts
        // the stored ones back.
        FConfig.Load();
    } catch (const std::exception& e) {
        // Nothing was changed: the dialog still closes, and the operator learns why.
        FBox.Error(QString::fromLocal8Bit(e.what()));
    }
    FClosing = true;
    QDialog::reject();
}

void TfrmGettonieraConfig::reject()
{
    // Closes only when a button set FClosing. Otherwise the close is handled as Annulla.
    if (FClosing)
        QDialog::reject();
    else
        btAnnullaClick();
}

} // namespace vantor
