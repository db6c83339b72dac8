#include "monitor/CSnmpAgent.h"

#include "core/ProcessEnvironment.h"
#include "core/Strings.h"
#include "monitor/IpAddress.h"
#include "monitor/MonitorLog.h"
#include "platform/Prompt.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace vantrel {

// Error statuses of RFC 3416 that the monitor reports itself.
namespace {
constexpr int kGenErr = 5;     // no answer, or an answer that could not be used
constexpr int kNoSuchName = 2; // an exception value (noSuchObject, noSuchInstance, endOfMibView)

using Oid = std::vector<unsigned long>;

const Oid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
const Oid kIfIndexColumn = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
constexpr unsigned long kIfType = 3, kIfInOctets = 10, kIfOutOctets = 16;
const Oid kTcpConnTable = {1, 3, 6, 1, 2, 1, 6, 13};
const Oid kTcpConnStateColumn = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
constexpr std::size_t kTcpColumnPos = 9;  // the column id in a tcpConnEntry name
constexpr std::size_t kTcpRowNameLength = 20;
// Bounds a walk of an agent that never leaves a column.
constexpr int kMaxWalk = 200000;
// Bounds the interfaces asked for in one tick (each costs one GET).
constexpr quint32 kMaxInterfaces = 10000;

bool StartsWith(const Oid& name, const Oid& prefix)
{
    return name.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

}  // namespace

// The net-snmp library, loaded when the first SNMP back end is made: it
// links the TLS libraries, and a monitor on the kernel's tables (nearly
// every one) would otherwise map and relocate them for nothing (about 1 MB).
struct detail::NetSnmpFunctions {
#define VANTREL_SNMP_FUNCTION(name) decltype(&::name) name = nullptr;
    VANTREL_SNMP_FUNCTION(netsnmp_ds_set_boolean)
    VANTREL_SNMP_FUNCTION(netsnmp_ds_set_int)
    VANTREL_SNMP_FUNCTION(init_snmp)
    VANTREL_SNMP_FUNCTION(snmp_sess_init)
    VANTREL_SNMP_FUNCTION(snmp_sess_open)
    VANTREL_SNMP_FUNCTION(snmp_sess_close)
    VANTREL_SNMP_FUNCTION(snmp_pdu_create)
    VANTREL_SNMP_FUNCTION(snmp_add_null_var)
    VANTREL_SNMP_FUNCTION(snmp_sess_synch_response)
    VANTREL_SNMP_FUNCTION(snmp_free_pdu)
#undef VANTREL_SNMP_FUNCTION
};

namespace {

using NetSnmp = detail::NetSnmpFunctions;

// The library, made ready once; null when it cannot be loaded (logged).
const NetSnmp* Library()
{
    static const NetSnmp* library = []() -> const NetSnmp* {
        // Never closed: the library keeps state for the whole process.
        void* handle = dlopen(VANTREL_NETSNMP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(lcMonitor, "cannot load the SNMP library: %s", dlerror());
            return nullptr;
        }
        static NetSnmp l;
        bool complete = true;
        auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            if (!function) {
                qCWarning(lcMonitor, "the SNMP library has no %s", name);
                complete = false;
            }
        };
        resolve(l.netsnmp_ds_set_boolean, "netsnmp_ds_set_boolean");
        resolve(l.netsnmp_ds_set_int, "netsnmp_ds_set_int");
        resolve(l.init_snmp, "init_snmp");
        resolve(l.snmp_sess_init, "snmp_sess_init");
        resolve(l.snmp_sess_open, "snmp_sess_open");
        resolve(l.snmp_sess_close, "snmp_sess_close");
        resolve(l.snmp_pdu_create, "snmp_pdu_create");
        resolve(l.snmp_add_null_var, "snmp_add_null_var");
        resolve(l.snmp_sess_synch_response, "snmp_sess_synch_response");
        resolve(l.snmp_free_pdu, "snmp_free_pdu");
        if (!complete)
            return nullptr;
        // The monitor needs no MIB files, configuration or persistent state:
        // every object is named by its numeric identifier.
        l.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        l.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        l.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        l.netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        l.netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
        {
            // The content thread may be starting its HTTP helper right now.
            const std::lock_guard<std::mutex> lock(ProcessEnvironmentMutex());
            if (qEnvironmentVariableIsEmpty("MIBS"))
                qputenv("MIBS", "");
        }
        l.init_snmp("vantrel");
        return &l;
    }();
    return library;
}

}  // namespace

struct CSnmpAgent::Value {
    Oid name;
    int type = ASN_NULL;
    quint64 number = 0;   // integers, counters, gauges
    QByteArray bytes;     // octet strings and IpAddress
};

CSnmpAgent::CSnmpAgent() : CSnmpAgent(Options{}) {}

CSnmpAgent::CSnmpAgent(const Options& options)
{
    m_library = Library();
    QString peer = options.peer;
    if (peer.isEmpty())
        peer = qEnvironmentVariable("VANTREL_SNMP_AGENT");
    if (peer.isEmpty())
        peer = QStringLiteral("127.0.0.1:161");
    const QByteArray peerName = (QStringLiteral("udp:") + peer).toLatin1();
    const QByteArray community = options.community.isEmpty() ? QByteArray("public") : options.community.toLatin1();

    if (!m_library)
        return;  // every query fails as with an agent that does not answer
    const NetSnmp& snmp = *m_library;
    netsnmp_session s;
    snmp.snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.peername = const_cast<char*>(peerName.constData());
    s.community = reinterpret_cast<u_char*>(const_cast<char*>(community.constData()));
    s.community_len = static_cast<size_t>(community.size());
    s.timeout = static_cast<long>(options.timeout.count()) * 1000;  // microseconds
    s.retries = options.retries;
    m_session = snmp.snmp_sess_open(&s);  // copies the strings
    if (!m_session)
        qCWarning(lcMonitor, "cannot open an SNMP session to %s", peerName.constData());
}

CSnmpAgent::~CSnmpAgent()
{
    if (m_session)
        m_library->snmp_sess_close(m_session);
}

void CSnmpAgent::ReportError() const
{
    MessageBox(QString::asprintf(strings::kSnmpError, m_errorStatus, m_errorIndex));
}

bool CSnmpAgent::Request(int pduType, const std::vector<Oid>& names, std::vector<Value>& values)
{
    values.clear();
    ++m_requests;
    if (!m_session) {
        m_errorStatus = kGenErr;
        m_errorIndex = 0;
        return false;
    }
    const NetSnmp& snmp = *m_library;
    netsnmp_pdu* pdu = snmp.snmp_pdu_create(pduType);
    for (const Oid& n : names) {
        std::vector<oid> ids(n.begin(), n.end());
        snmp.snmp_add_null_var(pdu, ids.data(), ids.size());
    }
    netsnmp_pdu* response = nullptr;
    const int status = snmp.snmp_sess_synch_response(m_session, pdu, &response);  // frees pdu
    if (status != STAT_SUCCESS || !response) {
        m_errorStatus = kGenErr;
        m_errorIndex = 0;
        if (response)
            snmp.snmp_free_pdu(response);
        return false;
    }
    m_errorStatus = static_cast<int>(response->errstat);
    m_errorIndex = static_cast<int>(response->errindex);
    bool ok = m_errorStatus == 0;
    int position = 0;
    for (netsnmp_variable_list* v = response->variables; v && ok; v = v->next_variable) {
        ++position;
        Value value;
        value.name.assign(v->name, v->name + v->name_length);
        value.type = v->type;
        switch (v->type) {
        case ASN_INTEGER:
            value.number = static_cast<quint64>(static_cast<qint64>(*v->val.integer));
            break;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            value.number = static_cast<quint32>(*v->val.integer);
            break;
        case ASN_COUNTER64:
            value.number = (quint64(v->val.counter64->high) << 32) | quint32(v->val.counter64->low);
            break;
        case ASN_OCTET_STR:
        case ASN_IPADDRESS:
            value.bytes = QByteArray(reinterpret_cast<const char*>(v->val.string), qsizetype(v->val_len));
            break;
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
            // An exception is no value: the request failed for this binding.
            if (pduType == SNMP_MSG_GET || v->type != SNMP_ENDOFMIBVIEW) {
                m_errorStatus = kNoSuchName;
                m_errorIndex = position;
                ok = false;
            }
            break;
        default:
            break;
        }
        values.push_back(std::move(value));
    }
    snmp.snmp_free_pdu(response);
    if (ok && values.size() != names.size()) {
        m_errorStatus = kGenErr;
        m_errorIndex = 0;
        ok = false;
    }
    if (!ok)
        values.clear();
    return ok;
}

bool CSnmpAgent::QueryInterfaceCount(quint32& count)
{
    std::vector<Value> values;
    if (!Request(SNMP_MSG_GET, {kIfNumber}, values)) {
        count = 0;
        return false;
    }
    count = static_cast<quint32>(values[0].number);
    return true;
}

std::vector<quint32> CSnmpAgent::WalkInterfaceIndices(quint32 limit)
{
    std::vector<quint32> indices;
    Oid name = kIfIndexColumn;
    std::vector<Value> values;
    while (indices.size() < limit && Request(SNMP_MSG_GETNEXT, {name}, values)) {
        const Value& v = values[0];
        if (v.type == SNMP_ENDOFMIBVIEW || !StartsWith(v.name, kIfIndexColumn) || v.name <= name)
            break;
        indices.push_back(static_cast<quint32>(v.name.back()));
        name = v.name;
    }
    return indices;
}

void CSnmpAgent::ReportFailure(std::optional<Failure>& tickFailure)
{
    if (tickFailure)
        return;  // one report per tick at most
    tickFailure = Failure{m_errorStatus, m_errorIndex};
    if (tickFailure == m_lastReported)
        return;  // the user has seen this one and it has not gone away
    m_lastReported = tickFailure;
    ReportError();
}

std::vector<InterfaceCounters> CSnmpAgent::QueryInterfaces()
{
    std::vector<InterfaceCounters> out;
    std::optional<Failure> failure;  // the first failure of this tick
    quint32 count = 0;
    if (!QueryInterfaceCount(count))
        ReportFailure(failure);
    // Only the interfaces the agent lists are asked for: ifNumber alone is
    // no bound, an agent may claim 2^31 - 1 interfaces.
    const std::vector<quint32> indices =
        count == 0 ? std::vector<quint32>{} : WalkInterfaceIndices(std::min<quint32>(count, kMaxInterfaces));
    // An agent that claims interfaces but fails the walk of them has failed
    // this tick as surely as one that fails their counters.
    if (count > 0 && indices.empty() && m_errorStatus != 0)
        ReportFailure(failure);
    std::vector<Value> values;
    for (const quint32 index : indices) {
        const Oid base = {1, 3, 6, 1, 2, 1, 2, 2, 1};
        Oid type = base, in = base, outOctets = base;
        type.insert(type.end(), {kIfType, index});
        in.insert(in.end(), {kIfInOctets, index});
        outOctets.insert(outOctets.end(), {kIfOutOctets, index});
        if (!Request(SNMP_MSG_GET, {type, in, outOctets}, values)) {
            ReportFailure(failure);  // the interface adds nothing
            continue;
        }
        InterfaceCounters ifc;
        ifc.index = index;
        ifc.type = static_cast<quint32>(values[0].number);
        ifc.received = values[1].number;
        ifc.sent = values[2].number;
        ifc.wide = values[1].type == ASN_COUNTER64 && values[2].type == ASN_COUNTER64;
        out.push_back(std::move(ifc));
    }
    if (!failure)
        m_lastReported.reset();  // a failure after a clean tick is news again
    return out;
}

bool CSnmpAgent::VisitTcpRows(const std::function<void(const TcpRow&)>& visit)
{
    Oid name = kTcpConnTable;
    std::vector<Value> values;
    std::vector<Value> columns;
    for (int i = 0; i < kMaxWalk && Request(SNMP_MSG_GETNEXT, {name}, values); ++i) {
        const Value& v = values[0];
        // The walk ends where the state column does: at tcpConnLocalAddress (an
        // IpAddress), or wherever the next object is when the table is empty.
        if (v.type == ASN_IPADDRESS || v.type == SNMP_ENDOFMIBVIEW || !StartsWith(v.name, kTcpConnStateColumn) ||
            v.name.size() != kTcpRowNameLength || v.name <= name)
            break;
        name = v.name;
        std::vector<Oid> row(5, v.name);
        for (unsigned long c = 1; c <= 5; ++c)
            row[c - 1][kTcpColumnPos] = c;
        if (!Request(SNMP_MSG_GET, row, columns))
            continue;  // the row is skipped without a message
        if (columns[1].bytes.size() != 4 || columns[3].bytes.size() != 4)
            continue;
        TcpRow r;
        r.state = static_cast<quint32>(columns[0].number);
        r.localAddress = AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(columns[1].bytes.constData()));
        r.localPort = static_cast<quint32>(columns[2].number);
        r.remoteAddress = AddressFromNetworkBytes(reinterpret_cast<const unsigned char*>(columns[3].bytes.constData()));
        r.remotePort = static_cast<quint32>(columns[4].number);
        visit(r);
    }
    return true;
}

}  // namespace vantrel
