// The soak's reckoning: what the server recorded against what the soak did.
#include "soak.h"

#include "server/message.h"

#include <algorithm>

namespace vantor::soak {

// Counts coins per customer and value on each side, so order never matters. For example, two
// accepted 200s against three booked 200s with none pending gives Matched 2 and Twice 1, while one
// booking plus one pending entry gives Matched 1, StillPending 1 and Lost 0.
TCoinTally TallyCoins(const QMap<int, QList<int>>& accepted, const QList<TBooking>& bookings,
                      const QList<TBooking>& pending)
{
    // Count per customer and value.
    QMap<QPair<int, int>, int> want;
    QMap<QPair<int, int>, int> got;
    QMap<QPair<int, int>, int> kept;
    for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
        for (int value : it.value())
            ++want[{it.key(), value}];
    for (const TBooking& b : bookings)
        ++got[{b.IDUser, b.Hundredths}];
    for (const TBooking& b : pending)
        ++kept[{b.IDUser, b.Hundredths}];
    TCoinTally t;
    t.Booked = int(bookings.size());
    // Keys come from accepted coins and bookings only, so a booking with no accepted coin still
    // counts as Twice, but a pending entry alone adds nothing.
    QList<QPair<int, int>> keys = want.keys() + got.keys();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& key : keys) {
        const int w = want.value(key);
        const int g = got.value(key);
        t.Matched += std::min(w, g);
        t.Twice += std::max(0, g - w);
        const int missing = std::max(0, w - g);
        // Pending entries only cover a shortfall, and any beyond it are ignored.
        const int stillPending = std::min(missing, kept.value(key));
        t.StillPending += stillPending;
        t.Lost += missing - stillPending;
    }
    return t;
}

QList<TBooking> BookingsIn(const QList<QByteArray>& messages)
{
    QList<TBooking> out;
    for (const QByteArray& m : messages) {
        // The type header must open the payload, with its CRLF; anything else is skipped.
        if (!m.startsWith("TipoMessaggio=6\r\n"))
            continue;
        const QStringList lines = SplitMessageLines(m);
        out.append({MessageValue(lines, QStringLiteral("IDUser")).trimmed().toInt(),
                    MessageValue(lines, QStringLiteral("Valore")).trimmed().toInt()});
    }
    return out;
}

QMap<QString, int> JobReportsIn(const QList<QByteArray>& messages)
{
    QMap<QString, int> out;
    for (const QByteArray& m : messages) {
        if (!m.startsWith("TipoMessaggio=18\r\n"))
            continue;
        // A document reported several times counts each report.
        ++out[MessageValue(SplitMessageLines(m), QStringLiteral("Document"))];
    }
    return out;
}

QList<TBooking> PendingIn(const QByteArray& file)
{
    QList<TBooking> out;
    for (const QByteArray& line : file.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(';');
        // Lines without exactly five fields, such as the empty tail after the last newline, are
        // dropped.
        if (f.size() == 5)
            out.append({f[3].toInt(), f[2].toInt()});
    }
    return out;
}

} // namespace vantor::soak
