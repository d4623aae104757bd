#include <vovoze/support/EUnknown.h>

EUnknown::~EUnknown() = default;

void* EUnknown::QueryInterface(EInterfaceID, std::int32_t* result)
{
    if (result) *result = E_NOINTERFACE;
    return nullptr;
}

ECountedUnknownMT::~ECountedUnknownMT()
{
    // A thread that has just counted may still be leaving the lock: wait for it before the lock goes.
    std::lock_guard<std::mutex> guard(m_countLock);
}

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
