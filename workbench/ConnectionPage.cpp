/*
 * Shows the connection settings as a form, keeps them in QSettings and tells whether they differ
 * from the profile in use. shown() reads the widgets, and settings(), save() and asProfile() all
 * build on it. useProfile() and profileSaved() record the form's state in unedited_, with which
 * profileModified() compares the form later. listOperations() reads the WSDL on the thread of
 * listing_ and gets the finished text back on the page's own thread.
 */
#include "ConnectionPage.h"

#include "SavedFile.h"
#include "soap/UriReference.h"

#include "ui_ConnectionPage.h"

#include "records/WsdlListing.h"

#include "service/Commands.h"
#include "service/TALUN_0602.h"

namespace {

// Blanks around a pasted address or path are dropped. The password and the passphrase are read
// without this, since a blank may be part of them.
std::string text(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

} // namespace

ConnectionPage::ConnectionPage(QSettings& store, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ConnectionPage>()), store_(store)
{
    ui_->setupUi(this);
    ui_->endpoint->setPlaceholderText(QString::fromStdString(TALUN_0602::DefaultEndpointAddress()));
    ui_->wsdl->setPlaceholderText(QString::fromStdString(TALUN_0602::DefaultWsdlAddress()));

    // The widgets are filled before the signals are connected, so restoring raises neither
    // changed() nor insecureChanged(). A key not yet in the store gives false, an empty text or 0.
    store_.beginGroup("connection");
    (store_.value("byWsdl").toBool() ? ui_->byWsdl : ui_->byEndpoint)->setChecked(true);
    ui_->endpoint->setText(store_.value("endpoint").toString());
    ui_->wsdl->setText(store_.value("wsdl").toString());
    ui_->user->setText(store_.value("user").toString());
    ui_->caFile->setText(store_.value("caFile").toString());
    ui_->certificate->setText(store_.value("certificate").toString());
    ui_->key->setText(store_.value("key").toString());
    ui_->acceptAny->setChecked(store_.value("acceptAnyCertificate").toBool());
    ui_->timeLimit->setValue(store_.value("timeLimit").toDouble());
    // Only the name is restored here. Until useProfile() or profileSaved() sets unedited_,
    // profileModified() compares the form with an empty profile.
    profile_ = store_.value("profile").toString().toStdString();
    store_.endGroup();

    // The operations can be listed only in WSDL mode, and not while a listing is still running, as
    // start() would block the window until that one ends.
    const auto modeChanged = [this] {
        ui_->listOperations->setEnabled(ui_->byWsdl->isChecked() && !listing_.running());
    };
    connect(ui_->byWsdl, &QRadioButton::toggled, this, modeChanged);
    modeChanged();
    connect(ui_->acceptAny, &QCheckBox::toggled, this, &ConnectionPage::insecureChanged);
    connect(ui_->listOperations, &QPushButton::clicked, this, &ConnectionPage::listOperations);
    // The password and the passphrase are not among these: no profile holds them, so typing them
    // is no edit of one.
    for (const QLineEdit* edit : {ui_->endpoint, ui_->wsdl, ui_->user, ui_->caFile, ui_->certificate, ui_->key})
        connect(edit, &QLineEdit::textChanged, this, &ConnectionPage::changed);
    connect(ui_->byWsdl, &QRadioButton::toggled, this, &ConnectionPage::changed);
    connect(ui_->acceptAny, &QCheckBox::toggled, this, &ConnectionPage::changed);
    connect(ui_->timeLimit, &QDoubleSpinBox::valueChanged, this, &ConnectionPage::changed);
}

ConnectionPage::~ConnectionPage()
{
    // The flag comes first, so that a fetch under way gives up; join() alone would wait until it
    // ended by itself. The thread uses cancel_ and must be gone before the members are.
    cancel_ = true;
    listing_.join();
}

ConnectionSettings ConnectionPage::settings() const
{
    ConnectionSettings s = shown();
    s.profileModified = profileModified();
    return s;
}

// Must stay free of profileModified(): that calls asProfile(), which calls this, and the three
// would recurse without end. settings() adds the flag on top.
ConnectionSettings ConnectionPage::shown() const
{
    ConnectionSettings s;
    s.profile = profile_;
    s.byWsdl = ui_->byWsdl->isChecked();
    s.endpoint = text(ui_->endpoint);
    s.wsdl = text(ui_->wsdl);
    s.user = text(ui_->user);
    s.password = ui_->password->text().toStdString();
    s.caFile = text(ui_->caFile);
    s.certificate = text(ui_->certificate);
    s.key = text(ui_->key);
    s.keyPassphrase = ui_->passphrase->text().toStdString();
    s.acceptAnyCertificate = ui_->acceptAny->isChecked();
    s.timeLimit = ui_->timeLimit->value();
    return s;
}

void ConnectionPage::save()
{
    const ConnectionSettings s = shown();
    store_.beginGroup("connection");
    store_.setValue("byWsdl", s.byWsdl);
    // Addresses are kept without a password they may hold (the call uses the address as typed).
    store_.setValue("endpoint", QString::fromStdString(soap::maskedPasswords(s.endpoint)));
    store_.setValue("wsdl", QString::fromStdString(soap::maskedPasswords(s.wsdl)));
    store_.setValue("user", QString::fromStdString(s.user));
    store_.setValue("caFile", QString::fromStdString(s.caFile));
    store_.setValue("certificate", QString::fromStdString(s.certificate));
    store_.setValue("key", QString::fromStdString(s.key));
    store_.setValue("acceptAnyCertificate", s.acceptAnyCertificate);
    store_.setValue("timeLimit", s.timeLimit);
    store_.setValue("profile", QString::fromStdString(profile_));
    store_.endGroup();
    // Written out at once, so that the settings are on disk before keepForOwnerOnly() gets the
    // file's name.
    store_.sync();
    if (store_.format() == QSettings::IniFormat || store_.format() == QSettings::NativeFormat)
        keepForOwnerOnly(store_.fileName());
}

void ConnectionPage::useProfile(const ConnectionProfile* profile)
{
    // The setters below can each raise changed() while the form is half filled and unedited_ is
    // still the old one. Only the signal at the end finds everything in agreement.
    profile_ = profile ? profile->name : std::string();
    if (profile) {
        (profile->wsdl.empty() ? ui_->byEndpoint : ui_->byWsdl)->setChecked(true);
        ui_->endpoint->setText(QString::fromStdString(profile->endpoint));
        ui_->wsdl->setText(QString::fromStdString(profile->wsdl));
        ui_->user->setText(QString::fromStdString(profile->user));
        ui_->caFile->setText(QString::fromStdString(profile->caFile));
        ui_->certificate->setText(QString::fromStdString(profile->certificate));
        ui_->key->setText(QString::fromStdString(profile->key));
        ui_->acceptAny->setChecked(profile->acceptAnyCertificate);
        ui_->timeLimit->setValue(profile->timeLimit);
    }
    // As shown, not as the file has it: a value the page rounds (a time limit of
    // more decimals than it shows) is no edit of the tester's.
    unedited_ = profile ? asProfile(profile_) : ConnectionProfile{};
    emit changed();
}

void ConnectionPage::profileRenamed(const std::string& name)
{
    profile_ = name;
    // Both names change together, so that renaming alone does not make the profile look edited.
    unedited_.name = name;
    emit changed();
}

void ConnectionPage::profileSaved()
{
    unedited_ = asProfile(profile_);
    emit changed();
}

bool ConnectionPage::profileModified() const
{
    // Without a profile in use there is nothing to differ from, so the answer is false whatever
    // the form shows.
    return !profile_.empty() && asProfile(profile_) != unedited_;
}

ConnectionProfile ConnectionPage::asProfile(const std::string& name) const
{
    // Only the address of the chosen mode is kept, and useProfile() tells the mode by whether wsdl
    // is empty. In WSDL mode an empty field is therefore replaced by the built-in location; left
    // empty, the profile would come back in endpoint mode.
    const ConnectionSettings s = shown();
    // An address is kept without a password it may hold, as the settings keep it.
    return {name,
            s.byWsdl ? std::string() : soap::maskedPasswords(s.endpoint),
            s.byWsdl ? soap::maskedPasswords(s.wsdl.empty() ? s.address() : s.wsdl) : std::string(),
            s.user,
            s.caFile,
            s.certificate,
            s.key,
            s.acceptAnyCertificate,
            s.timeLimit};
}

void ConnectionPage::listOperations()
{
    save();
    // The worker gets a copy of the settings, as widgets may be read only on the user-interface
    // thread.
    const ConnectionSettings s = settings();
    ui_->listOperations->setEnabled(false);
    ui_->listing->setPlainText(tr("Reading %1 …").arg(QString::fromStdString(s.address())));
    listing_.start<QString>(
        this,
        [this, s] {
            // Work given to BackgroundTask must not throw, so a failure becomes the text shown in
            // place of the listing.
            try {
                const auto port = GetTALUN_0602Soap(true, s.address());
                s.applyTo(port->Proxy().HTTPWebNode(), cancel_);
                std::string text;
                WsdlListing(port->Proxy()).text([&](const std::string& line) { text += line; });
                return QString::fromStdString(text);
            } catch (const std::exception& e) {
                return QString::fromStdString(withFullStop(e.what()));
            }
        },
        [this](QString listing) {
            ui_->listing->setPlainText(listing);
            // The mode is asked again because the tester may have changed it during the fetch.
            // running() is already false here: the worker clears it under the same lock as it sets
            // the result.
            ui_->listOperations->setEnabled(ui_->byWsdl->isChecked());
        });
}
