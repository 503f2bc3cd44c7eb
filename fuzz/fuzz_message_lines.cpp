// A server reply as the station reads it: lines, key look-ups and the typed
// accessors of the kept handshake reply.
#include "fuzz_support.h"
#include "server/message.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    vantor::fuzz::SilentMessageBox box;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = vantor::SplitMessageLines(text);
    vantor::HasErrorMessage(lines);
    for (const char* key : {"CreditoCorrente", "IDUser", "ErrorMsg", "Nome", "Lingua", "TipoMessaggio"}) {
        const QString k = QString::fromLatin1(key);
        vantor::MessageValue(lines, k);
        vantor::IntServerValue(lines, k, box);
        vantor::BooleanServerValue(lines, k, box);
        vantor::StringServerValue(lines, k, box);
    }
    vantor::SingleLine(QString::fromLatin1(text));
    return 0;
}
