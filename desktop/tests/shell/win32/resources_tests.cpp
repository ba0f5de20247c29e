// The resources every executable of the shell carries (this test's own, here): the manifest,
// the version with the product's name, and the icon in the sizes the tray and window ask for.

#include "platform/win32/wide_text.h"
#include "shell/win32/resource_ids.h"
#include "shell/win32/tray_icon.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally::win32 {
namespace {

// Returns the raw bytes of a resource in this executable, or an empty text if it is absent.
std::string resourceText(const wchar_t* name, const wchar_t* type) {
    HRSRC found = ::FindResourceW(nullptr, name, type);
    if (!found) {
        return {};
    }
    // LockResource only hands back a pointer to the loaded data; no copy is made until the string
    // below.
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(nullptr, found)));
    return {bytes, ::SizeofResource(nullptr, found)};
}

std::wstring versionText(const wchar_t* field) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A size of 0 means the file has no version block, which the next check catches.
    std::vector<char> block(::GetFileVersionInfoSizeW(path, nullptr));
    if (block.empty() ||
        !::GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data())) {
        return {};
    }
    wchar_t* value = nullptr;
    UINT length = 0;
    // 040904B0 picks the string table for US English in the Unicode code page.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
    if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return {};
    }
    // `value` points into `block`, so it is copied into the returned string before `block` is
    // freed.
    return value;
}

TEST(Resources, manifest_asks_for_per_monitor_dpi_and_utf8) {
    // Resource type 24 is RT_MANIFEST, and id 1 is the manifest an executable uses for itself.
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find(">UTF-8<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST(Resources, version_names_the_product) {
    EXPECT_EQ(versionText(L"ProductName"), L"Playtally");
    EXPECT_EQ(versionText(L"ProductVersion"), L"0.1.0");
    EXPECT_EQ(versionText(L"FileDescription"), L"Playtally desktop tracker: a Windows tray app.");
}

TEST(Resources, icon_comes_in_the_size_asked_for) {
    ASSERT_NE(::FindResourceW(nullptr, MAKEINTRESOURCEW(PLAYTALLY_IDI_APP), RT_GROUP_ICON),
              nullptr);
    // The sizes the tray and the window may ask for at different display scales.
    for (int size : {16, 20, 24, 32, 40, 48, 64}) {
        const UniqueIcon icon = loadAppIcon(size);
        ASSERT_TRUE(icon) << size;
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
}

} // namespace
} // namespace playtally::win32
