#pragma once

// What a holder of subscription ids keeps of the quote client that issued
// them (handles, the quota manager, the proxy optimiser). Ids restart at 1
// in every client, so they mean nothing to another one; and once the client
// has gone nothing may be asked of it. A lease remembers its client and the
// gate that client shuts while it goes (after it has cancelled everything
// it served), so a holder's call either runs on a live client, whose
// destruction waits for that call, or does nothing. Internal to the library.
//
// Thread-safety: a lease is a value; run() may be called from any thread.

#include <boost/shared_ptr.hpp>

#include "quotedata/CallGate.h"

namespace Orv {

class COndrel;

class TClientLease {
public:
    // A lease on no client: run() does nothing.
    TClientLease() = default;

    // The registered client's lease, or none when no client is registered.
    // Take it while that client is known to be alive (the caller is using
    // it, or is about to subscribe through it).
    static TClientLease ofRegisteredClient();

    // Runs work(client) while the client lives; false once it has gone
    // (or for no client). Include client/COndrel.h to call it.
    template <class Work>
    bool run(Work&& work) const
    {
        if (!m_gate)
            return false;
        CCallGate::TPass pass(*m_gate);
        if (!pass)
            return false;
        work(*m_client);
        return true;
    }

    bool isEmpty() const { return !m_gate; }
    // A lease whose client has gone (or is going).
    bool hasGone() const { return m_gate && !m_gate->isOpen(); }

private:
    COndrel* m_client = nullptr;
    boost::shared_ptr<CCallGate> m_gate;
};

}  // namespace Orv
