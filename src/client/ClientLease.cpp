#include "client/ClientLease.h"

#include "client/COndrel.h"

namespace Orv {

TClientLease TClientLease::ofRegisteredClient()
{
    TClientLease lease;
    if (COndrel* client = utils::CManualSingletonT<COndrel>::instance()) {
        lease.m_client = client;
        lease.m_gate = client->m_holderGate;
    }
    return lease;
}

}  // namespace Orv
