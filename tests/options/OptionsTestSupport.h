#pragma once
// Shared by the options tests: a settings store and data folder of the
// test's own (made before the store is first used), a recording prompt
// service, and a snapshot of every stored value.
#include "platform/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace vantrel::test {

// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh folder for the whole
// test program; call before anything touches the settings store.
inline QTemporaryDir& PrivateHome()
{
    static QTemporaryDir home;
    static const bool set = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        return QDir().mkpath(home.filePath(QStringLiteral("config")));
    }();
    (void)set;
    return home;
}

// The QApplication of a test program whose settings are its own (PrivateHome
// first): register one with ::testing::AddGlobalTestEnvironment.
class OptionsGuiEnvironment : public ::testing::Environment {
public:
    explicit OptionsGuiEnvironment(const char* program) : m_program(program) {}
    void SetUp() override
    {
        PrivateHome();  // before the settings store is first used
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(m_program), nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    const char* m_program;
    std::unique_ptr<QApplication> m_app;
};

inline QString SettingsFile()
{
    return PrivateHome().filePath(QStringLiteral("config/Orvell Software/Vantrel.conf"));
}

// Every value in the store's file, "Section/Entry" -> value text.
inline QMap<QString, QString> StoredValues()
{
    QSettings s(SettingsFile(), QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key).toString());
    return values;
}

class RecordingPrompt final : public IPromptService {
public:
    RecordingPrompt() { SetPromptService(this); }
    ~RecordingPrompt() override { SetPromptService(nullptr); }
    PromptResult Show(const QString& text, const QString&, PromptButtons, PromptIcon) override
    {
        texts.append(text);
        return PromptResult::Ok;
    }
    QStringList texts;
};

}  // namespace vantrel::test
