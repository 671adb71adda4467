// The shipped Win32 binaries (programs, plug-ins, libraries) as Windows reads them: the version
// resource through GetFileVersionInfoA and VerQueryValueA, each program's manifest through the
// resource functions, and the PE headers (ASLR and DEP flags, relocations kept). The binaries are
// those beside the test program, or those of the folder MIRTAL_BINARIES_DIR names (an unpacked
// zip, an installed copy, with a library's DLL in bin\).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

std::vector<std::string> release_binaries() {
  std::vector<std::string> names;
  std::string_view all = MIRTAL_RELEASE_BINARIES;
  while (!all.empty()) {
    const auto comma = all.find(',');
    names.emplace_back(all.substr(0, comma));
    all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
  }
  return names;
}

std::string binaries_dir() {
  const char *dir = std::getenv("MIRTAL_BINARIES_DIR");
  return dir && *dir ? std::string(dir) : ts::self_dir();
}

// Where a binary is: in the folder, or (a library's DLL in an installed package) in its bin
// subfolder.
std::string binary_path(const std::string &name) {
  const std::string beside = ts::join(binaries_dir(), name);
  const std::string in_bin = ts::join(ts::join(binaries_dir(), "bin"), name);
  return !ts::file_exists(beside) && ts::file_exists(in_bin) ? in_bin : beside;
}

bool is_program(std::string_view name) { return name.ends_with(".exe"); }

// The whole version resource of a file, as GetFileVersionInfoA hands it over.
std::optional<std::vector<char>> version_info(const std::string &path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::nullopt;
  return block;
}

std::optional<std::string> string_value(std::vector<char> &block, const std::string &key) {
  void *value = nullptr;
  UINT length = 0;
  const std::string query = "\\StringFileInfo\\040904B0\\" + key;
  if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || value == nullptr) return std::nullopt;
  std::string text(static_cast<const char *>(value), length);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Resource 1 of type RT_MANIFEST, read with the module loaded as data only.
std::optional<std::string> manifest(const std::string &path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) text.emplace(static_cast<const char *>(bytes), size);
  }
  FreeLibrary(module);
  return text;
}

// The PE header fields that say how the loader may place and protect the image.
struct pe_facts {
  bool valid = false;
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t dll_characteristics = 0;
  std::uint32_t relocation_size = 0;
};

pe_facts read_pe(std::span<const unsigned char> file) {
  pe_facts facts;
  auto le16 = [&](std::size_t at) -> std::optional<std::uint16_t> {
    if (at + 2 > file.size()) return std::nullopt;
    return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
  };
  auto le32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    const auto lo = le16(at), hi = le16(at + 2);
    if (!lo || !hi) return std::nullopt;
    return static_cast<std::uint32_t>(*lo | std::uint32_t(*hi) << 16);
  };
  if (le16(0) != 0x5a4d) return facts;  // "MZ"
  const auto pe = le32(0x3c);
  if (!pe || le32(*pe) != 0x00004550) return facts;  // "PE\0\0"
  const std::size_t coff = *pe + 4, optional = coff + 20;
  const auto machine = le16(coff), characteristics = le16(coff + 18), magic = le16(optional);
  if (!machine || !characteristics || magic != 0x10b) return facts;  // PE32
  const auto dll = le16(optional + 70);
  const auto directories = le32(optional + 92);
  if (!dll || !directories || *directories <= 5) return facts;
  const auto relocations = le32(optional + 96 + 5 * 8 + 4);  // directory 5: base relocations
  if (!relocations) return facts;
  facts = {true, *machine, *characteristics, *dll, *relocations};
  return facts;
}

TEST(ReleaseBinaries, EveryShippedBinaryIsThere) {
  const auto names = release_binaries();
  // The three programs and at least one import and one export plug-in.
  EXPECT_GE(names.size(), 5u);
  for (const char *program : {"vandro.exe", "qzt.exe", "lumsen.exe"})
    EXPECT_NE(std::find(names.begin(), names.end(), program), names.end()) << program;
  for (const auto &name : names) EXPECT_TRUE(ts::file_exists(binary_path(name))) << name;
}

TEST(ReleaseBinaries, CarryTheVersionResourceWithTheProjectVersion) {
  const std::string version = MIRTAL_VERSION;
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3);
  for (const auto &name : release_binaries()) {
    SCOPED_TRACE(name);
    auto block = version_info(binary_path(name));
    ASSERT_TRUE(block) << "no version resource";

    void *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block->data(), "\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, is_program(name) ? DWORD(VFT_APP) : DWORD(VFT_DLL));

    // The one translation the strings are filed under: US English, Unicode.
    ASSERT_TRUE(VerQueryValueA(block->data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD *>(value)[0], 0x0409);
    EXPECT_EQ(static_cast<const WORD *>(value)[1], 1200);

    EXPECT_EQ(string_value(*block, "FileVersion"), version);
    EXPECT_EQ(string_value(*block, "ProductVersion"), version);
    EXPECT_EQ(string_value(*block, "ProductName"), "mirtal tools");
    EXPECT_EQ(string_value(*block, "OriginalFilename"), name);
    const auto copyright = string_value(*block, "LegalCopyright");
    ASSERT_TRUE(copyright);
    EXPECT_TRUE(copyright->starts_with("Copyright ")) << *copyright;
    const auto description = string_value(*block, "FileDescription");
    ASSERT_TRUE(description);
    // Programs describe themselves by name; plug-ins say whose plug-ins they are.
    const std::string stem = name.substr(0, name.rfind('.'));
    if (is_program(name))
      EXPECT_TRUE(description->starts_with(stem + ": ")) << *description;
    else
      EXPECT_TRUE(description->find("plug-in") != std::string::npos ||
                  description->find("library") != std::string::npos) << *description;
  }
}

TEST(ReleaseBinaries, ProgramsCarryAnAsInvokerManifestWithTheSupportedWindowsVersions) {
  const char *supported_os[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const auto &name : release_binaries()) {
    SCOPED_TRACE(name);
    const auto text = manifest(binary_path(name));
    if (!is_program(name)) {
      // A library's manifest would be resource 2; resource 1 is a process's.
      EXPECT_FALSE(text);
      continue;
    }
    ASSERT_TRUE(text) << "no manifest";
    EXPECT_NE(text->find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
    for (const char *id : supported_os)
      EXPECT_NE(text->find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos) << id;
  }
}

TEST(ReleaseBinaries, AreLinkedForAslrAndDepWithTheirRelocations) {
  for (const auto &name : release_binaries()) {
    SCOPED_TRACE(name);
    const auto bytes = ts::read_file(binary_path(name));
    ASSERT_TRUE(bytes);
    const auto pe = read_pe({reinterpret_cast<const unsigned char *>(bytes->data()), bytes->size()});
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0);
    EXPECT_EQ(pe.characteristics & IMAGE_FILE_DLL, is_program(name) ? 0 : IMAGE_FILE_DLL);
    // 0x40 dynamic base (ASLR), 0x100 NX compatible (DEP), and nothing else.
    EXPECT_EQ(pe.dll_characteristics, 0x140);
    EXPECT_GT(pe.relocation_size, 0u);
  }
}

}  // namespace
