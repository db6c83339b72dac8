#include "tools/whois/CWhoIsDlg.h"

#include "core/Strings.h"
#include "core/TerminalText.h"
#include "tools/whois/CWhoIsPage.h"
#include "tools/shared/TcpClient.h"
#include "tools/whois/WhoIsQuery.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

CWhoIsDlg::CWhoIsDlg(QWidget* parent, const QString& hostName, const QRect& anchor,
                     PropertiesSheet properties)
    : QDialog(parent),
      m_anchor(anchor),
      m_propertiesSheet(std::move(properties)),
      m_domain(RegistrableDomain(hostName))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Who Is"));
    setSizeGripEnabled(false);

    auto* domainLabel = new QLabel(QStringLiteral("&Domain:"), this);
    m_domainEdit = new QLineEdit(m_domain, this);
    m_domainEdit->setObjectName(QString::number(kDomainId));
    domainLabel->setBuddy(m_domainEdit);
    m_search = new QPushButton(QStringLiteral("&Search"), this);
    m_search->setObjectName(QString::number(kSearchId));
    m_search->setDefault(true);
    auto* hint = new QLabel(QString::fromUtf8(strings::kWhoIsHint), this);
    auto* resultsLabel = new QLabel(QStringLiteral("Results"), this);
    m_resultsEdit = new QPlainTextEdit(this);
    m_resultsEdit->setObjectName(QString::number(kResultsId));
    m_resultsEdit->setReadOnly(true);
    m_resultsEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines wrap at the box's width: the template has no horizontal
    // scroll bar.
    m_resultsEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_resultsEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_properties = new QPushButton(QStringLiteral("&Properties"), this);
    m_properties->setObjectName(QString::number(kPropertiesId));
    m_properties->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QString::number(kCloseId));
    m_close->setAutoDefault(false);

    // 345 x 200 dialog units: the domain row with its hint, the results box,
    // the two buttons at the bottom right.
    auto* top = new QGridLayout;
    top->addWidget(domainLabel, 0, 0);
    top->addWidget(m_domainEdit, 0, 1);
    top->addWidget(m_search, 0, 2);
    top->addWidget(hint, 1, 1);
    top->setColumnMinimumWidth(1, 158);
    top->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_properties);
    buttons->addWidget(m_close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 11, 10, 11);
    column->addLayout(top);
    column->addSpacing(12);
    column->addWidget(resultsLabel);
    column->addWidget(m_resultsEdit, 1);
    column->addLayout(buttons);
    resize(518, 325);

    connect(m_search, &QPushButton::clicked, this, &CWhoIsDlg::OnOK);
    connect(m_close, &QPushButton::clicked, this, &CWhoIsDlg::OnCancel);
    connect(m_properties, &QPushButton::clicked, this, &CWhoIsDlg::OnProperties);

    // OnInitDialog: beside the main window, then the lookup if there is a
    // domain. Qt puts a dialog with a parent over its parent's centre.
    QRect screen;
    if (QScreen* s = QGuiApplication::screenAt(anchor.center()))
        screen = s->geometry();
    else if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(anchor.isValid() ? anchor.center() : screen.center());
    move(Placement(frame, anchor, screen));
    show();
    if (!m_domain.isEmpty())
        OnOK();
}

CWhoIsDlg::~CWhoIsDlg()
{
    // A lookup that still runs has nobody left to show its result.
    if (m_running)
        m_running->Stop();
}

QPoint CWhoIsDlg::Placement(const QRect& dialog, const QRect& anchor, const QRect& screen)
{
    const int w = dialog.width();
    // Window rectangles: right is the first pixel outside.
    const int anchorRight = anchor.x() + anchor.width();
    const int screenRight = screen.x() + screen.width();
    if (w < anchor.x() - screen.x())
        return {anchor.x() - w, dialog.y()};
    if (w < screenRight - anchorRight)
        return {anchorRight, dialog.y()};
    return {dialog.x(), anchor.y() + kBelowTopOffset};
}

QString CWhoIsDlg::Domain() const
{
    return m_domainEdit->text();
}

void CWhoIsDlg::SetControlsEnabled(bool enabled)
{
    m_search->setEnabled(enabled);
    m_domainEdit->setEnabled(enabled);
    m_properties->setEnabled(enabled);
}

void CWhoIsDlg::OnOK()
{
    if (m_running)
        return;
    SetControlsEnabled(false);
    m_domain = m_domainEdit->text();
    m_results = strings::Load(strings::IDS_WHOIS_RUNNING);
    m_resultsEdit->setPlainText(m_results);

    auto stop = std::make_shared<StopSwitch>();
    m_running = stop;
    QPointer<CWhoIsDlg> self(this);
    const bool started = CWhoIsThread::Start(m_domain, stop, [self, stop](const WhoIsResult& result) {
        // The worker waits while the result is shown, as with a sent
        // message; the window is looked for on its own thread, so it cannot
        // go away between the check and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&self, &stop, &result] {
                if (self)
                    self->OnResult(stop, result);
            },
            Qt::BlockingQueuedConnection);
    });
    if (!started) {
        WhoIsResult failed;
        failed.text = strings::Load(strings::IDS_WHOIS_FAILED).replace(QLatin1String("%s"), m_domain);
        failed.failure = failed.text + QStringLiteral(": no thread could be started");
        OnResult(stop, failed);
    }
}

void CWhoIsDlg::OnResult(const std::shared_ptr<StopSwitch>& query, const WhoIsResult& result)
{
    if (query != m_running)
        return;
    m_running.reset();
    // No query could be sent: the message alone does not tell a name that
    // did not resolve from a refused connection, so the cause goes with it,
    // as vantrelctl prints it ("...: getaddrinfo(host): <reason>").
    m_results = !result.answered && !result.failure.isEmpty() ? result.failure : result.text;
    // The edit box takes Qt's line ends; a server's control characters are
    // shown as U+FFFD.
    QString shown = m_results;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_resultsEdit->setPlainText(SanitizeForTerminal(shown));
    SetControlsEnabled(true);
    Q_EMIT resultShown();
}

void CWhoIsDlg::OnCancel()
{
    if (m_running) {
        m_running->Stop();
        m_running.reset();
    }
    // Closes the window, which then deletes itself.
    QDialog::reject();
}

void CWhoIsDlg::reject()
{
    // Esc and the window's close button come here too.
    OnCancel();
}

void CWhoIsDlg::OnProperties()
{
    if (m_propertiesSheet) {
        m_propertiesSheet(this);
        return;
    }
    QDialog sheet(this);
    sheet.setWindowTitle(strings::Load(strings::IDS_OPTIONS));
    auto* page = new CWhoIsPage(&sheet);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(page);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, &sheet, [&] {
        if (!page->OnKillActive())
            return;
        page->OnOK();
        sheet.accept();
    });
    connect(box, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    sheet.exec();
}

}  // namespace vantrel
