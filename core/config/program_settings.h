#pragma once
// The technical settings of "pgr.ini" (read once at start, never written)
// and the two folders resolved from them: the data folder and the working
// temporary folder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/config/ini_file.h"
#include "core/platform/file.h"

namespace pgr {

class Host;

// Where the working temporary folder came from; it decides what the program
// removes at its end.
enum class TempFolderKind {
    FromKey,     // a folder of this run's own below the `tempPath` key: removed whole
    Private,     // the program's own folder: removed with everything in it
    SystemTemp,  // a folder not the program's (last resort): nothing in it is removed
};

inline constexpr std::int64_t kDefaultFilterMemoryBytes = std::int64_t(1) << 30;

struct ProgramSettings {
    // Section "MAIN".
    bool MTByPhysical = true;
    int maxThreads = 5;        // 1..10
    int maxFolderThreads = 4;  // 1..10
    // Threads that walk one work group together (1..64); 0 in this record
    // until read: the number of processor cores then.
    int walkThreads = 0;
    bool optimizeSearchList = true;
    // The text search of the window program passes over binary files (a NUL
    // byte in their first 64 KiB, and no UTF-16 text).
    bool skipBinaryFiles = false;
    std::string dataPathKey;  // the key's value, relative ones made absolute; may be empty
    std::string tempPathKey;  // likewise
    std::int64_t sortWarningSize = 300000;
    int ItemsInMem = 5000;  // 20..100000
    // The most one archive entry may take when it is extracted to disk (it
    // also never takes more than half of the temporary disk's free space).
    std::int64_t maxExtractSize = std::int64_t{4} << 30;  // bytes, > 0
    // The document-conversion helper's limits, in bytes: its address space
    // (0 or less gives the default, 1 GiB) and the largest text it
    // may write (0: only half the free space of the temporary folder's file
    // system, which always applies).
    std::int64_t filterMemoryLimit = kDefaultFilterMemoryBytes;
    std::int64_t filterFileSizeLimit = 0;
    // Section "OPT".
    bool useOptCompare = true;
    bool useArchiveOpt = false;
    int useMemoryPercent = 50;    // 10..90
    int minInMemoryPercent = 50;  // 10..100
    int minItemsGrp = 40;         // 5..1000
    int maxFileSizeOpt = 10240;   // 10..102400

    // Resolved folders, each ending with "/" (empty only when no folder at
    // all could be found).
    std::string dataPath;
    std::string tempPath;
    TempFolderKind tempKind = TempFolderKind::SystemTemp;
    // A shared lock on kTempLockName in tempPath, held while the program
    // runs, so that a copy that ends never removes the files of a copy still
    // running on the same folder; for a folder of this run's own (below the
    // key, or a fresh private one) the run folder's exclusive lock, which
    // tells later runs that its owner still lives. Empty where no lock can
    // be had.
    std::shared_ptr<FileHandle> tempLock;
};

// The lock file of the working temporary folder; its name matches the
// program's own temporary files, so it goes with them.
inline constexpr const char* kTempLockName = "PGR-lock.tmp";

// What readIniSettings reads; injectable so tests never touch the real home.
struct ProgramSettingsSources {
    // "pgr.ini" files in reading order; keys of later files override earlier ones.
    std::vector<std::string> iniFiles;
    std::string dataHome;       // the user's application-data folder; empty when unknown
    std::string programFolder;  // the executable's folder
    std::string tempBase;       // the system temporary path
    // A data folder named by the caller (the command line's --data-dir): it
    // is the data folder, whatever dataPath says, and no other is made.
    std::string dataFolder;
};

// The program's folder's "pgr.ini", then $XDG_CONFIG_HOME/pelagrin/pgr.ini;
// $XDG_DATA_HOME; the executable's folder; $TMPDIR or /tmp.
ProgramSettingsSources defaultSettingsSources();
// The number of processor cores, within 1..64: the default of walkThreads.
int defaultWalkThreads();

// Reads every "pgr.ini" of the sources (a missing or unreadable file gives
// nothing; a missing or unreadable value keeps what was read before, in the
// end the default), replaces values outside their ranges, then resolves the
// data folder and the working temporary folder. host (may be null) is told
// when the program's private temporary folder cannot be used.
ProgramSettings readIniSettings(const ProgramSettingsSources& src, Host* host = nullptr);

// The steps of readIniSettings, for callers that hold an ini already.
// iniFolder makes relative folder keys absolute.
void applyIniSettings(ProgramSettings& s, const IniFile& ini, const std::string& iniFolder);
void correctIniRanges(ProgramSettings& s);
// dataPathKey when it names an existing folder; else <dataHome>pgr_data/
// (created with its parents); if that cannot be made, dataHome itself;
// with no dataHome the program's folder takes its place.
std::string resolveDataPath(const std::string& dataPathKey, const ProgramSettingsSources& src);
// A fresh folder of this run's own in tempPathKey
// (<key>PGRTmp-<uid>-<pid>-XXXXXX/, see makeRunFolder) when the key names a
// folder where one can be made; else the private folder
// <tempBase>PGRTmp-<uid>/; else a fresh run folder of the same form below
// tempBase; else tempBase itself. Run folders that killed runs left in
// tempBase and in the key's folder are removed first (removeDeadRunFolders).
void resolveTempPath(ProgramSettings& s, const ProgramSettingsSources& src, Host* host);

// Removes what the program left in its working temporary folder: the whole
// folder when it is the program's own (made by this run, or the private
// folder once no other copy holds its lock); nothing in a folder that is not
// the program's, where each part of the program removes what it made. True
// when everything meant went (or was left for another copy).
bool cleanupTempFolder(const ProgramSettings& s);

}  // namespace pgr
