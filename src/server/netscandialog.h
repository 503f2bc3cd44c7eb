#pragma once

#include <QDialog>

namespace vantor {

class IMessageBox;

// The window shown while the network is scanned; it has nothing to press.
class TfrmEsploraRete : public QDialog
{
public:
    explicit TfrmEsploraRete(IMessageBox& box, QWidget* parent = nullptr);
};

} // namespace vantor
