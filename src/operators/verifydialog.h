#pragma once

#include "operators/registry.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace vantor {

class IMessageBox;

// The operator check before closing the station or opening its configuration:
// an operator picks a login, types the password, and is confirmed only when
// the password matches and the operator holds `RequiredRight`.
class TfrmVerificaOperatore : public QDialog
{
public:
    explicit TfrmVerificaOperatore(IMessageBox& box, QWidget* parent = nullptr);
    ~TfrmVerificaOperatore() override;

    std::unique_ptr<TGestoreOperatori> Registry;
    int RequiredRight = 0;
    bool Confirmed = false;
    // The kept handshake reply, one key=value pair a line.
    QString OperatorText;

    void btConfermaClick();
    void btAnnullaClick();
    void cbLoginPropertiesChange();

    QComboBox* cbLogin = nullptr;
    QLineEdit* tePassword = nullptr;
    QLabel* lbPredefinita = nullptr;
    QPushButton* btConferma = nullptr;
    QPushButton* btAnnulla = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    TOperatore* SelectedOperator() const;

    IMessageBox& FBox;
    // The wrong-password notice on the screen, if any.
    QPointer<QMessageBox> FAvviso;
};

} // namespace vantor
