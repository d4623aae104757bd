// Reference counting bases. EUnknown declares AddRef/Release; ECountedUnknownMT counts under a
// lock of its own and deletes the object when the count drops to zero, on whichever thread
// released last.
#pragma once

#include <vovoze/support/Export.h>

#include <mutex>

class VOVOZE_API EUnknown {
public:
    virtual ~EUnknown();
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
};

class VOVOZE_API ECountedUnknownMT : public EUnknown {
public:
    ECountedUnknownMT() = default;
    ECountedUnknownMT(ECountedUnknownMT const&) = delete;
    ECountedUnknownMT& operator=(ECountedUnknownMT const&) = delete;
    ~ECountedUnknownMT() override;

    // One more reference; returns the new count.
    unsigned long AddRef() override;
    // One reference less; deletes the object at zero. Returns the new count.
    unsigned long Release() override;
    unsigned long RefCount() const;

private:
    mutable std::mutex m_countLock;
    unsigned long m_count = 1;  // the creator holds the first reference
};
