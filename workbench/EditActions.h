// The Edit menu: Undo, Redo, Cut, Copy, Paste, Select all and Find, each
// acting on the widget that has the focus: a text field or box (the raw
// views read-only, so they copy, select and find), the record table (cells
// copied and pasted as tab-separated lines, its edits undone) or the history.
#pragma once

#include <QObject>

class FindBar;
class QAction;
class QWidget;

class EditActions : public QObject {
    Q_OBJECT
public:
    struct Actions {
        QAction* undo;
        QAction* redo;
        QAction* cut;
        QAction* copy;
        QAction* paste;
        QAction* selectAll;
        QAction* find;
        QAction* findNext;
        QAction* findPrevious;
    };

    // `findBar` finds in the view that had the focus; it must outlive these.
    EditActions(Actions actions, FindBar& findBar, QObject* parent = nullptr);

    // Enables each action as the widget with the focus allows it.
    void update();

private:
    // The widget the actions act on.
    static QWidget* focused();
    void undo(bool redo);
    void cut();
    void copy();
    void paste();
    void selectAll();
    void find();
    // Where Find looks from the widget `widget`: itself when it is a view, else the first view shown.
    QWidget* findTarget(QWidget* widget) const;

    Actions actions_;
    FindBar& findBar_;
};
