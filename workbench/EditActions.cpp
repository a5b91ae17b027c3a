/*
 * Carries out the editing and find actions on whichever widget has the focus. Each command asks
 * focused() and tries a line edit, a plain text edit and an item view in turn; the text widgets do
 * the work themselves, while for a view on a RecordTable the cells are gathered here and given to
 * setCells(). update() works out which actions are enabled, at each change of focus and again
 * after a command. Finding goes through findTarget(), which may settle on a view without the
 * focus.
 */
#include "EditActions.h"

#include "FindBar.h"
#include "RecordTable.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include <algorithm>
#include <map>

namespace {

// The record table a view shows, if it shows one: the one view whose cells the tester edits.
RecordTable* editedTable(QWidget* widget)
{
    // Both casts pass null through, so no focus, another kind of widget and a view without a model
    // all give null. So does a view on a proxy model, even with a RecordTable behind it.
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    return view ? dynamic_cast<RecordTable*>(view->model()) : nullptr;
}

// A view's columns in the order shown.
int shownColumn(const QAbstractItemView& view, int column)
{
    // The tester may have dragged columns. With the third of three moved to the front, model
    // column 2 is shown at 0, and columnShownAt() turns 0 back into 2. Other views show the
    // model's order.
    const auto* table = qobject_cast<const QTableView*>(&view);
    return table ? table->horizontalHeader()->visualIndex(column) : column;
}

int columnShownAt(const QAbstractItemView& view, int shown)
{
    const auto* table = qobject_cast<const QTableView*>(&view);
    return table ? table->horizontalHeader()->logicalIndex(shown) : shown;
}

// The selected cells, row by row in the order shown.
std::map<int, std::map<int, QModelIndex>> selectedCells(const QAbstractItemView& view)
{
    // The nested maps sort by row and then by shown column, as the selection gives its cells in no
    // set order.
    std::map<int, std::map<int, QModelIndex>> cells;
    for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
        cells[index.row()][shownColumn(view, index.column())] = index;
    return cells;
}

// The selected cells as tab-separated lines, as a spreadsheet takes them.
QString selectedText(const QAbstractItemView& view)
{
    QStringList lines;
    for (const auto& [row, columns] : selectedCells(view)) {
        QStringList cells;
        // A cell's whole value where it is edited (its display may be cut short), else what it shows.
        for (const auto& [shown, index] : columns) {
            const QVariant value = index.data(Qt::EditRole);
            cells << (value.isValid() ? value : index.data(Qt::DisplayRole)).toString();
        }
        // Cells left out of the selection leave no gap: with the first and third of a row
        // selected, the line holds two values and one tab.
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

} // namespace

EditActions::EditActions(Actions actions, FindBar& findBar, QObject* parent)
    : QObject(parent), actions_(actions), findBar_(findBar)
{
    connect(actions_.undo, &QAction::triggered, this, [this] { undo(false); });
    connect(actions_.redo, &QAction::triggered, this, [this] { undo(true); });
    connect(actions_.cut, &QAction::triggered, this, &EditActions::cut);
    connect(actions_.copy, &QAction::triggered, this, &EditActions::copy);
    connect(actions_.paste, &QAction::triggered, this, &EditActions::paste);
    connect(actions_.selectAll, &QAction::triggered, this, &EditActions::selectAll);
    connect(actions_.find, &QAction::triggered, this, &EditActions::find);
    connect(actions_.findNext, &QAction::triggered, &findBar_, &FindBar::findNext);
    connect(actions_.findPrevious, &QAction::triggered, &findBar_, &FindBar::findPrevious);
    // The focus decides what each action can do, so every change of it is followed; the call after
    // this sets the state for the start.
    connect(qApp, &QApplication::focusChanged, this, &EditActions::update);
    update();
}

QWidget* EditActions::focused()
{
    return QApplication::focusWidget();
}

void EditActions::update()
{
    QWidget* widget = focused();
    bool undo = false, redo = false, cut = false, copy = false, paste = false, all = false;
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        undo = field->isUndoAvailable();
        redo = field->isRedoAvailable();
        // A field that hides its text, such as a password, offers neither copy nor cut, as cut
        // also puts the text on the clipboard.
        copy = field->echoMode() == QLineEdit::Normal;
        cut = copy && !field->isReadOnly();
        paste = !field->isReadOnly();
        all = true;
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        const bool editable = !text->isReadOnly();
        undo = editable && text->document()->isUndoAvailable();
        redo = editable && text->document()->isRedoAvailable();
        cut = paste = editable;
        copy = all = true;
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        RecordTable* table = editedTable(widget);
        undo = table && table->canUndo();
        redo = table && table->canRedo();
        cut = paste = table != nullptr;
        // Any view with a model can be copied from, but only a record table can be changed.
        copy = all = view->model() != nullptr;
    }
    actions_.undo->setEnabled(undo);
    actions_.redo->setEnabled(redo);
    actions_.cut->setEnabled(cut);
    actions_.copy->setEnabled(copy);
    actions_.paste->setEnabled(paste);
    actions_.selectAll->setEnabled(all);
    // Find looks in the view with the focus, or where none has it, in the first one shown.
    const bool findable = findTarget(widget) != nullptr;
    actions_.find->setEnabled(findable);
    // Next and previous also work without a new target, as long as the find bar still has a view
    // from an earlier search.
    actions_.findNext->setEnabled(findable || findBar_.view());
    actions_.findPrevious->setEnabled(findable || findBar_.view());
}

QWidget* EditActions::findTarget(QWidget* widget) const
{
    if (FindBar::searchable(widget))
        return widget;
    // With the focus in the find bar itself, the view being searched stays the target; otherwise
    // the search below could pick another one.
    if (findBar_.isAncestorOf(widget) && findBar_.view())
        return findBar_.view();
    // Without a focused widget there is no window whose views could be searched.
    if (!widget)
        return nullptr;
    // Views on hidden pages are children of the window too, hence the test for visibility.
    for (QWidget* view : widget->window()->findChildren<QWidget*>())
        if (FindBar::searchable(view) && view->isVisible())
            return view;
    return nullptr;
}

void EditActions::undo(bool redo)
{
    QWidget* widget = focused();
    // A field takes the command whatever its state. A read-only text falls through to the last
    // case, where editedTable() gives null and nothing happens.
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        redo ? field->redo() : field->undo();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && !text->isReadOnly())
        redo ? text->redo() : text->undo();
    else if (RecordTable* table = editedTable(widget))
        redo ? table->redo() : table->undo();
    update();
}

void EditActions::cut()
{
    QWidget* widget = focused();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        field->cut();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        text->cut();
    else if (RecordTable* table = editedTable(widget)) {
        // Cannot be null, as editedTable() found its table through the same cast.
        auto& view = *qobject_cast<QAbstractItemView*>(widget);
        // The text is taken before the cells are emptied, since selectedText() reads them from the
        // model.
        QApplication::clipboard()->setText(selectedText(view));
        // The emptied cells are gathered first and reach the table in one call, as in paste().
        std::vector<std::pair<QModelIndex, QString>> emptied;
        for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
            emptied.emplace_back(index, QString());
        table->setCells(emptied);
    }
    update();
}

void EditActions::copy()
{
    QWidget* widget = focused();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        field->copy();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        text->copy();
    else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        QApplication::clipboard()->setText(selectedText(*view));
    update();
}

void EditActions::paste()
{
    QWidget* widget = focused();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        field->paste();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        text->paste();
    else if (RecordTable* table = editedTable(widget)) {
        // Tab-separated lines fill the cells from the current one rightwards and down, as far as the table goes.
        auto& view = *qobject_cast<QAbstractItemView*>(widget);
        const QModelIndex current = view.currentIndex();
        // Without a current cell there is no place to start from.
        if (!current.isValid())
            return;
        QString pasted = QApplication::clipboard()->text();
        // Copied rows often end in a line break, which would count as one more, empty line and
        // clear a cell in the row below. "a\tb\r\n" loses its "\n" here and its "\r" next, leaving
        // the one line "a\tb".
        if (pasted.endsWith(u'\n'))
            pasted.chop(1);
        pasted.remove(u'\r');
        const QStringList lines = pasted.split(u'\n');
        std::vector<std::pair<QModelIndex, QString>> cells;
        // Lines beyond the last row are dropped: four lines pasted at row 8 of a table of ten fill
        // rows 8 and 9.
        for (int line = 0; line < lines.size() && current.row() + line < table->rowCount(); ++line) {
            const QStringList values = lines[line].split(u'\t');
            for (int i = 0; i < values.size(); ++i) {
                // Values are laid out along the columns as shown and each place is then turned
                // back into a model column, so a paste follows the order the tester sees even
                // after columns were moved. Values past the last shown column are dropped.
                const int shown = shownColumn(view, current.column()) + i;
                if (shown >= table->columnCount())
                    break;
                cells.emplace_back(table->index(current.row() + line, columnShownAt(view, shown)), values[i]);
            }
        }
        table->setCells(cells);
    }
    update();
}

void EditActions::selectAll()
{
    QWidget* widget = focused();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        field->selectAll();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
        text->selectAll();
    else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        view->selectAll();
    update();
}

void EditActions::find()
{
    // With nothing to search, the find bar is left as it is.
    if (QWidget* view = findTarget(focused()))
        findBar_.findIn(view);
}
