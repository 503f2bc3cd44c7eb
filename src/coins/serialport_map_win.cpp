#include "coins/serialport.h"

namespace vantor {

QString SerialDevicePath(const QString& commPort)
{
    // QSerialPort opens COM10 and above through \\.\ by itself.
    return commPort;
}

} // namespace vantor
