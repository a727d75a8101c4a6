/*
 * Buffers text up to a byte bound and turns overflow into a count, which TellLoss adds to the text
 * once it fits. Adding, writing and taking all try that first, so the loss line stands where the
 * missing lines were.
 */
#include "plain/KeptLines.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

KeptLines::KeptLines(size_t bound, LossLine lossLine) : m_bound(bound), m_lossLine(std::move(lossLine))
{
}

std::string KeptLines::LinesLost(int lost)
{
    return std::to_string(lost) + (lost == 1 ? " line lost" : " lines lost");
}

void KeptLines::Keep(std::string_view line)
{
    TellLoss();
    // Behind a loss not told yet, a line would stand before the count of lines that came ahead of it.
    if (m_lost > 0 || m_text.size() + line.size() > m_bound) {
        ++m_lost;
        return;
    }
    m_text += line;
}

bool KeptLines::WriteTo(int fd)
{
    // Each write frees room, so a pending count is tried again and can go out in the same call.
    for (TellLoss(); !m_text.empty(); TellLoss()) {
        const ssize_t n = ::write(fd, m_text.data(), m_text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0)
            return false;
        // A short write may cut a line; its rest stays in front.
        m_text.erase(0, size_t(n));
    }
    return true;
}

std::string KeptLines::TakeAll()
{
    TellLoss();
    return std::exchange(m_text, std::string());
}

void KeptLines::Clear()
{
    m_text.clear();
    m_lost = 0;
}

void KeptLines::TellLoss()
{
    if (m_lost == 0)
        return;
    const std::string loss = m_lossLine(m_lost);
    if (m_text.size() + loss.size() > m_bound)
        return;
    m_text += loss;
    m_lost = 0;
}
