// The settings file: reads of every kind, then a write that must keep the file readable.
#include "core/inifile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    // The input becomes the whole file. Each read passes a default for a key the file may lack.
    const QString path = vantor::fuzz::WriteFile(QStringLiteral("fuzz.ini"), data, size);
    vantor::TIniFile ini(path);
    const QString misc = QStringLiteral("Misc");
    ini.ReadString(misc, QStringLiteral("Server"), QString());
    ini.ReadInteger(misc, QStringLiteral("ComPort"), 3);
    ini.ReadBool(misc, QStringLiteral("Autorun"), true);
    ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM3"), QString());
    // Both writes go to the section the input may have damaged.
    ini.WriteString(misc, QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
    ini.WriteInteger(misc, QStringLiteral("ComPort"), 4);
    // A second object on the same path must read back the value just written, whatever the input
    // held, or the run traps.
    vantor::TIniFile again(path);
    if (again.ReadString(misc, QStringLiteral("Server"), QString()) != QStringLiteral("127.0.0.1"))
        __builtin_trap();
    return 0;
}
