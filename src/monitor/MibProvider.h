#pragma once
// The machine's choice of back end, made anew for each measurement: the
// kernel's tables when its netlink sockets can be opened, else the SNMP
// agent. VANTREL_MIB_BACKEND=snmp makes every measurement use SNMP.
#include "monitor/MibTypes.h"

#include <memory>

namespace vantrel {

class CSnmpAgent;
class CWsControlQuery;

class SystemMibProvider final : public IMibProvider {
public:
    SystemMibProvider();
    ~SystemMibProvider() override;
    IMibQuery& Open() override;

    static bool SnmpForced();

private:
    std::unique_ptr<CSnmpAgent> m_agent;  // from the first SNMP measurement to the probe's end
    std::unique_ptr<CWsControlQuery> m_kernel;
};

}  // namespace vantrel
