// The executable's identity in the Windows shell, read back from a program that carries the
// same compiled resources: the version block, icon group 32512 and the manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/app_config.hpp"
#include "platform/windows/wide_string.hpp"

namespace kinlume {
namespace {

using platform::windows::widen;

// The wide forms of RT_GROUP_ICON, RT_ICON and RT_MANIFEST.
const wchar_t* const kGroupIcon = MAKEINTRESOURCEW(14);
const wchar_t* const kIcon = MAKEINTRESOURCEW(3);
const wchar_t* const kManifest = MAKEINTRESOURCEW(24);

// Reads the block from the running test program's own file. A path length equal to MAX_PATH means
// the name was cut short, so that counts as a failure too; every failure gives an empty block,
// which the caller asserts against.
std::vector<std::uint8_t> own_version_block() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return {};
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

// The key's eight hex digits are the language and the code page: 0000 is neutral and 04b0 is 1200,
// the same pair the Translation entry is checked for. The size counts the closing null, hence size
// - 1, and a size of 0 must be caught first or the subtraction would wrap.
std::wstring version_string(std::vector<std::uint8_t>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT size = 0;
  std::wstring key = L"\\StringFileInfo\\000004b0\\" + name;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &size) || size == 0) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value), size - 1);
}

// The view points straight into the loaded module, so nothing is copied or freed, and it stays
// valid while the program runs. A resource that is not found gives an empty view.
std::string_view resource(const wchar_t* type, WORD id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

TEST(ExecutableResources, VersionBlock) {
  auto block = own_version_block();
  ASSERT_FALSE(block.empty());

  // VerQueryValueW hands back pointers into the block, so the block must outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 0.1.0.0, for the file and the product.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
  // Each half packs two 16-bit numbers, the higher first: 0x00000001 above is 0.1, and this half
  // holds the remaining 0.0.
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  // Language neutral, code page 1200 (UTF-16).
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  // Four bytes are exactly one pair of words, language then code page, so the block declares a
  // single translation.
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(translation[0], 0);
  EXPECT_EQ(translation[1], 1200);

  const std::wstring product = widen(config::kProductName);
  const std::wstring version = widen(config::kVersion);
  struct Case {
    const wchar_t* name;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"CompanyName", L"marrowfen"},   {L"FileDescription", product},
      {L"FileVersion", version},        {L"ProductName", product},
      {L"ProductVersion", version},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_string(block, c.name), c.expected) << platform::windows::narrow(c.name);
  }
  // The cases above take their expected text from the config constants and would follow any change
  // to them. These literals pin the constants themselves, so a new version has to be entered here
  // and in the fixed numbers above.
  EXPECT_EQ(version, L"0.1.0");
  EXPECT_EQ(product, L"Kinlume");
}

#pragma pack(push, 2)
struct IconDirectory {
  WORD reserved;
  WORD type;
  WORD count;
};
// The resource stores 14 bytes per entry. Without the packing of 2, the DWORD member would align
// the struct to 4 and pad it to 16, and the group's size check would fail.
struct IconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(ExecutableResources, IconGroup32512IsOne64PixelImageIn16Colours) {
  std::string_view group = resource(kGroupIcon, 32512);
  // 6 bytes of directory and 14 of one entry: 20 in all, which leaves no room for a second image.
  ASSERT_EQ(group.size(), sizeof(IconDirectory) + sizeof(IconEntry));
  const auto* dir = reinterpret_cast<const IconDirectory*>(group.data());
  EXPECT_EQ(dir->type, 1);
  ASSERT_EQ(dir->count, 1);
  const auto* entry = reinterpret_cast<const IconEntry*>(group.data() + sizeof(IconDirectory));
  EXPECT_EQ(entry->width, 64);
  EXPECT_EQ(entry->height, 64);
  EXPECT_EQ(entry->colours, 16);
  EXPECT_EQ(entry->bits, 4);

  // The group holds only a description; the pixels are a separate RT_ICON resource, found by the
  // id in the entry, and its size must agree with the entry's byte count.
  std::string_view image = resource(kIcon, entry->id);
  ASSERT_EQ(image.size(), entry->bytes);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  EXPECT_EQ(header->biWidth, 64);
  EXPECT_EQ(header->biHeight, 128);  // colour and mask
  EXPECT_EQ(header->biBitCount, 4);

  // The shell can make an icon of it.
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 64, 64, 0));
  EXPECT_NE(icon, nullptr);
  // The icon was loaded without LR_SHARED, so it belongs to this test and has to be destroyed
  // here.
  if (icon != nullptr) DestroyIcon(icon);
}

TEST(ExecutableResources, ManifestAsksForCommonControls6Only) {
  std::string manifest(resource(kManifest, 1));
  ASSERT_FALSE(manifest.empty());
  // Each attribute is searched for on its own, so the manifest's layout and attribute order may
  // change freely.
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "type=\"win32\"", "processorArchitecture=\"*\"", "language=\"*\"",
                           "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  // These must not appear anywhere in the text, not even in an XML comment, since the search is
  // for plain substrings.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness", "trustInfo"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
  // One manifest: a second one (a tool chain's default) would be a second resource.
  EXPECT_TRUE(resource(kManifest, 2).empty());
}

}  // namespace
}  // namespace kinlume
