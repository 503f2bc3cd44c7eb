// An error report file as the report process reads it back, raw or finished.
#include "errorreport/reportfile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    const QString path = vantor::fuzz::WriteFile(QStringLiteral("report.txt"), data, size);
    vantor::TReportFile report;
    if (vantor::ReadReportFile(path, report)) {
        report.Raw();
        vantor::ReportText(report);
    }
    return 0;
}
