// Checks the Linux shim headers (platform/include) against the real Windows headers: every constant,
// record layout, type, interface identifier and signature that the shim declares must be the same
// here. The expectations are generated from the shim headers (scripts/windows/shim-expectations.py);
// any difference fails the build of this program. It does not check what the shim leaves out, nor
// the order of interface methods (the Linux layer implements the shim's own vtables).
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <unknwn.h>
#include <windows.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

template <typename T> constexpr auto AsInteger(T value) {
    if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else if constexpr (std::is_same_v<T, bool>)
        return static_cast<int>(value);
    else
        return value;
}

template <typename T, typename U> constexpr bool Equal(T actual, U expected) {
    if constexpr (std::is_pointer_v<T>)
        return false; // a pointer here where the shim has a number
    else
        return std::cmp_equal(AsInteger(actual), expected);
}

constexpr bool SameUuid(const GUID& g, unsigned long d1, unsigned d2, unsigned d3, unsigned b0, unsigned b1,
                        unsigned b2, unsigned b3, unsigned b4, unsigned b5, unsigned b6, unsigned b7) {
    return g.Data1 == d1 && g.Data2 == d2 && g.Data3 == d3 && g.Data4[0] == b0 && g.Data4[1] == b1 &&
           g.Data4[2] == b2 && g.Data4[3] == b3 && g.Data4[4] == b4 && g.Data4[5] == b5 && g.Data4[6] == b6 &&
           g.Data4[7] == b7;
}

} // namespace

#define ROVA_EXPECT_VALUE(name, value) static_assert(Equal(name, value), #name " differs from the shim");
#define ROVA_EXPECT_ENUM(name, size)                                                                         \
    static_assert(std::is_enum_v<name> && sizeof(name) == (size), #name " differs from the shim");
#define ROVA_EXPECT_ARITHMETIC(name, size, isSigned, isFloating)                                             \
    static_assert(std::is_arithmetic_v<name> && sizeof(name) == (size) &&                                    \
                      std::is_signed_v<name> == (isSigned) &&                                                \
                      std::is_floating_point_v<name> == (isFloating),                                        \
                  #name " differs from the shim");
#define ROVA_EXPECT_TYPE(name, ...)                                                                          \
    static_assert(std::is_same_v<name, __VA_ARGS__>, #name " is not " #__VA_ARGS__ " as in the shim");
#define ROVA_EXPECT_HANDLE(name)                                                                             \
    static_assert(std::is_same_v<name, name##__*>, #name " is not a distinct handle type as in the shim");
#define ROVA_EXPECT_SIZE(name, size) static_assert(sizeof(name) == (size), "size of " #name " differs");
#define ROVA_EXPECT_OFFSET(name, field, offset)                                                              \
    static_assert(offsetof(name, field) == (offset), "offset of " #name "::" #field " differs");
#define ROVA_EXPECT_FIELD_TYPE(name, field, ...)                                                             \
    static_assert(std::is_same_v<decltype(std::declval<name&>().field), __VA_ARGS__>,                        \
                  "type of " #name "::" #field " differs");
#define ROVA_EXPECT_UUID(name, ...)                                                                          \
    static_assert(SameUuid(__uuidof(name), __VA_ARGS__), "identifier of " #name " differs");
#define ROVA_EXPECT_DERIVES(name, other, derives)                                                            \
    static_assert(std::is_base_of_v<other, name> == (derives), "ancestry of " #name " differs at " #other);
#define ROVA_EXPECT_DECLARED(name) static_assert(sizeof(name*) == sizeof(void*));
// A failed static_cast below names the method or function whose signature differs (the alias).
#define ROVA_EXPECT_METHOD(interface, method, result, params)                                                \
    using interface##_##method##_signature_in_the_shim = result(STDMETHODCALLTYPE interface::*) params;      \
    static_assert(sizeof(static_cast<interface##_##method##_signature_in_the_shim>(&interface::method)) > 0);
#define ROVA_EXPECT_FUNCTION(name, result, convention, params)                                               \
    using name##_signature_in_the_shim = result(convention*) params;                                         \
    static_assert(sizeof(static_cast<name##_signature_in_the_shim>(&name)) > 0);
#define ROVA_EXPECT_COMPILES(...) static_assert(sizeof((__VA_ARGS__)) > 0);

// The generated header is read twice: at namespace scope for everything that a static_assert can
// check, then inside a function for the constants that are pointers (MAKEINTRESOURCEW). Those cannot
// be compared in a constant expression; this file is always compiled with optimisation (see
// cmake/windows/Windows.cmake), which folds each comparison, and a call of an undefined function
// survives only where the values differ, so the link fails naming the line of the generated header.
#define ROVA_EXPECT_ADDRESS(name, value)
#include "ShimExpectations.h"

#undef ROVA_EXPECT_VALUE
#undef ROVA_EXPECT_ENUM
#undef ROVA_EXPECT_ARITHMETIC
#undef ROVA_EXPECT_TYPE
#undef ROVA_EXPECT_HANDLE
#undef ROVA_EXPECT_SIZE
#undef ROVA_EXPECT_OFFSET
#undef ROVA_EXPECT_FIELD_TYPE
#undef ROVA_EXPECT_UUID
#undef ROVA_EXPECT_DERIVES
#undef ROVA_EXPECT_DECLARED
#undef ROVA_EXPECT_METHOD
#undef ROVA_EXPECT_FUNCTION
#undef ROVA_EXPECT_COMPILES
#undef ROVA_EXPECT_ADDRESS
#define ROVA_EXPECT_VALUE(...)
#define ROVA_EXPECT_ENUM(...)
#define ROVA_EXPECT_ARITHMETIC(...)
#define ROVA_EXPECT_TYPE(...)
#define ROVA_EXPECT_HANDLE(...)
#define ROVA_EXPECT_SIZE(...)
#define ROVA_EXPECT_OFFSET(...)
#define ROVA_EXPECT_FIELD_TYPE(...)
#define ROVA_EXPECT_UUID(...)
#define ROVA_EXPECT_DERIVES(...)
#define ROVA_EXPECT_DECLARED(...)
#define ROVA_EXPECT_METHOD(...)
#define ROVA_EXPECT_FUNCTION(...)
#define ROVA_EXPECT_COMPILES(...)
#define ROVA_CONCAT_(a, b) a##b
#define ROVA_CONCAT(a, b) ROVA_CONCAT_(a, b)
#define ROVA_EXPECT_ADDRESS(name, value)                                                                     \
    {                                                                                                        \
        extern void ROVA_CONCAT(ShimAddressDiffersAtGeneratedLine, __LINE__)();                              \
        if (reinterpret_cast<ULONG_PTR>(name) != (value))                                                    \
            ROVA_CONCAT(ShimAddressDiffersAtGeneratedLine, __LINE__)();                                      \
    }

void CheckShimAddresses();
void CheckShimAddresses() {
#include "ShimExpectations.h"
}

int main() {
    CheckShimAddresses();
    return 0;
}
