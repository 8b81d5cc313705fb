/*
 * Lets the connection keep to one USB adapter when its port name changes. A port is chosen before
 * it is applied to the line, and the outcome is handed back once the link is up. Without a
 * follower both steps do nothing.
 */
#include "link/linksupervisor.h"

#include "common/variables.h"
#include "link/adapterfollow.h"
#include "link/linkreport.h"

namespace vorlane {

void LinkSupervisor::setAdapterFollower(AdapterFollower &follower)
{
    m_follower = &follower;
}

void LinkSupervisor::followAdapter()
{
    if (!m_follower)
        return;
    AdapterFollower::Choice choice;
    try {
        choice = m_follower->choose(m_vars.Port);
    } catch (...) {
        // The system's records could not be read: the stored port, as without following.
        return;
    }
    switch (choice.kind) {
    case AdapterFollower::Choice::Kind::Stored:
        m_ambiguityReported = false;
        return;
    case AdapterFollower::Choice::Kind::Followed:
        m_ambiguityReported = false;
        m_report->adapterFollowed(choice.port, m_vars.Port);
        // Must come after the report, which takes the old port as its second argument.
        m_vars.Port = choice.port;
        m_followedTo = choice.port;
        return;
    case AdapterFollower::Choice::Kind::Ambiguous:
        if (!m_ambiguityReported)
            m_report->adapterAmbiguous(m_vars.Port, choice.candidates);
        m_ambiguityReported = true;
        return;
    }
}

void LinkSupervisor::rememberAdapter()
{
    if (!m_follower)
        return;
    // Another port confirmed in the dialog meanwhile no longer equals m_followedTo, so it does not
    // count as followed.
    const bool followed = !m_followedTo.empty() && m_followedTo == m_vars.Port;
    m_followedTo.clear();
    try {
        m_follower->linkUp(m_vars.Port, followed);
    } catch (...) {
        // Not remembered this time; the link is up all the same.
    }
}

} // namespace vorlane
