#pragma once

#include "core/messagebox.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vantor::fuzz {

// Points HOME and the XDG folders at a private temporary folder and creates
// the Qt application object the parsers expect. Safe to call more than once.
void Setup();
// The private temporary folder of Setup.
QString Folder();
// Writes `data` to `name` inside the private folder and returns the path.
QString WriteFile(const QString& name, const uint8_t* data, size_t size);

// Shows nothing and answers No.
class SilentMessageBox final : public IMessageBox
{
public:
    void Plain(const QString&) override {}
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    void Error(const QString&) override {}
    bool Question(const QString&) override { return false; }
    void TimedNotice(const QString&, int) override {}
};

} // namespace vantor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
