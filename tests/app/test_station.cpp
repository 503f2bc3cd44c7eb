// The login window and the customer session, end to end.
#include "station_fixture.h"

#include "coins/crediting.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/connection.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace vantor;
using namespace vantor::test;

namespace {

using Kind = FakeMessageBox::Kind;

// Message 19 as the station must send it, digest computed here on its own.
QByteArray PasswordLogin(const QByteArray& login, const QByteArray& typedPassword)
{
    const QByteArray digest =
        QCryptographicHash::hash(typedPassword.trimmed().toUpper(), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    return "TipoMessaggio=19\r\nSmartCard=FALSE\r\nLogin=" + login + "\r\nPassword=" + digest + "\r\n";
}

} // namespace

TEST_F(StationTest, StartConnectsHandshakesAndIsReady)
{
    CreateWindow();
    // Before it is shown: the title and the login page.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantor Coins 4.01"));
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    EXPECT_FALSE(window->FPronto);

    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_TRUE(window->Connection()->Connesso());
    EXPECT_EQ(Received(23).size(), 1);
    EXPECT_EQ(Received(13).size(), 1);
    // The watchdog runs at its running pace.
    EXPECT_TRUE(window->Connection()->TimerSocketConn.isActive());
    EXPECT_EQ(window->Connection()->TimerSocketConn.interval(), 1000);
    // The handshake reply is kept and readable.
    EXPECT_EQ(window->IntServerValue(QStringLiteral("OperatoriCount")), 3);
    EXPECT_EQ(window->StringServerValue(QStringLiteral("Operatore1.Login")), QStringLiteral("capo"));
    EXPECT_TRUE(window->BooleanServerValue(QStringLiteral("Operatore1.opChiusura")));
    EXPECT_TRUE(box.shown.isEmpty());
    // The ready state: login page with "Accedi" and "Config.".
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    EXPECT_TRUE(window->btConferma->isVisible());
    EXPECT_TRUE(window->btConfig->isVisible());
    EXPECT_FALSE(window->btLogOut->isVisible());
    EXPECT_EQ(window->lbUtente2->text(), GetText(5));
    EXPECT_EQ(window->lbCredito2->text(), GetText(278));
}

TEST_F(StationTest, PasswordLoginCoinAndFatto)
{
    ASSERT_TRUE(StartStation());
    const int enablesBefore = FramesOf(kEnableAll);

    // Enter in the user-name field moves to the password field.
    QTest::keyClicks(window->teUtente, QStringLiteral("MARIO"));
    EXPECT_EQ(window->teUtente->text(), QStringLiteral("mario"));
    QTest::keyClick(window->teUtente, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), window->Password);
    // Enter in the password field logs in like "Accedi".
    QTest::keyClicks(window->Password, QStringLiteral("segreta"));
    QTest::keyClick(window->Password, Qt::Key_Return);

    ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    const QList<QByteArray> logins = Received(19);
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0], PasswordLogin("mario", "segreta"));
    // The handshake refreshed once, the acceptor enabled once: one Login only.
    EXPECT_EQ(Received(13).size(), 2);
    EXPECT_TRUE(WaitFor([&] { return FramesOf(kEnableAll) > enablesBefore; }, 5000));
    WaitMs(300);
    EXPECT_EQ(FramesOf(kEnableAll), enablesBefore + 1);

    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsCredito);
    EXPECT_EQ(window->lbUtente->text(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(window->lbCredito->text(), QStringLiteral("\u20AC 12,50"));
    EXPECT_TRUE(window->btLogOut->isVisible());
    EXPECT_FALSE(window->btConferma->isVisible());
    EXPECT_FALSE(window->btConfig->isVisible());
    EXPECT_TRUE(window->teUtente->text().isEmpty());
    EXPECT_TRUE(window->Password->text().isEmpty());

    // A coin of 0.50 raises the credit on the page.
    EXPECT_TRUE(acceptor.Command(QStringLiteral("coin 3")).startsWith(QStringLiteral("ok")));
    EXPECT_TRUE(WaitFor([&] { return window->lbCredito->text() == QStringLiteral("\u20AC 13,00"); }, 20000))
        << qPrintable(window->lbCredito->text());
    const QList<QByteArray> bookings = Received(6);
    ASSERT_EQ(bookings.size(), 1);
    EXPECT_EQ(bookings[0], QByteArray("TipoMessaggio=6\r\nIDUser=7\r\nValore=50"));

    // "Fatto": the login page with empty fields; the acceptor is inhibited.
    window->btLogOut->click();
    EXPECT_FALSE(window->FLoggato);
    EXPECT_TRUE(window->FPronto);
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    EXPECT_TRUE(window->btConferma->isVisible());
    EXPECT_TRUE(window->btConfig->isVisible());
    EXPECT_FALSE(window->btLogOut->isVisible());
    EXPECT_TRUE(window->teUtente->text().isEmpty());
    EXPECT_TRUE(window->Password->text().isEmpty());
    EXPECT_FALSE(window->Crediting()->TimerAccettaMonete.isActive());
    EXPECT_TRUE(acceptor.WaitForFrames(1, 5000));
    EXPECT_GE(FramesOf(kInhibitAll), 1);
    // The name and credit stay in their labels until the next login.
    EXPECT_EQ(window->lbUtente->text(), QStringLiteral("Mario Rossi"));
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
}

TEST_F(StationTest, RefusedLoginShowsServerText)
{
    ASSERT_TRUE(StartStation());
    TypeLogin(QStringLiteral("mario"), QStringLiteral("sbagliata"));
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, Kind::Warning);
    EXPECT_EQ(box.shown[0].text, QStringLiteral("Nome utente o password non validi !"));
    EXPECT_FALSE(window->FLoggato);
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    // Both fields as typed; no handshake refresh, no coins.
    EXPECT_EQ(window->teUtente->text(), QStringLiteral("mario"));
    EXPECT_EQ(window->Password->text(), QStringLiteral("sbagliata"));
    EXPECT_EQ(Received(13).size(), 1);
    EXPECT_EQ(FramesOf(kEnableAll), 0);
}

// A login reply that cannot be read whole is refused: the previous customer's
// session must not come back on the page, and no coin may be enabled.
TEST_F(StationTest, UnreadableLoginReplyIsRefused)
{
    struct Row
    {
        const char* name;
        QByteArray reply;
    };
    const Row rows[] = {
        {"no Balance", "ErrorMsg=\r\nIDUser=8\r\nName=Anna\r\nLastName=Bianchi\r\nLanguage=1\r\n"},
        {"Balance not a number",
         "ErrorMsg=\r\nIDUser=8\r\nName=Anna\r\nLastName=B\r\nBalance=tanto\r\nLanguage=1\r\n"},
        {"IDUser not a number",
         "ErrorMsg=\r\nIDUser=otto\r\nName=Anna\r\nLastName=B\r\nBalance=1,00\r\nLanguage=1\r\n"},
        {"no Language", "ErrorMsg=\r\nIDUser=8\r\nName=Anna\r\nLastName=B\r\nBalance=1,00\r\n"},
        {"empty reply", ""},
    };
    ASSERT_TRUE(StartStation());
    // A first customer comes and goes.
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato);
    window->btLogOut->click();
    ASSERT_FALSE(window->FLoggato);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        loginReplyOverride = row.reply.isEmpty() ? QByteArray("\r\n") : row.reply;
        const int enables = FramesOf(kEnableAll);
        const int handshakes = static_cast<int>(Received(13).size());
        TypeLogin(QStringLiteral("anna"), QStringLiteral("x"));
        ASSERT_EQ(box.shown.size(), 1);
        EXPECT_EQ(box.shown[0].kind, Kind::Warning);
        EXPECT_EQ(box.shown[0].text, GetText(274) + QStringLiteral(" !"));
        EXPECT_FALSE(window->FLoggato);
        EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
        EXPECT_EQ(window->FIDUser, 7);
        EXPECT_EQ(Received(13).size(), handshakes);
        WaitMs(300);
        EXPECT_EQ(FramesOf(kEnableAll), enables);
        window->teUtente->clear();
        window->Password->clear();
    }
}

class StationInEnglish : public StationTest
{
protected:
    void WriteSettings() override
    {
        StationTest::WriteSettings();
        WriteSetting(QStringLiteral("Misc"), QStringLiteral("Language"), QStringLiteral("eng"));
    }
};

// The customer's language selects the customer texts; a number outside 0..5
// falls back to the station's language (English here), not to Italian.
TEST_F(StationInEnglish, CustomerLanguage)
{
    struct Row
    {
        QByteArray language;
        int expected;
    };
    const Row rows[] = {{"3", 3}, {"0", 0}, {"9", 1}, {"-1", 1}, {"6", 1}};
    ASSERT_TRUE(StartStation());
    ASSERT_EQ(StationLanguage(), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language.constData());
        loginReplyOverride =
            "ErrorMsg=\r\nIDUser=7\r\nName=Mario\r\nLastName=Rossi\r\nBalance=12,50\r\nLanguage=" +
            row.language + "\r\n";
        TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
        ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
        EXPECT_EQ(UserLanguage(), row.expected);
        window->btLogOut->click();
    }
}

// "Config." and the close box ask for an operator with the right for the action.
TEST_F(StationTest, OperatorRights)
{
    enum class Action { Config, Close, CloseLoggedIn };
    struct Row
    {
        const char* name;
        Action action;
        QString login;
        QString password;
        bool allowed;
    };
    const Row rows[] = {
        {"config by an operator with the right", Action::Config, "aiuto", "aiuto", true},
        {"config by an operator without it", Action::Config, "cassa", "cassa", false},
        {"config with a wrong password", Action::Config, "capo", "chiavi", false},
        {"close by an operator without the right", Action::Close, "aiuto", "aiuto", false},
        {"close during a session, wrong password", Action::CloseLoggedIn, "capo", "nope", false},
        {"close during a session by an operator with the right", Action::CloseLoggedIn, "capo", "CHIAVE",
         true},
    };
    ASSERT_TRUE(StartStation());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        if (row.action == Action::Config) {
            int configs = 0;
            const int inhibits = FramesOf(kInhibitAll);
            CancelConfigDialog(configs);
            AnswerOperatorDialog(row.login, row.password);
            window->btConfig->click();
            EXPECT_EQ(configs, row.allowed ? 1 : 0);
            // After the configuration the acceptor is opened on the configured
            // port, refusing coins: nobody is logged in.
            if (row.allowed)
                EXPECT_TRUE(WaitFor([&] { return FramesOf(kInhibitAll) == inhibits + 1; }, 10000));
            else
                EXPECT_EQ(FramesOf(kInhibitAll), inhibits);
            EXPECT_EQ(FramesOf(kEnableAll), 0);
            EXPECT_TRUE(window->isVisible());
            continue;
        }
        if (row.action == Action::CloseLoggedIn && !window->FLoggato) {
            TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
            ASSERT_TRUE(window->FLoggato);
        }
        AnswerOperatorDialog(row.login, row.password);
        const bool closed = window->close();
        EXPECT_EQ(closed, row.allowed);
        EXPECT_EQ(window->isVisible(), !row.allowed);
        if (row.action == Action::CloseLoggedIn) {
            // A refused close leaves the session running; an allowed one only stops the poll.
            EXPECT_TRUE(window->FLoggato);
            EXPECT_EQ(window->Crediting()->TimerAccettaMonete.isActive(), !row.allowed);
        }
        if (!row.allowed && row.action == Action::Close) {
            EXPECT_TRUE(box.Texts().contains(GetText(393))) << qPrintable(box.Texts().join(QLatin1Char('|')));
        }
    }
}
