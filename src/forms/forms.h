#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>

namespace vantor {

// Builds the designed controls of window `name` ("frmVerificaOperatore") on
// `form`: object names, design captions, fonts, positions and sizes, then the
// button glyphs and pictures. Returns false for a name that has no design.
bool SetupForm(QWidget* form, const QString& name);

// The names of every designed window, in a fixed order.
QStringList FormNames();

// Gives the buttons and pictures that carry a "glyph"/"picture" property their image.
void ApplyGlyphs(QWidget* form);

// The control `name` of a designed window; throws when the design lacks it,
// which is a programming error.
template <class T> T* FormControl(const QWidget* form, const char* name)
{
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("control missing from the design: ") + name);
    return control;
}

} // namespace vantor
