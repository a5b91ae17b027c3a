// The find bar under the pages: finds a text in a view (a raw exchange, the
// record table, the history, any text box), case-insensitively, from where
// the view stands onwards or backwards, round the end.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // Whether `view` is one the bar finds text in.
    static bool searchable(const QWidget* view);
    // Shows the bar for `view`, the text to find chosen.
    void findIn(QWidget* view);
    // The next or the previous place of the text in the view; whether there is one.
    bool findNext();
    bool findPrevious();
    QWidget* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool find(bool backwards);
    bool findInText(QPlainTextEdit& text, bool backwards);
    bool findInItems(QAbstractItemView& items, bool backwards);

    QLabel* label_;
    QLineEdit* text_;
    QLabel* said_;
    QPointer<QWidget> view_;
};
