// The workbench's questions and prompts, each in a dialog wide enough for
// the window manager to show its title whole: Qt sizes a dialog to its text
// and buttons alone, so a short prompt under a long title had it cut.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Asks for a line of text, starting from `text`; what was written, or nothing when cancelled.
QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text = {});
// Asks the question `text` with `buttons`, as QMessageBox::question does; the button chosen.
QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Makes `box` at least as wide as its title needs.
void fitTitle(QMessageBox& box);
// The width a dialog's title needs: its text in a bold face of the dialog's font, a third larger
// (title bars commonly use such a face), and room for the title bar's icon and three buttons.
int titleWidth(const QWidget& dialog, const QString& title);
