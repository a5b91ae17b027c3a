// The look the window was designed with: font, icon, background and list
// row height. Kept apart from the window's commands, so that the window's
// cost without the SOAP layer can be measured on its own.
#pragma once

class QApplication;
class QWidget;

namespace Ui {
class TForm1;
}

// Sets the designed font (MS Sans Serif at 11 pixels, or its stand-in) and
// the icon for every window of `application`.
void applyWindowLook(QApplication& application);

// Gives the window laid out by `form` its stored font, background, icon and
// list row height.
void applyFormLook(QWidget& window, Ui::TForm1& form);
