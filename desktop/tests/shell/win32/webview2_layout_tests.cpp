// Our WebView2 declarations against the SDK's interface list: every method in the vtable slot
// the SDK gives it, every IID as published. Nothing here can run WebView2, so this is the only
// place a slot out of order shows before it calls the wrong method on a user's PC.

#include "shell/win32/webview2_api.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace {

// In the C++ ABI GCC uses, a pointer to a virtual member function holds 1 + the method's
// offset in the vtable, in bytes.
template <class Method> std::ptrdiff_t slotOf(Method method) {
    struct {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } raw{};
    static_assert(sizeof(method) == sizeof(raw));
    std::memcpy(&raw, &method, sizeof(raw));
    if ((raw.pointer & 1) == 0 || raw.adjustment != 0) {
        return -1; // not a virtual method of the interface itself
    }
    return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

std::string iidText(const GUID& id) {
    char text[37];
    std::snprintf(text, sizeof(text), "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

struct SlotCase {
    const char* name;
    std::ptrdiff_t expected;
    std::ptrdiff_t actual;
};

struct IidCase {
    const char* name;
    const char* expected;
    std::string actual;
};

#define PLAYTALLY_SLOT(I, M, N) {#I "::" #M, N, slotOf(&I::M)},
const SlotCase kSlots[] = {
#include "webview2_layout_cases.inc"
};

#define PLAYTALLY_IID(I, U) {#I, U, iidText(__uuidof(I))},
const IidCase kIids[] = {
#include "webview2_layout_cases.inc"
};

// The base check is done by the compiler.
#define PLAYTALLY_BASE(I, B) static_assert(std::is_base_of_v<B, I>, #I " must derive from " #B);
#include "webview2_layout_cases.inc"

#define PLAYTALLY_MISMATCH(T) T,
const char* const kMismatches[] = {
#include "webview2_layout_cases.inc"
    nullptr};

#define PLAYTALLY_SDK_VERSION(V) const wchar_t* const kPublishedSdkVersion = V;
#include "webview2_layout_cases.inc"

// The runtime check refuses runtimes older than the SDK whose interfaces are declared.
TEST(WebView2Layout, declared_sdk_version_is_the_listed_one) {
    EXPECT_STREQ(kWebView2SdkVersion, kPublishedSdkVersion);
}

TEST(WebView2Layout, slot_reading_matches_iunknown) {
    EXPECT_EQ(slotOf(&IUnknown::AddRef), 1);
    EXPECT_EQ(slotOf(&IUnknown::Release), 2);
}

TEST(WebView2Layout, every_method_sits_in_the_sdk_slot) {
    EXPECT_GT(std::size(kSlots), 100u); // the generator found the declarations
    for (const SlotCase& slot : kSlots) {
        EXPECT_EQ(slot.actual, slot.expected) << slot.name;
    }
}

TEST(WebView2Layout, every_iid_is_the_published_one) {
    for (const IidCase& iid : kIids) {
        EXPECT_EQ(iid.actual, iid.expected) << iid.name;
    }
}

TEST(WebView2Layout, declarations_follow_the_sdk_names_and_order) {
    for (const char* const* mismatch = kMismatches; *mismatch; ++mismatch) {
        ADD_FAILURE() << *mismatch;
    }
}

} // namespace
