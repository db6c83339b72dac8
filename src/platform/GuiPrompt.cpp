#include "platform/GuiPrompt.h"

#include "core/Strings.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace vantrel {

GuiPrompt::GuiPrompt(QObject* parent) : QObject(parent) {}

PromptResult GuiPrompt::Show(const QString& text, const QString& caption, PromptButtons buttons,
                             PromptIcon icon)
{
    if (QThread::currentThread() == thread())
        return ShowHere(text, caption, buttons, icon);
    PromptResult result = PromptResult::Cancel;
    QMetaObject::invokeMethod(
        this, [&] { result = ShowHere(text, caption, buttons, icon); },
        Qt::BlockingQueuedConnection);
    return result;
}

PromptResult GuiPrompt::ShowHere(const QString& text, const QString& caption,
                                 PromptButtons buttons, PromptIcon icon)
{
    QMessageBox box;
    box.setWindowTitle(caption.isEmpty() ? strings::AppTitle() : caption);
    box.setText(text);
    switch (icon) {
    case PromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    // A message box of a monitor that stays on top must not hide beneath it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    switch (box.exec()) {
    case QMessageBox::Yes: return PromptResult::Yes;
    case QMessageBox::No: return PromptResult::No;
    case QMessageBox::Ok: return PromptResult::Ok;
    default: break;
    }
    return buttons == PromptButtons::YesNo ? PromptResult::No : PromptResult::Cancel;
}

}  // namespace vantrel
