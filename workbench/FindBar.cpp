/*
 * Finds a text in a plain-text box or an item view and moves that view's cursor or current cell to
 * the match. findIn ties the bar to one view and shows it; Return, the buttons, findNext and
 * findPrevious all end in find, which picks the search by the view's kind and says in the bar when
 * nothing matched. The view is held by a guarded pointer, so once it is destroyed a search just
 * returns false. Hiding the bar keeps view and text, so searching still works then.
 */
#include "FindBar.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

FindBar::FindBar(QWidget* parent) : QWidget(parent), label_(new QLabel(tr("Find"))), text_(new QLineEdit), said_(new QLabel)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_->setBuddy(text_);
    text_->setAccessibleName(tr("Text to find"));
    text_->setClearButtonEnabled(true);
    // The keys are those of the Edit menu; no mnemonic, so that none meets a page's.
    auto* next = new QPushButton(tr("Next (F3)"));
    next->setAccessibleName(tr("Find the next place"));
    auto* previous = new QPushButton(tr("Previous (Shift+F3)"));
    previous->setAccessibleName(tr("Find the previous place"));
    auto* close = new QPushButton(tr("Close (Escape)"));
    close->setAccessibleName(tr("Close the find bar"));
    said_->setAccessibleName(tr("What the find bar found"));
    layout->addWidget(label_);
    layout->addWidget(text_, 1);
    layout->addWidget(next);
    layout->addWidget(previous);
    layout->addWidget(close);
    layout->addWidget(said_);
    connect(text_, &QLineEdit::returnPressed, this, &FindBar::findNext);
    connect(text_, &QLineEdit::textEdited, said_, &QLabel::clear);
    connect(next, &QPushButton::clicked, this, &FindBar::findNext);
    connect(previous, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(close, &QPushButton::clicked, this, [this] {
        hide();
        if (view_)
            view_->setFocus();
    });
    hide();
}

bool FindBar::searchable(const QWidget* view)
{
    // These are the two kinds find has a branch for; a kind added here needs a branch there.
    return qobject_cast<const QPlainTextEdit*>(view) || qobject_cast<const QAbstractItemView*>(view);
}

void FindBar::findIn(QWidget* view)
{
    view_ = view;
    // The bar names the view it finds in: a page may show more than one.
    label_->setText(tr("Find in %1").arg(view->accessibleName()));
    said_->clear();
    show();
    text_->setFocus();
    text_->selectAll();
}

bool FindBar::findNext()
{
    return find(false);
}

bool FindBar::findPrevious()
{
    return find(true);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return QWidget::keyPressEvent(event);
    hide();
    if (view_)
        view_->setFocus();
}

bool FindBar::find(bool backwards)
{
    const QString wanted = text_->text();
    if (!view_ || wanted.isEmpty())
        return false;
    bool found = false;
    if (auto* text = qobject_cast<QPlainTextEdit*>(view_.data()))
        found = findInText(*text, backwards);
    else if (auto* items = qobject_cast<QAbstractItemView*>(view_.data()))
        found = findInItems(*items, backwards);
    // Both values go into arg at once, so a wanted text that itself holds %2 is not filled in a
    // second time.
    said_->setText(found ? QString() : tr("\"%1\" is not in %2").arg(wanted, view_->accessibleName()));
    return found;
}

bool FindBar::findInText(QPlainTextEdit& text, bool backwards)
{
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (text.find(text_->text(), flags))
        return true;
    // Round the end: from the other end once more.
    const QTextCursor kept = text.textCursor();
    QTextCursor start = kept;
    start.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    text.setTextCursor(start);
    if (text.find(text_->text(), flags))
        return true;
    // A failed search puts back the tester's cursor and selection instead of leaving them at the
    // end it restarted from.
    text.setTextCursor(kept);
    return false;
}

bool FindBar::findInItems(QAbstractItemView& items, bool backwards)
{
    const QAbstractItemModel* model = items.model();
    if (!model)
        return false;
    const int rows = model->rowCount(), columns = model->columnCount();
    const long cells = static_cast<long>(rows) * columns;
    // With no cells the remainder taken below would divide by zero.
    if (cells == 0)
        return false;
    // Without a current cell the start is chosen so that step 1 lands on the first cell onwards,
    // or on the last one backwards.
    const QModelIndex current = items.currentIndex();
    // The cells in reading order, from the one after the current (or before it) round to it.
    const long at = current.isValid() ? static_cast<long>(current.row()) * columns + current.column()
                                      : (backwards ? 0 : cells - 1);
    const QString wanted = text_->text();
    for (long step = 1; step <= cells; ++step) {
        // With 12 cells, onwards from cell 11 gives 12 % 12 = 0; backwards from cell 0 gives -1 %
        // 12 = -1, and adding 12 makes it 11. The last step returns to the current cell, so a lone
        // match there is found again.
        const long cell = ((backwards ? at - step : at + step) % cells + cells) % cells;
        const QModelIndex index = model->index(static_cast<int>(cell / columns), static_cast<int>(cell % columns));
        if (model->data(index, Qt::DisplayRole).toString().contains(wanted, Qt::CaseInsensitive)) {
            items.setCurrentIndex(index);
            items.scrollTo(index);
            return true;
        }
    }
    return false;
}
