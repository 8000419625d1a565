#pragma once
// File attributes in the program's 8-bit form, mapped from Linux metadata.
#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace pgr {

inline constexpr std::uint32_t faReadOnly = 0x01;  // owner write bit clear
inline constexpr std::uint32_t faHidden = 0x02;    // name starts with "."
inline constexpr std::uint32_t faSystem = 0x04;    // not a regular file nor a folder
inline constexpr std::uint32_t faDirectory = 0x10; // folder, or a link to a folder
inline constexpr std::uint32_t faArchive = 0x20;   // regular file

// Attributes of an entry from its metadata (after following a symbolic link,
// so a link to a folder is a folder) and its name.
std::uint32_t attributesOf(const struct stat& st, std::string_view name);
// The hidden bit can be known from the name alone, before any stat.
inline bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

// "Clear attributes": gives the owner write permission; returns the old mode
// so it can be restored, or -1 when the file cannot be changed.
int clearReadOnly(const char* path);
bool restoreMode(const char* path, int mode);

}  // namespace pgr
