// The soak's reckoning: a booking counts for the customer and value it names,
// a pending booking is not lost, and a booking for the wrong customer shows up
// as one lost and one twice.
#include "soak.h"

#include <gtest/gtest.h>

using namespace vantor::soak;

TEST(SoakTally, CoinsAgainstBookings)
{
    // Each row gives the coins accepted per customer (customer to list of values), the bookings
    // and pending entries as customer and hundredths, and the counts the tally must reach.
    const struct
    {
        const char* name;
        QMap<int, QList<int>> accepted;
        QList<TBooking> booked;
        QList<TBooking> pending;
        // In the row booked to the next customer, 7's coin of 50 has no booking for 7, so it is
        // lost. The booking of 50 for 8 finds no coin of 8, so it counts as twice.
        int matched, twice, lost, stillPending;
    } cases[] = {
        {"all booked, in another order",
         {{7, {200, 50, 50}}, {8, {10}}},
         {{8, 10}, {7, 50}, {7, 200}, {7, 50}},
         {},
         4,
         0,
         0,
         0},
        {"one booked twice", {{7, {100}}}, {{7, 100}, {7, 100}}, {}, 1, 1, 0, 0},
        {"one never booked", {{7, {100, 20}}}, {{7, 20}}, {}, 1, 0, 1, 0},
        {"kept pending is not lost", {{7, {100, 20}}}, {{7, 20}}, {{7, 100}}, 1, 0, 0, 1},
        {"pending of another value does not excuse a loss", {{7, {100}}}, {}, {{7, 50}}, 0, 0, 1, 0},
        {"booked to the next customer", {{7, {50}}, {8, {}}}, {{8, 50}}, {}, 0, 1, 1, 0},
        {"nothing at all", {}, {}, {}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TCoinTally t = TallyCoins(c.accepted, c.booked, c.pending);
        // Booked is the number of bookings handed in, whether or not they match.
        EXPECT_EQ(t.Booked, c.booked.size()) << c.name;
        EXPECT_EQ(t.Matched, c.matched) << c.name;
        EXPECT_EQ(t.Twice, c.twice) << c.name;
        EXPECT_EQ(t.Lost, c.lost) << c.name;
        EXPECT_EQ(t.StillPending, c.stillPending) << c.name;
    }
}

TEST(SoakTally, ReadsWhatTheServerAndTheStationRecorded)
{
    const QList<QByteArray> messages = {
        "TipoMessaggio=13\r\nVersione=401\r\n",
        "TipoMessaggio=6\r\nIDUser=7\r\nValore=200\r\n",
        "TipoMessaggio=18\r\nIDUser=8\r\nJobID=3\r\nPages=1\r\nDocument=soak-job-1\r\n",
        "TipoMessaggio=6\r\nIDUser=8\r\nValore=5\r\n",
        "TipoMessaggio=18\r\nIDUser=8\r\nJobID=3\r\nPages=1\r\nDocument=soak-job-1\r\n",
        // Message 60 is not a booking.
        "TipoMessaggio=60\r\nIDUser=7\r\nValore=100\r\n",
    };
    // Only the two messages of type 6 count as bookings. The handshake, both job reports and the
    // type 60 message are left out.
    const QList<TBooking> bookings = BookingsIn(messages);
    ASSERT_EQ(bookings.size(), 2);
    EXPECT_EQ(bookings[0].IDUser, 7);
    EXPECT_EQ(bookings[0].Hundredths, 200);
    EXPECT_EQ(bookings[1].IDUser, 8);
    EXPECT_EQ(bookings[1].Hundredths, 5);
    // Job reports are counted by document name, so the two reports of soak-job-1 give 2.
    EXPECT_EQ(JobReportsIn(messages), (QMap<QString, int>{{QStringLiteral("soak-job-1"), 2}}));

    // The pending file: counter;coin code;hundredths;customer;told
    const QList<TBooking> pending = PendingIn("12;3;50;7;0\n13;1;200;8;1\n\nbroken line\n");
    // The empty line and the line without fields are skipped, which leaves the two records.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].IDUser, 7);
    EXPECT_EQ(pending[0].Hundredths, 50);
    EXPECT_EQ(pending[1].IDUser, 8);
    EXPECT_EQ(pending[1].Hundredths, 200);
}
