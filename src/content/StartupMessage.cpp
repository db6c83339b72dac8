/*
 * Shows a server start-up message until the Messages entry in the settings store records it as
 * shown. The services supply the OEM number, the dialog and the reports. The entry is written only
 * once the dialog ends with Ok or Cancel.
 */
#include "content/StartupMessage.h"

#include "core/SettingsStore.h"
#include "core/Strings.h"

#include <QLoggingCategory>

namespace vantrel {
namespace {

Q_LOGGING_CATEGORY(lcMessage, "vantrel.content.message")

// String 181 or 182 with the message number and the OEM number.
QString ReportUrl(int stringId, int id, int oem)
{
    QString url = strings::Load(stringId);
    // Each replace takes the first "%d" still left, so the message number fills the first one and
    // the OEM number the second.
    url.replace(url.indexOf(QLatin1String("%d")), 2, QString::number(id));
    url.replace(url.indexOf(QLatin1String("%d")), 2, QString::number(oem));
    return url;
}

}  // namespace

void HandleStartupMessage(int id, const QString& link, const QString& text,
                          const StartupMessageServices& services)
{
    SettingsStore& store = SettingsStore::Instance();
    // Any non-zero value counts as shown, not only 1.
    if (store.GetMessageShown(id) != 0)
        return;
    // Posted before the dialog opens; the dialog does not wait for it.
    services.sendReport(ReportUrl(strings::IDS_MSG_VIEW_URL, id, services.readOem()));

    const MessageDialogResult result = services.runDialog(text, link);
    if (result == MessageDialogResult::Abandoned) {
        qCWarning(lcMessage, "message %d: the program ended with its dialog open; shown again "
                             "at the next start", id);
        return;
    }
    if (result == MessageDialogResult::Ok)
        services.sendReport(ReportUrl(strings::IDS_MSG_CLICK_URL, id, services.readOem()));
    store.SetMessageShown(id, 1);
}

}  // namespace vantrel
