// What Explorer shows of the built programs: the version resource, read
// back as its properties page reads it, the icon, and the manifest beside
// them, which a second resource file must not have displaced.
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "test_support_win32.h"

namespace {

// Reads resources out of the built programs and compares them with values the build defines. One
// test looks up the fixed version block and the named strings through stringValue; the other maps
// each program as data and follows its icon group to a single image, then searches the manifest
// text. Both loop over kPrograms, and a failed ASSERT ends the whole test, so later programs then
// go unchecked.
struct Program {
  const char* file;
  const char* description;
};

const Program kPrograms[] = {
    {ZKRUPDATE_NAME, "Upgrades a ZKR sound archive from v130 or v140 to v150"},
    {ZKRINFO_NAME, "Lists and checks ZKR sound archives"},
};

// Looks the name up in the 040904B0 string table only. A missing entry comes back as text such as
// "(no ProductName)", so the caller's comparison fails and shows which one was absent.
std::string stringValue(const std::vector<char>& info, const char* name) {
  std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), key.c_str(),
                      reinterpret_cast<void**>(&value), &length) ||
      value == nullptr)
    return "(no " + std::string(name) + ")";
  // The reported length counts the terminating null, which would make the string unequal to the
  // expected text, so trailing nulls are stripped.
  std::string text(value, length);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

TEST(ProgramIdentityWin32, VersionResourceCarriesTheProjectVersion) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    std::string path = programPath(program.file);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_NE(0u, size) << windowsErrorText(GetLastError());
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    // VerQueryValueA points this into info's buffer, so info must outlive it.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\",
                               reinterpret_cast<void**>(&fixed),
                               &fixedLength));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), fixedLength);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // Each DWORD packs two 16-bit parts: version 1.2.3 gives high 0x00010002 and low 0x00030000.
    const DWORD high = (ZKR_VERSION_MAJOR << 16) | ZKR_VERSION_MINOR;
    const DWORD low = ZKR_VERSION_PATCH << 16;
    EXPECT_EQ(high, fixed->dwFileVersionMS);
    EXPECT_EQ(low, fixed->dwFileVersionLS);
    EXPECT_EQ(high, fixed->dwProductVersionMS);
    EXPECT_EQ(low, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

    EXPECT_EQ("zkrupdate", stringValue(info, "ProductName"));
    EXPECT_EQ(program.description, stringValue(info, "FileDescription"));
    EXPECT_EQ(ZKR_VERSION, stringValue(info, "FileVersion"));
    EXPECT_EQ(ZKR_VERSION, stringValue(info, "ProductVersion"));
    EXPECT_EQ(program.file, stringValue(info, "OriginalFilename"));
  }
}

// The icon Explorer picks is the first group's image at 32x32; it must be
// the committed icon's, byte for byte, and the UTF-8 manifest still there.
TEST(ProgramIdentityWin32, CarriesTheIconAndTheManifest) {
  Bytes ico = readFileOrDie(ZKR_ICON_PATH);
  // A 6-byte header and one 16-byte entry put the image at offset 22. With a second image in the
  // icon file, its entry would be taken for image bytes.
  const size_t kDirectorySize = 6 + 16;  // one image
  ASSERT_GT(ico.size(), kDirectorySize);
  Bytes image(ico.begin() + kDirectorySize, ico.end());

  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    // Mapped as data, the program's resources can be read without running its code.
    HMODULE module = LoadLibraryExA(
        programPath(program.file).c_str(), nullptr,
        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, module) << windowsErrorText(GetLastError());

    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1),
                                MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(nullptr, group);
    PBYTE directory = static_cast<PBYTE>(
        LockResource(LoadResource(module, group)));
    ASSERT_NE(nullptr, directory);
    // The group holds only sizes and ids; this returns the id of the RT_ICON resource that fits
    // 32x32 best.
    int iconId = LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32,
                                             LR_DEFAULTCOLOR);
    ASSERT_NE(0, iconId);
    HRSRC icon = FindResourceA(module, MAKEINTRESOURCEA(iconId),
                               MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(nullptr, icon);
    const uint8_t* bits = static_cast<const uint8_t*>(
        LockResource(LoadResource(module, icon)));
    ASSERT_NE(nullptr, bits);
    EXPECT_EQ(image,
              Bytes(bits, bits + SizeofResource(module, icon)));

    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1),
                                   MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(nullptr, manifest);
    // Resource data need not end in a null, so its size is passed explicitly.
    std::string text(
        static_cast<const char*>(LockResource(LoadResource(module, manifest))),
        SizeofResource(module, manifest));
    EXPECT_NE(std::string::npos, text.find(">UTF-8</activeCodePage>"));
    // Freed last, because the LockResource pointers lead into this mapping.
    FreeLibrary(module);
  }
}

}  // namespace
