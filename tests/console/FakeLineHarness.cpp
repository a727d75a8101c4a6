/*
 * Puts the console on an in-memory line and on that line's clock, so both share one time.
 */
#include "tests/console/FakeLineHarness.h"

FakeLineHarness::~FakeLineHarness()
{
    // The console must go before m_line, which it points to.
    DestroyConsole();
}

bool FakeLineHarness::Create()
{
    return CreateConsole([this](CKorvoRS232CControlDlg& console) {
        console.UseLine(&m_line);
        console.UseClock(&m_line.Clock());
    });
}

bool FakeLineHarness::Start()
{
    return Create() && AwaitOpeningRefresh();
}
