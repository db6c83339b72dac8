/*
 * Keeps the process-wide prompt service as an atomic pointer, so any thread may read or replace
 * it. While no service is set, a console prompt writes the text to standard error and returns the
 * cautious answer without waiting. The default caption sits behind a mutex for the same reason.
 */
#include "platform/Prompt.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace vantrel {
namespace {

class ConsolePrompt final : public IPromptService {
public:
    PromptResult Show(const QString& text, const QString& caption, PromptButtons buttons,
                      PromptIcon) override
    {
        // The console service never reads input, so nothing here blocks.
        const QString title = caption.isEmpty() ? DefaultPromptCaption() : caption;
        if (title.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(text));
        else
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return CautiousAnswer(buttons);
    }
};

ConsolePrompt g_console;
std::atomic<IPromptService*> g_service{nullptr};

QMutex g_captionLock;
QString g_defaultCaption;

}  // namespace

PromptResult CautiousAnswer(PromptButtons buttons)
{
    // YesNo gives No, OkCancel gives Cancel, and Ok gives Ok.
    switch (buttons) {
    case PromptButtons::YesNo:
        return PromptResult::No;
    case PromptButtons::OkCancel:
        return PromptResult::Cancel;
    case PromptButtons::Ok:
        break;
    }
    return PromptResult::Ok;
}

IPromptService& Prompt()
{
    IPromptService* s = g_service.load();
    // A null pointer falls back to the static console service, so the returned reference is always
    // valid.
    return s ? *s : g_console;
}

void SetPromptService(IPromptService* service)
{
    g_service.store(service);
}

bool HasPromptService()
{
    return g_service.load() != nullptr;
}

void SetDefaultPromptCaption(const QString& caption)
{
    const QMutexLocker lock(&g_captionLock);
    g_defaultCaption = caption;
}

QString DefaultPromptCaption()
{
    const QMutexLocker lock(&g_captionLock);
    return g_defaultCaption;
}

PromptResult MessageBox(const QString& text, const QString& caption, PromptButtons buttons,
                        PromptIcon icon)
{
    return Prompt().Show(text, caption, buttons, icon);
}

}  // namespace vantrel
