#include "platform/Prompt.h"

#include "core/Strings.h"

#include <atomic>
#include <cstdio>

namespace vantrel {
namespace {

class ConsolePrompt final : public IPromptService {
public:
    PromptResult Show(const QString& text, const QString& caption, PromptButtons buttons,
                      PromptIcon) override
    {
        const QString title = caption.isEmpty() ? strings::AppTitle() : caption;
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return CautiousAnswer(buttons);
    }
};

ConsolePrompt g_console;
std::atomic<IPromptService*> g_service{nullptr};

}  // namespace

PromptResult CautiousAnswer(PromptButtons buttons)
{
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

PromptResult MessageBox(const QString& text, const QString& caption, PromptButtons buttons,
                        PromptIcon icon)
{
    return Prompt().Show(text, caption, buttons, icon);
}

}  // namespace vantrel
