/*
 * Wraps a shared helper transfer and passes status, length, byte reads and line reads through to
 * it, recording in m_failed any read that fails; nothing here clears that flag. After Close the
 * transfer is gone, so status reads 0, length -1, and every read fails. CHttpConnection only holds
 * host, port and its own transfer handle.
 */
#include "content/HttpFile.h"

#include "content/HttpHelperClient.h"

namespace vantrel {

CHttpFile::CHttpFile(std::shared_ptr<detail::HttpHelperClient> transfer)
    : m_transfer(std::move(transfer))
{
}

CHttpFile::~CHttpFile() = default;

int CHttpFile::StatusCode() const
{
    return m_transfer ? m_transfer->StatusCode() : 0;
}

std::int64_t CHttpFile::ContentLength() const
{
    return m_transfer ? m_transfer->ContentLength() : -1;
}

std::int64_t CHttpFile::Read(void* buffer, std::int64_t n)
{
    // A closed file or a null buffer counts as a failure too.
    if (!m_transfer || !buffer) {
        m_failed = true;
        return -1;
    }
    const std::int64_t got = m_transfer->Read(static_cast<char*>(buffer), n);
    if (got < 0)
        m_failed = true;
    return got;
}

bool CHttpFile::ReadString(QByteArray& line)
{
    line.clear();
    if (!m_transfer) {
        m_failed = true;
        return false;
    }
    // End returns false without setting m_failed, so callers tell a clean end from an error by
    // Failed().
    switch (m_transfer->ReadLine(line, kMaxLineBytes)) {
    case detail::HttpHelperClient::LineResult::Line:
        return true;
    case detail::HttpHelperClient::LineResult::End:
        return false;
    case detail::HttpHelperClient::LineResult::Failed:
        break;
    }
    m_failed = true;
    // Cleared again so that nothing read before the failure is left in the line.
    line.clear();
    return false;
}

bool CHttpFile::Failed() const
{
    return m_failed;
}

void CHttpFile::Close()
{
    m_transfer.reset();
}

CHttpConnection::CHttpConnection(QString host, int port,
                                 std::shared_ptr<detail::HttpHelperClient> transfer)
    : m_host(std::move(host)), m_port(port), m_transfer(std::move(transfer))
{
}

CHttpConnection::~CHttpConnection() = default;

void CHttpConnection::Close()
{
    m_transfer.reset();
}

}  // namespace vantrel
