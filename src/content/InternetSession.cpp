/*
 * Implements the session as a thin owner of a shared SessionState. The stop switch, time-outs and
 * deadline all live in that state, so a Handle copied from GetHandle keeps working after the
 * session object is destroyed.
 */
#include "content/InternetSession.h"

#include "content/SessionState.h"

namespace vantrel {

CInternetSession::CInternetSession(QString agent, ProxyAccess access, QString proxyName)
    : m_agent(std::move(agent)),
      m_access(access),
      m_proxyName(std::move(proxyName)),
      m_state(std::make_shared<detail::SessionState>())
{
}

CInternetSession::~CInternetSession()
{
    // Requests that still hold the shared state then fail instead of waiting on the network.
    Close();
}

void CInternetSession::Close()
{
    m_state->Close();
}

bool CInternetSession::IsClosed() const
{
    return m_state->closed.load();
}

CInternetSession::Handle CInternetSession::GetHandle() const
{
    Handle handle;
    handle.m_state = m_state;
    return handle;
}

void CInternetSession::SetTimeouts(std::chrono::milliseconds connect,
                                   std::chrono::milliseconds idle)
{
    m_state->connectTimeout = connect;
    m_state->idleTimeout = idle;
}

void CInternetSession::SetRequestDeadline(std::chrono::milliseconds deadline)
{
    m_state->requestDeadline = deadline;
}

void CInternetSession::Handle::Close() const
{
    // A default-constructed Handle holds no state, so Close does nothing and IsClosed reports
    // false.
    if (m_state)
        m_state->Close();
}

bool CInternetSession::Handle::IsClosed() const
{
    return m_state && m_state->closed.load();
}

}  // namespace vantrel
