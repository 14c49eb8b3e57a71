// COM basics the graphics interfaces build on: GUID/IID, IUnknown and __uuidof.
// __uuidof takes a type name only (as the MinGW headers also allow); each interface header declares
// its identifier with ROVA_DEFINE_UUID.
#pragma once

#include "windef.h"
#include "winerror.h"

#include <cstring>

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)

namespace rova::com {
template <typename T> struct Uuid;
} // namespace rova::com

#define ROVA_DEFINE_UUID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                    \
    struct type;                                                                                             \
    template <> struct rova::com::Uuid<type> {                                                               \
        static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                         \
    }
#define __uuidof(type) (::rova::com::Uuid<type>::value)

ROVA_DEFINE_UUID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default; // objects end through Release, never through delete on an interface
};
