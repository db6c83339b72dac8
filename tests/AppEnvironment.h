#pragma once
// One Qt application object of type App (QCoreApplication, QGuiApplication or
// QApplication) for a whole test program, made before its first test and
// destroyed after its last. Register it once per program:
//
//   const auto* const g_app = vantrel::test::AddAppEnvironment<QApplication>();
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

template <typename App>
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<App> m_app;
};

template <typename App>
::testing::Environment* AddAppEnvironment()
{
    return ::testing::AddGlobalTestEnvironment(new AppEnvironment<App>);
}

}  // namespace vantrel::test
