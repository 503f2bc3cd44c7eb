// The file-backed registry store of Linux: typed reads of a damaged file, and a write.
#include "core/registry_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    // The input becomes the whole store file. Both hives are read under the same key.
    const QString path = vantor::fuzz::WriteFile(QStringLiteral("registry.ini"), data, size);
    vantor::TFileRegistry registry(path);
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    for (const vantor::RegHive hive : {vantor::RegHive::CurrentUser, vantor::RegHive::LocalMachine}) {
        registry.RegReadString(hive, key, QStringLiteral("VantorCoins"));
        registry.RegReadInteger(hive, key, QStringLiteral("NoClose"));
        // An empty value name is passed as well as named ones.
        registry.RegValueKind(hive, key, QString());
    }
    // After the write, the same object must read 1 back whatever the damaged file held, or the run
    // traps.
    registry.RegWriteInteger(vantor::RegHive::CurrentUser, key, QStringLiteral("NoClose"), 1);
    if (registry.RegReadInteger(vantor::RegHive::CurrentUser, key, QStringLiteral("NoClose")) != 1)
        __builtin_trap();
    return 0;
}
