#pragma once
// While this object lives, the main window's statistics thread reads the
// test's FakeMib (with a resolver that answers nothing) instead of the
// machine's tables; then the real one comes back, also when a test ends early.
#include "app/CMainFrame.h"
#include "monitor/CNetProbe.h"
#include "monitor/CStatThread.h"
#include "monitor/FakeMib.h"

#include <memory>

namespace vantrel::test {

class FakeStatThreads {
public:
    explicit FakeStatThreads(FakeMib& mib)
    {
        CMainFrame::SetStatThreadFactory([&mib](CIpIgnoreList& ignore) {
            return std::make_unique<CStatThread>(std::make_unique<CNetProbe>(
                ignore, std::make_unique<FakeMibRef>(mib), std::make_shared<FakeResolver>()));
        });
    }
    ~FakeStatThreads() { CMainFrame::SetStatThreadFactory({}); }
    FakeStatThreads(const FakeStatThreads&) = delete;
    FakeStatThreads& operator=(const FakeStatThreads&) = delete;
};

}  // namespace vantrel::test
