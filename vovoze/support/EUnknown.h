// Reference counting bases. EUnknown is the root: an interface query and AddRef/Release.
// ECountedUnknownMT counts under a lock of its own and deletes the object when the count drops
// to zero, on whichever thread released last; it is a virtual base, so that an object reached
// through several counted interfaces still has one count.
#pragma once

#include <vovoze/support/Export.h>

#include <cstdint>
#include <mutex>

// Identifies an interface asked of an EUnknown.
using EInterfaceID = unsigned long;

// The result code of an interface query for an interface the object does not have.
inline constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);

class VOVOZE_API EUnknown {
public:
    virtual ~EUnknown();
    // The object seen as the interface `id`, or null. The root knows no interface: it answers
    // null and stores E_NOINTERFACE through `result` when it is given. No reference is added.
    virtual void* QueryInterface(EInterfaceID id, std::int32_t* result = nullptr);
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
};

class VOVOZE_API ECountedUnknownMT : public virtual EUnknown {
public:
    ECountedUnknownMT() = default;
    ECountedUnknownMT(ECountedUnknownMT const&) = delete;
    ECountedUnknownMT& operator=(ECountedUnknownMT const&) = delete;
    // Takes and leaves the count's lock once, so that no thread is still inside AddRef or
    // Release when the lock goes.
    ~ECountedUnknownMT() override;

    // One more reference; returns the new count.
    unsigned long AddRef() override;
    // One reference less; deletes the object at zero. Returns the new count.
    unsigned long Release() override;
    unsigned long RefCount() const;

private:
    mutable std::mutex m_countLock;
    std::uint32_t m_count = 1;  // the creator holds the first reference
};
