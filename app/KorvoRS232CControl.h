#pragma once

#include "app/CommandLine.h"

class LinkTrace;
class QWidget;

// The application: runs the console modally and ends when it closes.
class CKorvoRS232CControlApp
{
public:
    CKorvoRS232CControlApp();
    virtual ~CKorvoRS232CControlApp();

    void UseOptions(const ConsoleOptions& options) { m_options = options; }
    // The trace of the line the console keeps when the operator asked for one.
    void UseLineTrace(LinkTrace* trace) { m_pLineTrace = trace; }
    // The port map file's lines that did not count, which the console shows once.
    void UsePortMapProblems(const QStringList& problems) { m_portMapProblems = problems; }

    // Runs the console to its end; false, so that no message loop of the application's own follows.
    virtual bool InitInstance();

    // The process's exit status once the console has ended: 0 when the operator closed it,
    // 128 plus the signal's number when SIGTERM, SIGINT or SIGHUP ended it.
    int ExitCode() const { return m_nExitCode; }

    QWidget* m_pMainWnd = nullptr;

private:
    ConsoleOptions m_options;
    LinkTrace* m_pLineTrace = nullptr;
    QStringList m_portMapProblems;
    int m_nExitCode = 0;
};

extern CKorvoRS232CControlApp theApp;
