// The ini reader (pgr.ini, set files) on any text: what it reads, written out
// and read again, gives the same text, so a value never changes on its way
// through a save.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pgr::IniFile ini = pgr::IniFile::parse(text);
    const std::string once = ini.toText();
    const pgr::IniFile again = pgr::IniFile::parse(once);
    if (again.toText() != once) std::abort();
    for (const std::string& section : ini.sections()) {
        for (const std::string& key : ini.keys(section)) {
            if (ini.readString(section, key, "") != again.readString(section, key, "")) std::abort();
            (void)ini.readInteger(section, key, 0);
            (void)ini.readInt64(section, key, 0);
        }
    }
    return 0;
}
