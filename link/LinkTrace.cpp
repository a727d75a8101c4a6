#include "link/LinkTrace.h"

#include <cstdio>

LinkTrace::LinkTrace() : m_bursts([this](const std::string& line) { WriteLine(line); })
{
}

LinkTrace::~LinkTrace()
{
    Close();
}

bool LinkTrace::Open(const QString& path, QString* error)
{
    Close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    m_file.write(QByteArray::fromStdString(TraceFormat::Heading()));
    if (!m_file.flush()) {
        if (error)
            *error = m_file.errorString();
        m_file.close();
        return false;
    }
    m_origin = std::chrono::steady_clock::now();
    return true;
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes)
{
    if (m_file.isOpen())
        Record(direction, bytes, std::chrono::nanoseconds(std::chrono::steady_clock::now() - m_origin).count());
}

void LinkTrace::Record(Direction direction, const QByteArray& bytes, qint64 timeNs)
{
    m_bursts.Record(direction, std::string_view(bytes.constData(), size_t(bytes.size())), timeNs);
}

void LinkTrace::Close()
{
    if (!m_file.isOpen())
        return;
    m_bursts.Finish();
    m_file.close();
}

void LinkTrace::WriteLine(const std::string& line)
{
    if (!m_file.isOpen())
        return;
    // Pushed to the file at once, so that what the console said before a crash is there.
    if (m_file.write(line.data(), qint64(line.size())) == qint64(line.size()) && m_file.flush())
        return;
    // A trace that cannot be written is given up and said so once; the line itself goes on.
    std::fprintf(stderr, "The line trace %s stopped: %s\n", qPrintable(m_file.fileName()),
                 qPrintable(m_file.errorString()));
    m_file.close();
}
