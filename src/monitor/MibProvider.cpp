#include "monitor/MibProvider.h"

#include "monitor/CSnmpAgent.h"
#include "monitor/CWsControlQuery.h"
#include "monitor/LinkWatch.h"

namespace vantrel {

SystemMibProvider::SystemMibProvider() = default;

SystemMibProvider::~SystemMibProvider() = default;

bool SystemMibProvider::SnmpForced()
{
    return qEnvironmentVariable("VANTREL_MIB_BACKEND").compare(QLatin1String("snmp"), Qt::CaseInsensitive) == 0;
}

IMibQuery& SystemMibProvider::Open()
{
    m_kernel.reset();
    if (!SnmpForced()) {
        if (!m_links) {
            m_links = std::make_unique<LinkWatch>();
            m_links->SetChoice(m_choice);
        }
        m_kernel = std::make_unique<CWsControlQuery>(m_links->IsOpen() ? m_links.get() : nullptr);
        if (m_kernel->IsAvailable())
            return *m_kernel;
        m_kernel.reset();
    }
    // Made on first need: machines whose kernel answers never start the SNMP
    // library (which sets up folders of its own when it starts).
    if (!m_agent)
        m_agent = std::make_unique<CSnmpAgent>();
    return *m_agent;
}

void SystemMibProvider::SetLinkChoice(const LinkChoice& choice)
{
    m_choice = choice;
    if (m_links)
        m_links->SetChoice(choice);
}

}  // namespace vantrel
