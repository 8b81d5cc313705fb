#include "shell/form2.h"

#include "ui_form2.h"

#include "common/variables.h"
#include "platform/portname.h"
#include "platform/systemports.h"
#include "settings/confirmation.h"
#include "settings/portsetting.h"
#include "settings/settingsfile.h"
#include "shell/localtext.h"
#include "shell/pictures.h"
#include "shell/portlist.h"
#include "shell/windowlook.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace vorlane {

namespace {

constexpr int FixedPortEntries = 12;

// The entries after the first `keep` are replaced; the box's text stays as it is (an editable
// box's text is set after its entries: adding the first entry would replace it).
void fill(QComboBox *box, int keep, const QStringList &entries, const QString &text)
{
    while (box->count() > keep)
        box->removeItem(box->count() - 1);
    box->addItems(entries);
    box->setCurrentIndex(box->findText(text));
    box->setEditText(text);

    // The list opens wide enough for a device path, which the narrow box cannot show whole.
    const QFontMetrics metrics(box->view()->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    const int frame = 2 * box->view()->frameWidth() + 16
        + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    box->view()->setMinimumWidth(std::max(box->width(), widest + frame));
}

// Without a parent and not modal: the dialog is gone, and the start-up that waited for it goes
// on while the warning is shown.
void warnSaveFailed(const std::string &path, const std::string &reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vorlane"),
        QStringLiteral("Настройки не сохранены: файл %1 не удалось записать (%2).\n\n"
                       "Новые порт и скорость действуют до завершения программы.")
            .arg(QDir::toNativeSeparators(fromLocal(path)), fromLocal(reason)),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("saveFailedWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

Form2::Form2(Variables &vars, SettingsLocation settings, QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::Form2>())
    , m_vars(vars)
    , m_settings(std::move(settings))
    , m_ports(&SystemPorts::instance())
{
    m_ui->setupUi(this);
    setFixedSize(size());
    setWindowIcon(Pictures::offlineIcon());
    // The boxes keep what is typed, letter for letter: no completion from the list, which
    // would also fold the case ("com5" into "COM5").
    for (QComboBox *box : { m_ui->Combo1, m_ui->Combo2 }) {
        box->setCompleter(nullptr);
        // Nor does the box itself look for its text in the list or add it there.
        box->setInsertPolicy(QComboBox::NoInsert);
        // Enter and Escape typed in a box are the dialog's (see eventFilter).
        box->installEventFilter(this);
    }
    // The port box's tip shows a device path whole.
    connect(m_ui->Combo1, &QComboBox::editTextChanged, this, [this](const QString &text) {
        m_ui->Combo1->setToolTip(text.startsWith(QLatin1Char('/')) ? text : QString());
    });
    WindowLook::fitCaptions(this,
        { { QStringLiteral("Combo1"), QStringLiteral("COM12") },
            { QStringLiteral("Combo2"), QStringLiteral("115200") } });
    WindowLook::clickButtonsOnEnter(this);
    WindowLook::showFocusMarks(this);
    connect(m_ui->Command1, &QPushButton::clicked, this, &Form2::confirm);
    load();
    m_ui->Command1->setFocus();
}

Form2::~Form2() = default;

void Form2::load()
{
    try {
        LoadSettings(m_vars, m_settings);
    } catch (...) {
        // An unreadable file leaves the values as they were; the boxes show them.
    }
    QStringList ports;
    for (int n = 1; n <= FixedPortEntries; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    // A device path stands alone: it is no COM number, and the confirmation leaves it as it is.
    fill(m_ui->Combo1, 0, ports, portText(PortSetting(m_vars.Port)));
    fill(m_ui->Combo2, 0, { "19200", "38400", "57600", "115200" }, fromLocal(m_vars.Speed));
}

void Form2::listPresentDevices()
{
    // Looked up at each showing, so an adapter plugged in since is offered too; the box keeps
    // whatever the user has typed.
    QStringList devices = presentSerialDevices();
    addCurrentDevice(devices);
    fill(m_ui->Combo1, FixedPortEntries, devices, m_ui->Combo1->currentText());
}

void Form2::setPortCatalogue(PortCatalogue &ports)
{
    m_ports = &ports;
}

void Form2::addCurrentDevice(QStringList &devices)
{
    // The device in the box is offered too when the system knows what it is but does not list
    // it (the controller simulator's pseudo-terminal).
    const QString current = m_ui->Combo1->currentText();
    if (!PortSetting(toLocal(current)).isDevicePath() || devices.contains(current))
        return;
    try {
        if (m_ports->describe(toLocal(current)))
            devices << current;
    } catch (...) {
        // Not offered.
    }
}

void Form2::describePorts()
{
    // After the list is filled: each entry says what its port is, as the machine has it now.
    PortList::describe(m_ui->Combo1, *m_ports);
}

void Form2::present()
{
    listPresentDevices();
    describePorts();
    if (!m_placed) {
        m_placed = true;
        // Made before it is placed, so that its frame is known where the system draws it
        // (Windows): the whole window is centred, not only its inside.
        create();
        if (QScreen *s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
    showDeviceName();
}

void Form2::showDeviceName()
{
    // A device path is longer than the box: let its last part, the device's name, be what the
    // box shows. The edit shows the text around its cursor and scrolls only when it paints, so
    // it paints (into a scratch picture) with the cursor at the end (the tail shows), then with
    // the cursor where the name starts, which scrolls back to the name's start when the name
    // itself is longer than the box.
    QLineEdit *edit = m_ui->Combo1->lineEdit();
    const QString text = edit->text();
    if (!text.startsWith(QLatin1Char('/')) || edit->hasFocus())
        return;
    const QString name = WindowLook::deviceName(text);
    QPixmap scratch(edit->size());
    edit->setCursorPosition(static_cast<int>(text.size()));
    edit->render(&scratch);
    edit->setCursorPosition(static_cast<int>(text.size() - name.size()));
    edit->render(&scratch);
}

void Form2::confirm()
{
    bool saved = false;
    std::string failure;
    try {
        saved = ConfirmSettings(m_vars, toLocal(m_ui->Combo1->currentText()),
            toLocal(m_ui->Combo2->currentText()), m_settings, &failure);
    } catch (...) {
        failure = "unexpected error";
    }
    emit confirmed();
    discard();
    if (!saved)
        warnSaveFailed(m_settings.file, failure);
}

namespace {

enum class DialogKey { None, Confirm, Close };

// What a key pressed in the dialog means to the dialog as a whole. Shift, Ctrl and Alt with it
// make it some other key; a held key counts once.
DialogKey dialogKey(const QKeyEvent *key)
{
    if (key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return DialogKey::None;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return DialogKey::Confirm;
    case Qt::Key_Escape:
        return DialogKey::Close;
    default:
        return DialogKey::None;
    }
}

} // namespace

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    // Keys typed in a box reach the box, which hands them to its edit field: taken here first,
    // so that the field does not act on Enter. An open list takes its keys before they come
    // here: Enter there still picks the entry, Escape closes the list.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (dialogKey(static_cast<QKeyEvent *>(event))) {
    case DialogKey::Confirm:
        if (m_ui->Command1->isEnabled())
            m_ui->Command1->click();
        return true;
    case DialogKey::Close:
        close();
        return true;
    case DialogKey::None:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::keyPressEvent(QKeyEvent *event)
{
    // Escape on "ОК" (Enter there is the button's own click).
    if (dialogKey(event) == DialogKey::Close) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form2::closeEvent(QCloseEvent *event)
{
    event->accept();
    discard();
}

void Form2::discard()
{
    if (m_discarded)
        return;
    m_discarded = true;
    hide();
    emit discarded();
    deleteLater();
}

} // namespace vorlane
