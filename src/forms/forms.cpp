/*
 * Builds designed windows from uic-generated classes chosen by name, then fills in their images.
 * SetupForm first installs font substitutions once per process. It then runs the matching setupUi
 * only when the widget has the design's base class, and on success gives buttons and labels their
 * images from their "glyph" and "picture" properties. The seven names in FormNames are the same
 * seven that SetupForm recognises.
 */
#include "forms/forms.h"

#include "ui_frmcercaserver.h"
#include "ui_frmdownloadsoftware.h"
#include "ui_frmesplorarete.h"
#include "ui_frmeurekadialog.h"
#include "ui_frmgettonieraconfig.h"
#include "ui_frmgettonieralogin.h"
#include "ui_frmverificaoperatore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace vantor {

namespace {

// uic builds on the concrete base class of each design.
template <class Ui, class Base> bool Build(QWidget* form)
{
    // A form of the wrong class, such as a QWidget where the design wants a QDialog, builds
    // nothing and returns false.
    auto* base = qobject_cast<Base*>(form);
    if (!base)
        return false;
    // The Ui object holds only pointers; the widgets it creates are children of the form and
    // outlive it, to be found later by object name.
    Ui ui;
    ui.setupUi(base);
    return true;
}

// A plain figure of a person, the picture of the login fields.
QPixmap UserPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 1));
    p.setBrush(QColor(90, 140, 210));
    const double s = size;
    p.drawEllipse(QRectF(s * 0.32, s * 0.06, s * 0.36, s * 0.36));
    // Angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the body
    // ellipse. For size 32 the head is an 11.52 circle at (10.24, 1.92) and the body runs from y
    // 15.36 to 29.76.
    p.drawChord(QRectF(s * 0.12, s * 0.48, s * 0.76, s * 0.9), 0, 180 * 16);
    return pixmap;
}

// The design fonts are Windows fonts. Where they are missing, take fonts of
// similar width (Arial's metrics) before the wide default sans-serif, so that
// the designed sizes still hold the texts.
void SubstituteDesignFonts()
{
    // Runs once per process; later forms reuse the substitutions already installed.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList narrow = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")};
    for (const char* family : {"MS Sans Serif", "Tahoma", "Arial"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
            continue;
        QStringList substitutes = narrow;
        // A family is never its own substitute: a missing Arial falls to Liberation Sans, Nimbus
        // Sans, then Helvetica.
        substitutes.removeAll(QString::fromLatin1(family));
        QFont::insertSubstitutions(QString::fromLatin1(family), substitutes);
    }
}

} // namespace

QStringList FormNames()
{
    return {QStringLiteral("frmGettonieraLogin"),   QStringLiteral("frmGettonieraConfig"),
            QStringLiteral("frmVerificaOperatore"), QStringLiteral("frmCercaServer"),
            QStringLiteral("frmEsploraRete"),       QStringLiteral("frmDownloadSoftware"),
            QStringLiteral("frmEurekaDialog")};
}

bool SetupForm(QWidget* form, const QString& name)
{
    SubstituteDesignFonts();
    bool built = false;
    if (name == QLatin1String("frmGettonieraLogin"))
        built = Build<Ui::frmGettonieraLogin, QWidget>(form);
    else if (name == QLatin1String("frmGettonieraConfig"))
        built = Build<Ui::frmGettonieraConfig, QDialog>(form);
    else if (name == QLatin1String("frmVerificaOperatore"))
        built = Build<Ui::frmVerificaOperatore, QDialog>(form);
    else if (name == QLatin1String("frmCercaServer"))
        built = Build<Ui::frmCercaServer, QDialog>(form);
    else if (name == QLatin1String("frmEsploraRete"))
        built = Build<Ui::frmEsploraRete, QDialog>(form);
    else if (name == QLatin1String("frmDownloadSoftware"))
        built = Build<Ui::frmDownloadSoftware, QDialog>(form);
    else if (name == QLatin1String("frmEurekaDialog"))
        built = Build<Ui::frmEurekaDialog, QDialog>(form);
    // Unknown names and wrong base classes leave the form untouched, glyphs included.
    if (built)
        ApplyGlyphs(form);
    return built;
}

void ApplyGlyphs(QWidget* form)
{
    QStyle* style = form->style();
    // standardIcon gets the button so the style can choose per widget; any other "glyph" value
    // leaves the icon as it is.
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        const QString glyph = button->property("glyph").toString();
        if (glyph == QLatin1String("ok"))
            button->setIcon(style->standardIcon(QStyle::SP_DialogOkButton, nullptr, button));
        else if (glyph == QLatin1String("cancel"))
            button->setIcon(style->standardIcon(QStyle::SP_DialogCancelButton, nullptr, button));
    }
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (label->property("picture").toString() == QLatin1String("user"))
            label->setPixmap(UserPicture(qMin(label->width(), label->height())));
    }
}

} // namespace vantor
