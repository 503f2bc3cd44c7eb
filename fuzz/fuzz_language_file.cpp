// A language file of the product's common folder, loaded in every language.
#include "fuzz_support.h"
#include "i18n/texttable.h"

#include <QDir>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    static const QString folder = [] {
        const QString f = vantor::fuzz::Folder() + QStringLiteral("/share/Zavorin/Zavorin Vantor");
        QDir().mkpath(f);
        return f;
    }();
    QFile file(folder + QStringLiteral("/fuzz.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        file.close();
    }
    vantor::TSourceString texts;
    vantor::TComponentString components;
    for (int language = 0; language < vantor::kLanguageCount; ++language) {
        try {
            vantor::LoadLanguageFile(language, QStringLiteral("fuzz.txt"), texts, components);
        } catch (const std::runtime_error&) {
            // An unreadable text number is reported by an exception: that is the expected outcome.
        }
    }
    return 0;
}
