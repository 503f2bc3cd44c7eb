#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantor {

class IMessageBox;

// The window shown while the server is searched for among the computers of
// the network: the current step, the candidates tried and "Annulla".
class TfrmCercaServer : public QDialog
{
public:
    explicit TfrmCercaServer(IMessageBox& box, QWidget* parent = nullptr);

    void btAnnullaClick();

    QLabel* lbStato = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btAnnulla = nullptr;
    // Set by "Annulla"; the search stops after the candidate being tried.
    bool Annullato = false;

protected:
    void showEvent(QShowEvent* event) override;
    // No border icons and nothing to close but "Annulla": Escape counts as it.
    void reject() override;
};

} // namespace vantor
