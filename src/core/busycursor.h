#pragma once

#include <QApplication>
#include <QCursor>

namespace vantor {

// The hourglass for as long as it lives, also when the work ends by an exception.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace vantor
