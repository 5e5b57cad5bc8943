/*
 * Meters the search's work in units against a work limit, a deadline and an optional cancel flag.
 * Spend counts units and reads the clock only every 4096 of them, through Check, which also calls
 * OnTick at most every 50 ms. Once out, the budget stays out.
 */
#include "app/core/fewestsearch.h"

#include <algorithm>

namespace fardello::fewest {

Budget::Budget(qint64 work, Clock::duration time, const std::atomic<bool>* cancel)
    : m_limit(std::max<qint64>(work, 0)), m_stop(m_limit), m_start(Clock::now()), m_deadline(m_start + time), m_lastTick(m_start), m_cancel(cancel)
{
    // Checked at once, so a negative work limit (clamped to zero) or a past deadline marks the
    // budget out before any Spend.
    Check();
}

bool Budget::Spend(qint64 units)
{
    if (m_out)
        return false;
    m_used += units;
    m_sinceCheck += units;
    if (m_used >= m_limit)
        m_out = true;
    // The clock is read every few thousand units, a few hundred times a second at most.
    else if (m_sinceCheck >= 4096)
        Check();
    return !Stopped();
}

void Budget::Check()
{
    m_sinceCheck = 0;
    const Clock::time_point now = Clock::now();
    if (now >= m_deadline || (m_cancel && m_cancel->load(std::memory_order_relaxed)) || m_used >= m_limit)
        m_out = true;
    if (OnTick && now - m_lastTick >= std::chrono::milliseconds(50)) {
        m_lastTick = now;
        OnTick();
    }
}

double Budget::Fraction() const
{
    if (m_out)
        return 1.0;
    // Progress is the larger of work and time: 500 of 2000 units is 0.25, but with 0.6 of the time
    // gone Fraction answers 0.6.
    const double work = m_limit > 0 ? double(m_used) / double(m_limit) : 1.0;
    const auto total = m_deadline - m_start;
    const double time = total.count() > 0 ? std::chrono::duration<double>(Clock::now() - m_start) / total : 1.0;
    return std::clamp(std::max(work, time), 0.0, 1.0);
}

} // namespace fardello::fewest
