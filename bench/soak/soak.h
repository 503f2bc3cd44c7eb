#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantor::soak {

// A coin booking as the suite simulator recorded it.
struct TBooking
{
    int IDUser = 0;
    int Hundredths = 0;
};

// What became of the coins accepted during sessions.
struct TCoinTally
{
    int Booked = 0;       // bookings the server recorded
    int Matched = 0;      // bookings that match an accepted coin
    int Twice = 0;        // bookings beyond the coins accepted (same customer and value)
    int Lost = 0;         // accepted coins with no booking and not pending
    int StillPending = 0; // accepted coins the station still keeps in its pending file
};

// Matches bookings against the coins accepted per customer (values in
// hundredths), value by value: order is not compared, since pending bookings
// go later than the coins after them. `pending` are the bookings the station
// still keeps to send (same customer and value): not lost, not booked.
TCoinTally TallyCoins(const QMap<int, QList<int>>& accepted, const QList<TBooking>& bookings,
                      const QList<TBooking>& pending);

// The bookings (message 6) among the payloads the simulator received.
QList<TBooking> BookingsIn(const QList<QByteArray>& messages);
// The job reports (message 18) by document name.
QMap<QString, int> JobReportsIn(const QList<QByteArray>& messages);
// The station's pending file: "counter;coin code;hundredths;customer;told" lines.
QList<TBooking> PendingIn(const QByteArray& file);

// A time interval in milliseconds since the soak started.
struct TSpan
{
    qint64 From = 0;
    qint64 To = 0;
    bool Meets(qint64 from, qint64 to) const { return From <= to && from <= To; }
};

// Options of one run.
struct TSoakOptions
{
    double Minutes = 30;
    quint32 Seed = 1;
    bool Verbose = false;
    bool Faults = true;
    bool Screenshots = false;
    QString Address = QStringLiteral("127.0.0.1");
};

// Runs the soak; prints the figures; returns 0 when every target is met, 1
// otherwise, 2 when the peers could not be set up.
int RunSoak(const TSoakOptions& options);

} // namespace vantor::soak
