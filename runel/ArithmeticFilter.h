#pragma once

#include <algorithm>
#include <vector>

namespace Runel {

// Moving average over the last N samples. While filling, only the samples seen so far
// count; the running sum is updated incrementally.
template <typename T>
class ArithmeticFilter
{
public:
    ArithmeticFilter() = default;
    virtual ~ArithmeticFilter() = default;

    void setSize(unsigned n)
    {
        m_ring.assign(n, T{});
        m_size = n;
        m_sum = T{};
        m_average = T{};
        m_count = 0;
        m_index = 0;
    }

    // Every entry holds the value, as if the ring had been full of it all along.
    void fill(T value)
    {
        std::fill(m_ring.begin(), m_ring.end(), value);
        m_sum = value * static_cast<T>(m_size);
        m_average = m_size ? value : T{};
        m_count = m_size;
        m_index = 0;
    }

    void addValue(T value)
    {
        if (m_size == 0)
            return;
        m_sum += value - m_ring[m_index];
        m_ring[m_index] = value;
        m_index = (m_index + 1) % m_size;
        if (m_count < m_size)
            ++m_count;
        // Divide by a T: an unsigned divisor would turn a negative sum into a huge one.
        m_average = m_count ? m_sum / static_cast<T>(m_count) : T{};
    }

    T average() const { return m_average; }
    unsigned size() const { return m_size; }
    unsigned count() const { return m_count; }

private:
    unsigned m_size = 0;
    std::vector<T> m_ring;
    T m_average{};
    T m_sum{};
    unsigned m_index = 0;
    unsigned m_count = 0;
};

} // namespace Runel
