#include <vovoze/support/EUnknown.h>

EUnknown::~EUnknown() = default;

ECountedUnknownMT::~ECountedUnknownMT() = default;

unsigned long ECountedUnknownMT::AddRef()
{
    std::lock_guard<std::mutex> guard(m_countLock);
    return ++m_count;
}

unsigned long ECountedUnknownMT::Release()
{
    unsigned long left;
    {
        std::lock_guard<std::mutex> guard(m_countLock);
        left = --m_count;
    }
    if (left == 0) delete this;
    return left;
}

unsigned long ECountedUnknownMT::RefCount() const
{
    std::lock_guard<std::mutex> guard(m_countLock);
    return m_count;
}
