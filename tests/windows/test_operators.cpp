/*
 * Tests the operator registry and the operator verification dialog.
 * TGestoreOperatori::LoadFromText reads a key=value reply (OperatoriCount, then OperatoreN.Login,
 * Password and right flags) into Operators, replacing any earlier list. HasRight checks a right
 * and can show a refusal text. TfrmVerificaOperatore is filled from the same reply, checks the
 * typed password against the selected operator and confirms only when the required right is held.
 * ShowTimedMessage's notice is checked to be modeless, on top and self-closing.
 */
#include "operators/registry.h"
#include "operators/timedmessage.h"
#include "operators/verifydialog.h"

#include "core/wait.h"
#include "fake_messagebox.h"
#include "langfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

// Flattens an operator's rights into their codes, in stored order, so rows can compare against
// plain lists such as {92, 102}.
QList<int> RightsOf(const TOperatore& op)
{
    QList<int> codes;
    for (const TCodiceOperazione& r : op.Rights)
        codes << r.OperationCode;
    return codes;
}

// Three operators: mario with the closing right only, anna with the configuration right only, and
// luca with no rights. Mario's and luca's passwords differ only in letter case, and the dialog
// tests treat that password as the default.
const QString kReply = QStringLiteral("TipoMessaggio=13\r\nErrorMsg=\r\nOperatoriCount=3\r\n"
                                      "Operatore1.Login=mario\r\nOperatore1.Password=GiraSole\r\n"
                                      "Operatore1.opChiusura=TRUE\r\nOperatore1.opConfig=FALSE\r\n"
                                      "Operatore2.Login=anna\r\nOperatore2.Password=Segreta\r\n"
                                      "Operatore2.opChiusura=false\r\nOperatore2.opConfig=true\r\n"
                                      "Operatore3.Login=luca\r\nOperatore3.Password=girasole\r\n");

} // namespace

TEST(OperatorRegistry, LoadFromText)
{
    struct Op
    {
        QString login;
        QString password;
        QList<int> rights;
    };
    struct Row
    {
        const char* name;
        QString text;
        QList<Op> expected;
    };
    // The first row shows opChiusura maps to code 92 and opConfig to 102. The rows also accept LF,
    // CR and CRLF line ends and show that a count that is zero, negative, missing or not a number
    // yields no operators.
    const Row rows[] = {
        {"two operators with rights, LF lines",
         "OperatoriCount=2\nOperatore1.Login=a\nOperatore1.Password=p1\nOperatore1.opChiusura=TRUE\n"
         "Operatore1.opConfig=true\nOperatore2.Login=b\nOperatore2.Password=p2\nOperatore2.opConfig=True\n",
         {{"a", "p1", {92, 102}}, {"b", "p2", {102}}}},
        {"count beyond the keys gives an empty operator",
         "OperatoriCount=2\rOperatore1.Login=a\rOperatore1.Password=p1\r",
         {{"a", "p1", {}}, {"", "", {}}}},
        {"only TRUE in any case grants a right",
         "OperatoriCount=3\r\nOperatore1.opConfig=1\r\nOperatore2.opConfig=YES\r\nOperatore3.opConfig=\r\n",
         {{"", "", {}}, {"", "", {}}, {"", "", {}}}},
        {"keys in any letter case",
         "operatoricount=1\r\noperatore1.login=x\r\nOPERATORE1.PASSWORD=Y\r\n",
         {{"x", "Y", {}}}},
        {"values are kept as they stand",
         "OperatoriCount=1\r\nOperatore1.Password= pw = 2\r\n",
         {{"", " pw = 2", {}}}},
        {"the first line of a repeated key counts",
         "OperatoriCount=1\r\nOperatore1.Login=a\r\nOPERATORE1.LOGIN=b\r\nOperatoriCount=2\r\n",
         {{"a", "", {}}}},
        {"zero operators", "OperatoriCount=0\r\nOperatore1.Login=x\r\n", {}},
        {"negative count", "OperatoriCount=-2\r\nOperatore1.Login=x\r\n", {}},
        {"missing count", "Operatore1.Login=x\r\n", {}},
        {"count that is not a number", "OperatoriCount=due\r\nOperatore1.Login=x\r\n", {}},
    };
    FakeMessageBox box;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TGestoreOperatori registry(box);
        // Loading one "old" operator first makes each row prove that the second load replaces the
        // list rather than appending to it.
        registry.LoadFromText(QStringLiteral("OperatoriCount=1\r\nOperatore1.Login=old\r\n"));
        registry.LoadFromText(row.text); // a second load replaces the first list
        ASSERT_EQ(registry.Operators.size(), static_cast<size_t>(row.expected.size()));
        for (qsizetype i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(registry.Operators[i]->Login, row.expected[i].login);
            EXPECT_EQ(registry.Operators[i]->Password, row.expected[i].password);
            EXPECT_EQ(RightsOf(*registry.Operators[i]), row.expected[i].rights);
        }
    }
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST(OperatorRegistry, HasRightWarnsOnceWithText393)
{
    test::LoadStationLanguage(1, {}, test::DialogTexts());
    FakeMessageBox box;
    TGestoreOperatori registry(box);
    registry.LoadFromText(kReply);
    const TOperatore& mario = *registry.Operators[0];
    // The third argument decides whether a refusal is shown: mario's missing config right is
    // refused silently with false, while luca's refusal with true raises exactly one "Not allowed"
    // box.
    EXPECT_TRUE(registry.HasRight(mario, kOpChiusura, true));
    EXPECT_FALSE(registry.HasRight(mario, kOpConfig, false));
    EXPECT_TRUE(box.shown.isEmpty());
    EXPECT_FALSE(registry.HasRight(*registry.Operators[2], kOpConfig, true));
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Plain);
    EXPECT_EQ(box.shown[0].text, QStringLiteral("Not allowed"));
}

// A long list from the server loads whole (each key is found once, not by a
// scan of the reply per key); the count is capped at 10,000.
TEST(OperatorRegistry, LongListLoadsInFull)
{
    // Operators 1 to 10001 are listed, but only the first 10000 are loaded. Odd numbers get TRUE,
    // so op9999 at index 9998 holds the config right and op10000 holds none.
    QString text = QStringLiteral("TipoMessaggio=13\r\nErrorMsg=\r\nOperatoriCount=10001\r\n");
    for (int i = 1; i <= 10001; ++i)
        text += QStringLiteral(
                    "Operatore%1.Login=op%1\r\nOperatore%1.Password=pw%1\r\nOperatore%1.opConfig=%2\r\n")
                    .arg(i)
                    .arg(i % 2 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    FakeMessageBox box;
    TGestoreOperatori registry(box);
    registry.LoadFromText(text);
    ASSERT_EQ(registry.Operators.size(), 10000u);
    const TOperatore& last = *registry.Operators.back();
    EXPECT_EQ(last.Login, QStringLiteral("op10000"));
    EXPECT_EQ(last.Password, QStringLiteral("pw10000"));
    EXPECT_TRUE(RightsOf(last).isEmpty());
    EXPECT_EQ(RightsOf(*registry.Operators[9998]), QList<int>{kOpConfig});
}

class VerifyDialog : public ::testing::Test
{
protected:
    void SetUp() override { test::LoadStationLanguage(1, {}, test::DialogTexts()); }

    // Creates and shows the dialog as the login window does.
    std::unique_ptr<TfrmVerificaOperatore> Open(int right, const QString& reply = kReply)
    {
        // RequiredRight and OperatorText are set before show(), and ProcessMessages lets the
        // dialog's pending events run before the test inspects it.
        auto dialog = std::make_unique<TfrmVerificaOperatore>(box);
        dialog->RequiredRight = right;
        dialog->OperatorText = reply;
        dialog->show();
        ProcessMessages();
        return dialog;
    }

    // The wrong-password notices of the dialog that are on the screen.
    static QList<QMessageBox*> Notices(const TfrmVerificaOperatore& dialog)
    {
        // Wrong-password notices are QMessageBox children of the dialog, separate from the
        // FakeMessageBox that records the other messages, so they are found by visible children.
        QList<QMessageBox*> out;
        for (QMessageBox* m : dialog.findChildren<QMessageBox*>())
            if (m->isVisible())
                out << m;
        return out;
    }

    FakeMessageBox box;
};

TEST_F(VerifyDialog, DefaultPasswordConfirmsAtOnceWhenTheRightIsHeld)
{
    // mario's password is the default one in another letter case.
    auto dialog = Open(kOpChiusura);
    // All three logins are listed and mario is selected first; because his password matches the
    // default ignoring case, the label is shown and the field is prefilled in lower case.
    EXPECT_EQ(dialog->cbLogin->count(), 3);
    EXPECT_EQ(dialog->cbLogin->currentText(), QStringLiteral("mario"));
    EXPECT_TRUE(dialog->lbPredefinita->isVisible());
    EXPECT_EQ(dialog->lbPredefinita->text(), QStringLiteral("Default password: \"girasole\""));
    EXPECT_EQ(dialog->tePassword->text(), QStringLiteral("girasole"));
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    EXPECT_TRUE(dialog->Confirmed);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST_F(VerifyDialog, PasswordChecks)
{
    struct Row
    {
        const char* name;
        int login;
        QString typed;
        bool confirmed;
    };
    // Index 1 is anna. The password match ignores letter case but nothing else, so a trailing
    // blank or an empty field is refused.
    const Row rows[] = {
        {"another letter case is accepted", 1, "SEGRETA", true},
        {"a trailing blank is refused", 1, "segreta ", false},
        {"a wrong password is refused", 1, "girasole", false},
        {"an empty password is refused", 1, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        auto dialog = Open(kOpConfig);
        dialog->cbLogin->setCurrentIndex(row.login);
        dialog->tePassword->setText(row.typed);
        // Return in the password field confirms just as the Conferma button does.
        QTest::keyClick(dialog->tePassword, Qt::Key_Return);
        EXPECT_EQ(dialog->Confirmed, row.confirmed);
        EXPECT_EQ(dialog->isVisible(), !row.confirmed);
        EXPECT_TRUE(box.shown.isEmpty());
        if (!row.confirmed) {
            const QList<QMessageBox*> notices = Notices(*dialog);
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices[0]->text(), QStringLiteral("Wrong password"));
            EXPECT_FALSE(notices[0]->isModal());
            EXPECT_TRUE(notices[0]->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // After a refusal, one notice is shown, it is modeless and stays on top, and focus
            // goes back to the login combo.
            EXPECT_EQ(dialog->focusWidget(), dialog->cbLogin);
        } else {
            EXPECT_TRUE(Notices(*dialog).isEmpty());
        }
    }
}

TEST_F(VerifyDialog, RightNotHeldShows393OnceAndStaysOpen)
{
    auto dialog = Open(kOpConfig); // mario holds only the closing right
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    EXPECT_FALSE(dialog->Confirmed);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].text, QStringLiteral("Not allowed"));
}

TEST_F(VerifyDialog, ChangingTheLoginShowsOrHidesTheDefaultPasswordLabel)
{
    auto dialog = Open(kOpChiusura);
    dialog->tePassword->setText(QStringLiteral("typed"));
    // Moving to an operator with their own password hides the label but keeps the typed text;
    // moving to one with the default password puts the default back in the field.
    dialog->cbLogin->setCurrentIndex(1); // anna: own password
    EXPECT_FALSE(dialog->lbPredefinita->isVisible());
    EXPECT_EQ(dialog->tePassword->text(), QStringLiteral("typed"));
    dialog->cbLogin->setCurrentIndex(2); // luca: default password
    EXPECT_TRUE(dialog->lbPredefinita->isVisible());
    EXPECT_EQ(dialog->tePassword->text(), QStringLiteral("girasole"));
}

TEST_F(VerifyDialog, AnnullaLeavesConfirmedFalse)
{
    auto dialog = Open(kOpChiusura);
    QTest::mouseClick(dialog->btAnnulla, Qt::LeftButton);
    EXPECT_FALSE(dialog->Confirmed);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(VerifyDialog, WithNoOperatorOkSaysWhyAndConfirmsNothing)
{
    // Neither reply yields an operator, so the combo is empty; even the default password then
    // gives the wrong-password notice.
    for (const QString& reply :
         {QStringLiteral("TipoMessaggio=13\r\n"), QStringLiteral("OperatoriCount=x\r\n")}) {
        SCOPED_TRACE(qPrintable(reply));
        box.shown.clear();
        auto dialog = Open(kOpChiusura, reply);
        EXPECT_EQ(dialog->cbLogin->count(), 0);
        EXPECT_FALSE(dialog->lbPredefinita->isVisible());
        dialog->tePassword->setText(QStringLiteral("girasole"));
        QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
        EXPECT_FALSE(dialog->Confirmed);
        EXPECT_TRUE(dialog->isVisible());
        const QList<QMessageBox*> notices = Notices(*dialog);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0]->text(), QStringLiteral("Wrong password"));
    }
}

// The wrong-password notice does not hold the dialog: it returns at once, and
// the operator can type the right password while the notice is still shown.
TEST_F(VerifyDialog, WrongPasswordNoticeLeavesTheDialogUsable)
{
    auto dialog = Open(kOpConfig);
    dialog->cbLogin->setCurrentIndex(1); // anna
    dialog->tePassword->setText(QStringLiteral("sbagliata"));
    // A modal notice would block inside this click until it closes.
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    ASSERT_EQ(Notices(*dialog).size(), 1);
    // No modal widget is active, so the click returned while the notice was still open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A second wrong try replaces the notice instead of stacking another.
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    ProcessMessages();
    EXPECT_EQ(Notices(*dialog).size(), 1);
    dialog->tePassword->setText(QStringLiteral("segreta"));
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    EXPECT_TRUE(dialog->Confirmed);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(VerifyDialog, ButtonsAreTranslatedAndSizedAsAPair)
{
    auto dialog = Open(kOpChiusura);
    EXPECT_EQ(dialog->btAnnulla->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog->btConferma->width(), dialog->btAnnulla->width());
    // The buttons end at 262 with a 6-pixel gap between them, the same pair layout as in the
    // FormLayout test.
    EXPECT_EQ(dialog->btAnnulla->x() + dialog->btAnnulla->width(), 262);
    EXPECT_EQ(dialog->btConferma->x() + dialog->btConferma->width() + 6, dialog->btAnnulla->x());
}

TEST(TimedMessage, ClosesByItselfAndStaysOnTop)
{
    // The notice is held by a QPointer, which turns null once the message box deletes itself;
    // WaitFor polls for that or for the notice being hidden, for up to 15000 ms.
    QPointer<QMessageBox> notice = ShowTimedMessage(QStringLiteral("Wrong password"), 1);
    ASSERT_FALSE(notice.isNull());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(notice->text(), QStringLiteral("Wrong password"));
    // Closes after one second and deletes itself; the bound is generous.
    EXPECT_TRUE(WaitFor([&] { return notice.isNull() || !notice->isVisible(); }, 15000));
}
