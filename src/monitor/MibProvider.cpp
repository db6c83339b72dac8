#include "monitor/MibProvider.h"

#include "monitor/CSnmpAgent.h"
#include "monitor/CWsControlQuery.h"

namespace vantrel {

SystemMibProvider::SystemMibProvider() : m_agent(std::make_unique<CSnmpAgent>()) {}

SystemMibProvider::~SystemMibProvider() = default;

bool SystemMibProvider::SnmpForced()
{
    return qEnvironmentVariable("VANTREL_MIB_BACKEND").compare(QLatin1String("snmp"), Qt::CaseInsensitive) == 0;
}

IMibQuery& SystemMibProvider::Open()
{
    m_kernel.reset();
    if (!SnmpForced()) {
        m_kernel = std::make_unique<CWsControlQuery>();
        if (m_kernel->IsAvailable())
            return *m_kernel;
        m_kernel.reset();
    }
    return *m_agent;
}

}  // namespace vantrel
