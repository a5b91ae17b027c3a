// The one place where the program reports an error to the user.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>

// The application title derived from the executable's path: the file name
// after the last "/", cut at its first ".", every character after the first
// in lower case.
QString applicationTitle(const QString& executablePath);

class ErrorBox {
public:
    // Shows `text` under `caption`; replaceable so that tests can read what would be shown.
    using Presenter = std::function<void(const QString& caption, const QString& text)>;

    explicit ErrorBox(QString title);

    // Shows the error's message in a modal box with the stop icon and one OK
    // button; a silent abort shows nothing.
    void show(const std::exception& error) const;
    void show(const std::string& message) const;

    const QString& title() const { return title_; }
    // Whether a box is up (its modal loop may run other events meanwhile).
    bool showing() const { return showing_ > 0; }
    // Replaces the presentation; an empty one restores the modal box.
    void setPresenter(Presenter presenter);

private:
    static void presentModally(const QString& caption, const QString& text);

    QString title_;
    Presenter presenter_;
    mutable int showing_ = 0;
};

// Runs `deliver` (an event's delivery) and shows in `box` any error that
// escapes it, so that the program goes on; true when delivered so.
template <class Deliver>
bool deliveredShowingErrors(const ErrorBox& box, Deliver&& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& error) {
        box.show(error);
    } catch (...) {
        box.show(std::string("Unknown error"));
    }
    return true;
}
