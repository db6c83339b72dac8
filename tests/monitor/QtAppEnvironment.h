/*
 * Registers a gtest global environment, during static initialization, that creates a
 * QCoreApplication before the first test when none exists and destroys it after the last test.
 */
#pragma once
// A QCoreApplication for the whole test program (gtest_main makes none).
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static, because QCoreApplication requires argc and argv to stay valid for its whole
        // life.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // If an application already exists, m_app stays empty and TearDown's reset does nothing.
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

inline ::testing::Environment* const g_qtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace vantrel::test
