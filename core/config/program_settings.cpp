#include "core/config/program_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <cstring>
#include <functional>
#include <memory>

#include "core/host/host.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"
#include "core/platform/run_folders.h"

namespace pgr {

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder key may be relative; it then means a folder next to the file
// that names it, not one below wherever the program happened to start.
std::string absoluteFolder(const std::string& value, const std::string& iniFolder) {
    if (value.empty() || value.front() == '/' || iniFolder.empty()) return value;
    return withSlash(iniFolder) + value;
}

void readInt(const IniFile& ini, const char* section, const char* key, int& v) {
    v = ini.readInteger(section, key, v);
}

void readBoolKey(const IniFile& ini, const char* section, const char* key, bool& v) {
    v = ini.readBool(section, key, v);
}

int outsideGives(int v, int low, int high, int replacement) {
    return (v < low || v > high) ? replacement : v;
}

int flockRetry(int fd, int op) {
    int r;
    do r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// Takes the folder's shared lock. A copy that is cleaning up holds the lock
// exclusively and then removes the lock file, so after waiting for it the
// file may be gone or replaced: only a lock on the file that is still there
// counts, and `ensureFolder` makes the folder usable again after such a
// clean-up.
std::shared_ptr<FileHandle> takeTempLock(const std::string& folder,
                                         const std::function<bool()>& ensureFolder) {
    std::string path = folder + kTempLockName;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0 && !ensureFolder()) return nullptr;
        FileHandle fh = FileHandle::open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        if (!fh.valid()) return nullptr;
        if (flockRetry(fh.get(), LOCK_SH) != 0) return nullptr;
        struct stat held, now;
        if (sys::fstat(fh.get(), &held) == 0 && sys::lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            return std::make_shared<FileHandle>(std::move(fh));
    }
    return nullptr;
}

// True when no other copy holds the folder's lock; ours then becomes
// exclusive until the handle closes.
bool soleUser(const ProgramSettings& s) {
    if (!s.tempLock || !s.tempLock->valid()) return true;
    return flockRetry(s.tempLock->get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

int defaultWalkThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : (n > 64 ? 64 : static_cast<int>(n));
}

ProgramSettingsSources defaultSettingsSources() {
    ProgramSettingsSources src;
    src.programFolder = programFolder();
    src.iniFiles.push_back(src.programFolder + "pgr.ini");
    std::string config = userConfigHome();
    if (!config.empty()) src.iniFiles.push_back(withSlash(config) + "pelagrin/pgr.ini");
    src.dataHome = userDataHome();
    src.tempBase = systemTempPath();
    return src;
}

void applyIniSettings(ProgramSettings& s, const IniFile& ini, const std::string& iniFolder) {
    readBoolKey(ini, "MAIN", "MTByPhysical", s.MTByPhysical);
    readInt(ini, "MAIN", "maxThreads", s.maxThreads);
    readInt(ini, "MAIN", "maxFolderThreads", s.maxFolderThreads);
    if (s.walkThreads == 0) s.walkThreads = defaultWalkThreads();
    if (ini.valueExists("MAIN", "walkThreads")) {
        int w = s.walkThreads;
        readInt(ini, "MAIN", "walkThreads", w);
        s.walkThreads = w < 1 ? 1 : (w > 64 ? 64 : w);
    }
    readBoolKey(ini, "MAIN", "optimizeSearchList", s.optimizeSearchList);
    readBoolKey(ini, "MAIN", "skipBinaryFiles", s.skipBinaryFiles);
    if (ini.valueExists("MAIN", "dataPath"))
        s.dataPathKey = absoluteFolder(ini.readString("MAIN", "dataPath", ""), iniFolder);
    if (ini.valueExists("MAIN", "tempPath"))
        s.tempPathKey = absoluteFolder(ini.readString("MAIN", "tempPath", ""), iniFolder);
    s.sortWarningSize = ini.readInt64("MAIN", "sortWarningSize", s.sortWarningSize);
    readInt(ini, "MAIN", "ItemsInMem", s.ItemsInMem);
    s.maxExtractSize = ini.readInt64("MAIN", "maxExtractSize", s.maxExtractSize);
    s.filterMemoryLimit = ini.readInt64("MAIN", "filterMemoryLimit", s.filterMemoryLimit);
    s.filterFileSizeLimit = ini.readInt64("MAIN", "filterFileSizeLimit", s.filterFileSizeLimit);
    readBoolKey(ini, "OPT", "useOptCompare", s.useOptCompare);
    readBoolKey(ini, "OPT", "useArchiveOpt", s.useArchiveOpt);
    readInt(ini, "OPT", "useMemoryPercent", s.useMemoryPercent);
    readInt(ini, "OPT", "minInMemoryPercent", s.minInMemoryPercent);
    readInt(ini, "OPT", "minItemsGrp", s.minItemsGrp);
    readInt(ini, "OPT", "maxFileSizeOpt", s.maxFileSizeOpt);
}

void correctIniRanges(ProgramSettings& s) {
    s.maxThreads = s.maxThreads < 1 ? 1 : (s.maxThreads > 10 ? 10 : s.maxThreads);
    s.maxFolderThreads = s.maxFolderThreads < 1 ? 1 : (s.maxFolderThreads > 10 ? 10 : s.maxFolderThreads);
    if (s.walkThreads == 0) s.walkThreads = defaultWalkThreads();
    s.walkThreads = s.walkThreads < 1 ? 1 : (s.walkThreads > 64 ? 64 : s.walkThreads);
    s.ItemsInMem = outsideGives(s.ItemsInMem, 20, 100000, 5000);
    if (s.filterMemoryLimit <= 0) s.filterMemoryLimit = kDefaultFilterMemoryBytes;
    if (s.filterFileSizeLimit < 0) s.filterFileSizeLimit = 0;
    s.useMemoryPercent = outsideGives(s.useMemoryPercent, 10, 90, 50);
    s.minInMemoryPercent = outsideGives(s.minInMemoryPercent, 10, 100, 50);
    s.minItemsGrp = outsideGives(s.minItemsGrp, 5, 1000, 40);
    s.maxFileSizeOpt = outsideGives(s.maxFileSizeOpt, 10, 102400, 10240);
    if (s.maxExtractSize <= 0) s.maxExtractSize = std::int64_t{4} << 30;
}

std::string resolveDataPath(const std::string& dataPathKey, const ProgramSettingsSources& src) {
    if (isFolder(dataPathKey)) return withSlash(dataPathKey);
    // Linux paths have no length limit to lift, so there is no long-path
    // prefix to add here.
    std::string appData = src.dataHome.empty() ? src.programFolder : src.dataHome;
    if (appData.empty()) return std::string();
    appData = withSlash(appData);
    std::string folder = appData + "pgr_data/";
    // The folders are the user's own data, so they are made 0700.
    if (makeFolders(folder, 0700) == 0) return folder;
    if (!src.dataHome.empty()) return withSlash(src.dataHome);
    return src.programFolder.empty() ? std::string() : withSlash(src.programFolder);
}

void resolveTempPath(ProgramSettings& s, const ProgramSettingsSources& src, Host* host) {
    // A run's own folder below a shared one: <prefix><pid>-XXXXXX/, held by
    // the run's lock, so that a later run can tell the folders of killed
    // runs and remove them.
    const std::string runPrefix = "PGRTmp-" + std::to_string(::getuid()) + "-";
    std::string base = withSlash(src.tempBase.empty() ? std::string("/tmp") : src.tempBase);
    removeDeadRunFolders(base, runPrefix);
    if (!s.tempPathKey.empty() && isFolder(s.tempPathKey)) {
        // The key's folder is the user's: the program works in a folder of
        // its own there, so its clean-up never touches what others keep.
        const std::string key = withSlash(s.tempPathKey);
        removeDeadRunFolders(key, runPrefix);
        FileHandle lock;
        const std::string own = makeRunFolder(key, runPrefix, lock);
        if (!own.empty()) {
            s.tempPath = own;
            s.tempKind = TempFolderKind::FromKey;
            if (lock.valid()) s.tempLock = std::make_shared<FileHandle>(std::move(lock));
            return;
        }
    }
    std::string own = privateTempRoot(base);
    if (!own.empty()) {
        s.tempPath = withSlash(own);
        s.tempKind = TempFolderKind::Private;
        s.tempLock = takeTempLock(s.tempPath, [&] { return withSlash(privateTempRoot(base)) == s.tempPath; });
        return;
    }
    int err = errno;
    std::string expected = base + "PGRTmp-" + std::to_string(::getuid()) + "/";
    if (host) host->messageBox("MyGetTempDir: " + strerrorText(err) + ": " + expected);
    // The shared temporary folder itself is open to every user: a name such
    // as "arch" there could already be someone else's folder or link. A fresh
    // folder of our own keeps extracted entries and spill files private.
    FileHandle lock;
    const std::string fresh = makeRunFolder(base, runPrefix, lock);
    if (!fresh.empty()) {
        s.tempPath = fresh;
        s.tempKind = TempFolderKind::Private;
        if (lock.valid()) s.tempLock = std::make_shared<FileHandle>(std::move(lock));
        return;
    }
    s.tempPath = base;
    s.tempKind = TempFolderKind::SystemTemp;
}

ProgramSettings readIniSettings(const ProgramSettingsSources& src, Host* host) {
    ProgramSettings s;
    for (const std::string& file : src.iniFiles) {
        try {
            applyIniSettings(s, IniFile::load(file), folderOf(file));
        } catch (const SysError&) {
            // An unreadable "pgr.ini" is like a missing one: its keys keep
            // their defaults, and the program starts.
        }
    }
    correctIniRanges(s);
    s.dataPath = src.dataFolder.empty() ? resolveDataPath(s.dataPathKey, src) : withSlash(src.dataFolder);
    resolveTempPath(s, src, host);
    return s;
}

bool cleanupTempFolder(const ProgramSettings& s) {
    if (s.tempPath.empty() || s.tempPath == "/") return false;
    if (!soleUser(s)) return true;
    switch (s.tempKind) {
        case TempFolderKind::Private:
            return deleteTree(s.tempPath);
        case TempFolderKind::FromKey:
            return deleteTree(s.tempPath);
        case TempFolderKind::SystemTemp:
            // Not the program's folder: whatever is in it may be someone else's.
            return true;
    }
    return false;
}

}  // namespace pgr
