#pragma once
// The machine's choice of back end, made anew for each measurement: the
// kernel's tables when its netlink sockets can be opened, else the SNMP
// agent. VANTREL_MIB_BACKEND=snmp makes every measurement use SNMP.
#include "monitor/MibTypes.h"

#include <memory>

namespace vantrel {

class CSnmpAgent;
class CWsControlQuery;
class LinkWatch;

class SystemMibProvider final : public IMibProvider {
public:
    SystemMibProvider();
    ~SystemMibProvider() override;
    IMibQuery& Open() override;
    void SetLinkChoice(const LinkChoice& choice) override;

    static bool SnmpForced();

private:
    std::unique_ptr<CSnmpAgent> m_agent;  // from the first SNMP measurement to the probe's end
    std::unique_ptr<CWsControlQuery> m_kernel;
    // From the first kernel measurement to the probe's end: it follows the
    // links between ticks.
    std::unique_ptr<LinkWatch> m_links;
    LinkChoice m_choice;
};

}  // namespace vantrel
