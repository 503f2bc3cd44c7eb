// Loaded into a station program under test with LD_PRELOAD: makes it fail on
// purpose and answers the error report dialog, as the test scripts it.
//   VANTOR_TEST_COMMANDS  a file polled for commands, one a line:
//                         "login USER PASSWORD", "logout", "throw", "segv", "abort", "overflow"
//   VANTOR_TEST_ANSWER    "ok" or "cancel" for the report dialog
//   VANTOR_TEST_COMMENT   the comment typed before OK ("\n" for a line break)
//   VANTOR_TEST_DIALOG_LOG every dialog shown is appended here: its caption,
//                         its label and its cancel button's text
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <stdexcept>

namespace {

QWidget* Find(const char* name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String(name))
            return top;
        if (auto* child = top->findChild<QWidget*>(QLatin1String(name)))
            return child;
    }
    return nullptr;
}

// Never reached: the stack runs out long before.
volatile int g_depthLimit = 1 << 30;

// Big frames, and work after the call, so the compiler keeps every level.
int Deeper(int depth)
{
    if (depth > g_depthLimit)
        return 0;
    volatile char frame[2048];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return Deeper(depth + 1) + frame[(depth + 1) % sizeof frame];
}

void Run(const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString command = words.first();
    if (command == QLatin1String("login") && words.size() == 3) {
        auto* user = qobject_cast<QLineEdit*>(Find("teUtente"));
        auto* password = qobject_cast<QLineEdit*>(Find("Password"));
        auto* confirm = qobject_cast<QPushButton*>(Find("btConferma"));
        if (user && password && confirm) {
            user->setText(words.at(1));
            password->setText(words.at(2));
            confirm->click();
        }
    } else if (command == QLatin1String("logout")) {
        if (auto* logOut = qobject_cast<QPushButton*>(Find("btLogOut")))
            logOut->click();
    } else if (command == QLatin1String("throw")) {
        throw std::runtime_error("fault on purpose");
    } else if (command == QLatin1String("segv")) {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (command == QLatin1String("abort")) {
        std::abort();
    } else if (command == QLatin1String("overflow")) {
        Deeper(0);
    }
}

void AnswerDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != QLatin1String("frmEurekaDialog") ||
        dialog->property("answered").toBool())
        return;
    dialog->setProperty("answered", true);
    const QString logPath = qEnvironmentVariable("VANTOR_TEST_DIALOG_LOG");
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbMessaggio"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("btAnnulla"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btOk"));
    auto* comment = dialog->findChild<QPlainTextEdit*>(QStringLiteral("meMsg"));
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (log.open(QIODevice::Append)) {
            log.write(("caption=" + dialog->windowTitle() + "\nlabel=" + (label ? label->text() : QString()) +
                       "\ncancel=" + (cancel ? cancel->text() : QString()) + "\n")
                          .toUtf8());
        }
    }
    if (qEnvironmentVariable("VANTOR_TEST_ANSWER") == QLatin1String("ok") && ok) {
        if (comment)
            comment->setPlainText(qEnvironmentVariable("VANTOR_TEST_COMMENT")
                                      .replace(QStringLiteral("\\n"), QStringLiteral("\n")));
        ok->click();
    } else if (cancel) {
        cancel->click();
    }
}

void Poll()
{
    AnswerDialog();
    const QString path = qEnvironmentVariable("VANTOR_TEST_COMMANDS");
    if (!path.isEmpty() && !QCoreApplication::arguments().contains(QStringLiteral("--report"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            file.close();
            file.remove();
            // Each command runs on its own, so this poll goes on while one
            // of them waits in a nested event loop.
            for (const QString& line : lines)
                QTimer::singleShot(0, QCoreApplication::instance(), [line] { Run(line.trimmed()); });
        }
    }
}

void Start()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, Poll);
    timer->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
