#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vantor {

class IMessageBox;
class INetworkList;
class TGettConfig;
class TdmGettonieraUtils;

// The station configuration: server computer, COM port of the coin acceptor
// and autorun, with a port test and a search of COM1 to COM20.
class TfrmGettonieraConfig : public QDialog
{
public:
    TfrmGettonieraConfig(TGettConfig& config, TdmGettonieraUtils& acceptor, INetworkList& network,
                         IMessageBox& box, QWidget* parent = nullptr);

    void btTestClick();
    void btAutoScanClick();
    void btConfermaClick();
    void btAnnullaClick();

    QComboBox* cbServer = nullptr;
    QComboBox* cbPortaCom = nullptr;
    QCheckBox* cbAutorun = nullptr;
    QLabel* lbPortaCom = nullptr;
    QPushButton* btTest = nullptr;
    QPushButton* btAutoScan = nullptr;
    QPushButton* btConferma = nullptr;
    QPushButton* btAnnulla = nullptr;

    // Closing by Escape or the window's close box counts as Annulla.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(INetworkList& network);
    void FormShow();
    void SetProbing(bool probing);

    TGettConfig& FConfig;
    TdmGettonieraUtils& FAcceptor;
    IMessageBox& FBox;
    bool FClosing = false;
};

} // namespace vantor
