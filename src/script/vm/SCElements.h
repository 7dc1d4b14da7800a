// SCElements: the run of elements under the script runtime's containers (its storage, size and capacity) and
// the reads they all offer; each container decides how the storage is had and grown.
#pragma once

#include <cstdint>

template <class T>
class SCElements {
public:
    uint32_t Size() const { return m_uSize; }
    uint32_t Capacity() const { return m_uCapacity; }
    bool Empty() const { return m_uSize == 0; }
    T* Data() { return m_pData; }
    const T* Data() const { return m_pData; }
    T& operator[](uint32_t i) { return m_pData[i]; }
    const T& operator[](uint32_t i) const { return m_pData[i]; }
    T& Top() { return m_pData[m_uSize - 1]; }

protected:
    T* m_pData = nullptr;
    uint32_t m_uSize = 0;
    uint32_t m_uCapacity = 0;
};
