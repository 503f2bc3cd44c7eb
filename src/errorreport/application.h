#pragma once

#include <QApplication>

namespace vantor {

// The station's application object: an exception that escapes an event
// handler is reported by the crash reporter, and the station then ends with
// the crash exit code through its normal close.
class TStationApplication : public QApplication
{
public:
    TStationApplication(int& argc, char** argv);
    ~TStationApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vantor
